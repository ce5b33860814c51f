// qrv-tts: model sounds with vowel marks for course authors.
#include "audio/sample_source.h"
#include "platform/command_options.h"
#include "platform/install_dirs.h"
#include "platform/paths.h"
#include "platform/terminal_text.h"
#include "platform/translation.h"
#include "tools/tts.h"

#include <cstdio>
#include <string>
#include <vector>

// The WAV file is written before the segments text is printed, so a failure on the way leaves
// stdout empty and a script that captures it gets no marks for a sound it lacks.
int main(int argc, char** argv) {
    qrv::StartTool("qrv-tts");
    qrv::CommandOptions options("VOICE TEXT OUT.wav");
    options.Summary(std::string("  qrv-tts VOICE TEXT OUT.wav\n\n") +
                    _("Speaks TEXT with the espeak-ng voice VOICE (for example en, en-us, en+f3)\n"
                      "into a mono 16-bit WAV file and prints the segments text of the sound\n"
                      "base: the type letter \"s\", then for every vowel a pause mark where it\n"
                      "starts and a mark labelled with the vowel where it ends, in ms."));
    std::string error;
    if (!options.Parse(std::vector<std::string>(argv + 1, argv + argc), error)) {
        std::fprintf(stderr, "qrv-tts: %s\n\n%s", error.c_str(), options.Help().c_str());
        return 2;
    }
    if (options.HelpAsked()) {
        std::fputs(options.Help().c_str(), stdout);
        return 0;
    }
    if (options.VersionAsked()) return qrv::PrintVersion("qrv-tts");
    // Unlike a parse error, a wrong number of arguments gives just the help, with the same status
    // 2.
    if (options.Rest().size() != 3) {
        std::fputs(options.Help().c_str(), stderr);
        return 2;
    }
    const std::string& voice = options.Rest()[0];
    const std::string& text = options.Rest()[1];
    const std::string& out = options.Rest()[2];
    // Looked at before the speech is made, so a mistyped output folder is reported at once. An
    // empty result means that no folder is missing.
    if (std::string folder = qrv::MissingFolderOf(out); !folder.empty()) {
        std::fprintf(stderr, "qrv-tts: %s\n",
                     qrv::Fill(_("{1}: cannot write it: {2}"), {out, folder}).c_str());
        return 1;
    }
    try {
        qrv::Speech speech = qrv::SpeakWithMarks(voice, text);
        // Silence is treated as a failure before the file is opened, so no empty WAV is left
        // behind.
        if (speech.samples.empty()) {
            std::fprintf(stderr, "qrv-tts: %s\n",
                         qrv::Fill(_("espeak-ng said nothing for \"{1}\""), {text}).c_str());
            return 1;
        }
        qrv::TWavFileReceive wav;
        // One channel and two bytes a sample, the mono 16-bit format the help promises, at the
        // rate the voice delivered.
        wav.Open(out, speech.sampleRate, 1, 2);
        wav.WriteBlock(0, speech.samples.data(), static_cast<int>(speech.samples.size()));
        // Closed before the segments are printed, while an exception would still lead to status 1.
        wav.Close();
        std::printf("%s\n", speech.segments.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qrv-tts: %s\n", qrv::TerminalText(error.what()).c_str());
        return 1;
    }
    return 0;
}
