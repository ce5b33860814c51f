// qrv-about: writes a course's "about.abt" from a UTF-8 text file and reads
// it back, for course authors.
#include "course/about_text.h"
#include "platform/atomic_file.h"
#include "platform/code_page.h"
#include "platform/command_options.h"
#include "platform/install_dirs.h"
#include "platform/translation.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace qrv {
namespace {

// Files are read only up to the bound of an about text.
bool ReadBounded(const std::string& path, const char* what, std::string& contents) {
    // The caller passes in `what`, the already translated noun for the file, so that one message
    // serves both commands. It appears only in the general failure; a file over the bound gets its
    // own message, with the limit in KiB.
    std::error_code error;
    if (ReadBoundedFile(path, FileKind::AboutText, contents, error)) return true;
    if (error == TooLargeFor(FileKind::AboutText))
        std::fprintf(stderr, "qrv-about: %s\n",
                     Fill(_("{1}: larger than {2} KiB; an about text is a few kilobytes"),
                          {path, std::to_string(kMaxAboutFileBytes / 1024)})
                         .c_str());
    else
        std::fprintf(stderr, "qrv-about: %s\n",
                     Fill(_("{1}: cannot read the {2} ({3})"), {path, what, error.message()}).c_str());
    return false;
}

// Returns the exit status for main: 0 when the about file is written, 1 when reading, checking or
// writing fails. The text is checked in full before aboutPath is touched.
int Write(const std::string& textPath, const std::string& aboutPath) {
    std::string text;
    if (!ReadBounded(textPath, _("text file"), text)) return 1;
    // An empty text is refused along with invalid UTF-8; the message below tests emptiness again
    // to tell the two cases apart.
    if (text.empty() || !IsValidUtf8(text)) {
        std::fprintf(stderr, "qrv-about: %s: %s\n", textPath.c_str(),
                     text.empty() ? _("the text file is empty") : _("the text is not UTF-8"));
        return 1;
    }
    // An error_code converts to true when it holds an error, so this branch is the failure path.
    if (std::error_code error = WriteFileAtomically(aboutPath, EncodeAboutText(text))) {
        std::fprintf(stderr, "qrv-about: %s: %s\n", aboutPath.c_str(), error.message().c_str());
        return 1;
    }
    return 0;
}

int Read(const std::string& aboutPath) {
    std::string file;
    if (!ReadBounded(aboutPath, _("about file"), file)) return 1;
    std::string reason;
    // No value means the file could not be decoded, and reason then goes into the message.
    std::optional<std::string> text = DecodeAboutText(file, &reason);
    if (!text) {
        std::fprintf(stderr, "qrv-about: %s\n",
                     Fill(_("{1}: damaged or not an about file ({2})"), {aboutPath, reason}).c_str());
        return 1;
    }
    // The text is written by its length and without an added line break, so the output is the
    // decoded bytes alone.
    std::fwrite(text->data(), 1, text->size(), stdout);
    // Flushing here brings out an error in the buffered output, such as a full disk, while it can
    // still change the exit status.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace
}  // namespace qrv

int main(int argc, char** argv) {
    qrv::StartTool("qrv-about");
    qrv::CommandOptions options("COMMAND ...");
    // By the formula in this help, the byte at position 0 is XORed with 0x80 | 0x3B = 0xBB. At
    // position 1 the sum is 0xD8 = 216, 216 mod 128 = 88 = 0x58, and the mask is 0xD8.
    options.Summary(std::string("  qrv-about write TEXT.txt ABOUT.abt\n"
                                "  qrv-about read ABOUT.abt\n\n") +
                    _("write masks the UTF-8 text of TEXT.txt and stores it as the about file of a\n"
                      "course (its blank-page folder, \"Blanks/about.abt\" in the demo course).\n"
                      "read prints the text of an about file; a damaged or unmasked file is an\n"
                      "error (exit status 1). Each byte of the text is XORed with\n"
                      "0x80 | ((0x3B + 0x9D * i) mod 128), i its position from 0, and written as two\n"
                      "hexadecimal digits: a fixed sequence that keeps the text from being edited\n"
                      "by accident, not a secret. Files over 1 MiB are refused unread."));
    std::string error;
    // A failed parse does not return at once: it falls through the tests below to the shared
    // ending, which prints the error and the help and gives status 2.
    const bool parsed = options.Parse(std::vector<std::string>(argv + 1, argv + argc), error);
    if (parsed && options.HelpAsked()) {
        std::fputs(options.Help().c_str(), stdout);
        return 0;
    }
    if (parsed && options.VersionAsked()) return qrv::PrintVersion("qrv-about");
    const std::vector<std::string>& args = options.Rest();
    // The command name counts as an argument, so write with its two paths makes three and read
    // with its one path makes two. A wrong count or an unknown command reaches the help at the
    // end.
    if (parsed && args.size() == 3 && args[0] == "write") return qrv::Write(args[1], args[2]);
    if (parsed && args.size() == 2 && args[0] == "read") return qrv::Read(args[1]);
    if (!parsed) std::fprintf(stderr, "qrv-about: %s\n\n", error.c_str());
    std::fputs(options.Help().c_str(), stderr);
    return 2;
}
