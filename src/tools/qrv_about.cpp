// qrv-about: writes a course's "about.abt" from a UTF-8 text file and reads
// it back, for course authors.
#include "course/about_text.h"
#include "platform/atomic_file.h"
#include "platform/code_page.h"
#include "platform/install_dirs.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace qrv {
namespace {

constexpr const char* kUsage =
    "Usage: qrv-about write TEXT.txt ABOUT.abt\n"
    "       qrv-about read ABOUT.abt\n"
    "\n"
    "write masks the UTF-8 text of TEXT.txt and stores it as the about file of a\n"
    "course (its blank-page folder, \"Blanks/about.abt\" in the demo course).\n"
    "read prints the text of an about file; a damaged or unmasked file is an\n"
    "error (exit status 1). Each byte of the text is XORed with\n"
    "0x80 | ((0x3B + 0x9D * i) mod 128), i its position from 0, and written as two\n"
    "hexadecimal digits: a fixed sequence that keeps the text from being edited\n"
    "by accident, not a secret. Files over 1 MiB are refused unread.\n";

// Files are read only up to the bound of an about text.
bool ReadBounded(const std::string& path, const char* what, std::string& contents) {
    std::error_code error;
    if (ReadBoundedFile(path, FileKind::AboutText, contents, error)) return true;
    if (error == TooLargeFor(FileKind::AboutText))
        std::fprintf(stderr, "qrv-about: %s: larger than %zu KiB; an about text is a few kilobytes\n",
                     path.c_str(), kMaxAboutFileBytes / 1024);
    else
        std::fprintf(stderr, "qrv-about: %s: cannot read the %s (%s)\n", path.c_str(), what,
                     error.message().c_str());
    return false;
}

int Write(const std::string& textPath, const std::string& aboutPath) {
    std::string text;
    if (!ReadBounded(textPath, "text file", text)) return 1;
    if (text.empty() || !IsValidUtf8(text)) {
        std::fprintf(stderr, "qrv-about: %s: %s\n", textPath.c_str(),
                     text.empty() ? "the text file is empty" : "the text is not UTF-8");
        return 1;
    }
    if (std::error_code error = WriteFileAtomically(aboutPath, EncodeAboutText(text))) {
        std::fprintf(stderr, "qrv-about: %s: %s\n", aboutPath.c_str(), error.message().c_str());
        return 1;
    }
    return 0;
}

int Read(const std::string& aboutPath) {
    std::string file;
    if (!ReadBounded(aboutPath, "about file", file)) return 1;
    std::string reason;
    std::optional<std::string> text = DecodeAboutText(file, &reason);
    if (!text) {
        std::fprintf(stderr, "qrv-about: %s: damaged or not an about file (%s)\n", aboutPath.c_str(),
                     reason.c_str());
        return 1;
    }
    std::fwrite(text->data(), 1, text->size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace
}  // namespace qrv

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(qrv::kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return qrv::PrintVersion("qrv-about");
    if (argc == 4 && std::strcmp(argv[1], "write") == 0) return qrv::Write(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "read") == 0) return qrv::Read(argv[2]);
    std::fputs(qrv::kUsage, stderr);
    return 2;
}
