// qrv-tts: model sounds with vowel marks for course authors.
#include "audio/sample_source.h"
#include "platform/install_dirs.h"
#include "platform/paths.h"
#include "platform/terminal_text.h"
#include "tools/tts.h"

#include <cstdio>
#include <string>

// Speaks a text, stores the samples as a WAV file and prints the segments text that belongs to
// them. The output is opened only after speech has been made, so a text that yields no samples
// does not touch it. Bad arguments end with status 2, a missing folder, empty speech or an
// exception with status 1.
int main(int argc, char** argv) {
    const char* usage =
        "Usage: qrv-tts VOICE TEXT OUT.wav\n"
        "Speaks TEXT with the espeak-ng voice VOICE (for example en, en-us, en+f3)\n"
        "into a mono 16-bit WAV file and prints the segments text of the sound\n"
        "base: the type letter \"s\", then for every vowel a pause mark where it\n"
        "starts and a mark labelled with the vowel where it ends, in ms.\n";
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--version") return qrv::PrintVersion("qrv-tts");
    if (argc != 4) {
        std::fputs(usage, stderr);
        return 2;
    }
    // Asked before the speech is made, so that no work is done for a file that has no folder to go
    // to.
    if (std::string folder = qrv::MissingFolderOf(argv[3]); !folder.empty()) {
        std::fprintf(stderr, "qrv-tts: %s: cannot write it: %s\n", argv[3], folder.c_str());
        return 1;
    }
    try {
        qrv::Speech speech = qrv::SpeakWithMarks(argv[1], argv[2]);
        if (speech.samples.empty()) {
            std::fprintf(stderr, "qrv-tts: espeak-ng said nothing for \"%s\"\n", argv[2]);
            return 1;
        }
        qrv::TWavFileReceive out;
        out.Open(argv[3], speech.sampleRate, 1, 2);
        out.WriteBlock(0, speech.samples.data(), static_cast<int>(speech.samples.size()));
        out.Close();
        // Printed after Close, so the marks appear only when the writing got through without an
        // exception.
        std::printf("%s\n", speech.segments.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qrv-tts: %s\n", qrv::TerminalText(error.what()).c_str());
        return 1;
    }
    return 0;
}
