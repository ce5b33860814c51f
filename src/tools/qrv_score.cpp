// qrv-score: the program's valuation of a learner's recording against a
// model with marked vowels, one line per vowel and the common mark.
#include "audio/sample_source.h"
#include "platform/install_dirs.h"
#include "platform/paths.h"
#include "workbench/valuation_client.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    const char* usage =
        "Usage: qrv-score MODEL.wav SEGMENTS USER.wav\n"
        "Values USER.wav against MODEL.wav with the scoring library (Valuation/\n"
        "beside this program, else the installed one) as the program does for a\n"
        "sound of type \"s\":\n"
        "SEGMENTS is the segments text of the model (see qrv-tts). Prints each\n"
        "vowel's label, a tab and its mark (-1 not valued, -2 no voice), then\n"
        "\"common\", a tab and the common mark.\n";
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--version") return qrv::PrintVersion("qrv-score");
    if (argc != 4) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::string message;
    std::string here = qrv::FolderOfPath(qrv::ProgramFile());
    const std::vector<std::string> folders = {here, here + "/..", qrv::PrivateLibraryFolder()};
    auto library = qrv::ValuationLibrary::Load(folders, message);
    if (!library) {
        std::string looked;
        for (const std::string& folder : folders) looked += (looked.empty() ? "" : ", ") + folder + "/Valuation";
        std::fprintf(stderr, "qrv-score: %s (looked in %s)\n", message.c_str(), looked.c_str());
        return 1;
    }
    int modelRate = 0, userRate = 0;
    std::vector<double> model, user;
    for (auto [path, samples, rate] :
         {std::tuple{argv[1], &model, &modelRate}, std::tuple{argv[3], &user, &userRate}}) {
        try {
            std::vector<int16_t> read = qrv::ReadWavChannel(path, 0, *rate);
            samples->assign(read.begin(), read.end());
        } catch (const std::exception&) {
            std::fprintf(stderr, "qrv-score: %s: not a WAV file it can read\n", path);
            return 1;
        }
    }
    std::string segments = argv[2];
    if (segments.empty() || segments[0] != 's') {
        std::fprintf(stderr, "qrv-score: the segments text must begin with the type letter s\n");
        return 1;
    }
    qrv::ValuationResult result = qrv::ValuateSound(*library, model, modelRate, user, userRate, segments);
    for (const auto& segment : result.segments) std::printf("%s\t%d\n", segment.label.c_str(), segment.mark);
    std::printf("common\t%d\n", result.common);
    return 0;
}
