// qrv-score: the program's valuation of a learner's recording against a
// model with marked vowels, one line per vowel and the common mark.
#include "audio/sample_source.h"
#include "platform/install_dirs.h"
#include "platform/paths.h"
#include "workbench/valuation_client.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* kUsage =
    "Usage: qrv-score [--model-speaker WAV]... [--learner-speaker WAV]... [--word WORD] MODEL.wav SEGMENTS "
    "USER.wav\n"
    "Values USER.wav against MODEL.wav with the scoring library (Valuation/\n"
    "beside this program, else the installed one) as the program does for a\n"
    "sound of type \"s\":\n"
    "SEGMENTS is the segments text of the model (see qrv-tts). Prints each\n"
    "vowel's label, a tab and its mark (-1 not valued, -2 no voice), then\n"
    "\"common\", a tab and the common mark.\n"
    "\n"
    "  --model-speaker WAV    a recording of the model's speaker (any words, no\n"
    "                         marks needed); repeat it for more recordings\n"
    "  --learner-speaker WAV  a recording of the learner, as his calibration is\n"
    "  --word WORD            the model's word: with pocketsphinx's acoustic model\n"
    "                         installed, the learner's vowels are found by its phones\n"
    "\n"
    "Without the speakers the model's voice is measured from MODEL.wav and its\n"
    "marks, and the learner's is taken for the model's with his own vocal tract,\n"
    "as the program does before the learner has calibrated.\n";

struct Sound {
    std::vector<double> samples;
    int rate = 0;
};

bool Read(const std::string& path, Sound& sound) {
    try {
        std::vector<int16_t> read = qrv::ReadWavChannel(path, 0, sound.rate);
        sound.samples.assign(read.begin(), read.end());
        return true;
    } catch (const std::exception&) {
        std::fprintf(stderr, "qrv-score: %s: not a WAV file it can read\n", path.c_str());
        return false;
    }
}

// A speaker's statistics from his recordings: their stretches of voice, or
// (with segments) the vowels they mark.
TSpeakerStats Measure(const qrv::ValuationEntries& library, std::vector<Sound>& sounds,
                      const std::string& segments) {
    TSpeakerStats stats{};
    std::vector<TWave> waves;
    waves.reserve(sounds.size());
    std::vector<std::string> labels;
    std::vector<VowelTag> tags;
    std::vector<const char*> texts;
    if (!segments.empty()) {
        tags = qrv::SegmentsFromText(segments, labels);
        for (const std::string& label : labels) texts.push_back(label.c_str());
    }
    std::vector<TSpeakerRecording> recordings;
    for (Sound& sound : sounds) {
        waves.push_back(qrv::WaveView(sound.samples, sound.rate));
        recordings.push_back({&waves.back(), nullptr, tags.empty() ? nullptr : tags.data(),
                              texts.empty() ? nullptr : texts.data(), static_cast<int32_t>(tags.size())});
    }
    library.SpeakerStatistics(recordings.data(), static_cast<int32_t>(recordings.size()), &stats);
    return stats;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") return qrv::PrintVersion("qrv-score");
    std::vector<std::string> modelSpeaker, learnerSpeaker, positional;
    std::string word;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--word") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "qrv-score: --word needs a word\n%s", kUsage);
                return 2;
            }
            word = args[++i];
            continue;
        }
        if (args[i] == "--model-speaker" || args[i] == "--learner-speaker") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "qrv-score: %s needs a WAV file\n%s", args[i].c_str(), kUsage);
                return 2;
            }
            (args[i] == "--model-speaker" ? modelSpeaker : learnerSpeaker).push_back(args[i + 1]);
            ++i;
            continue;
        }
        if (args[i].size() > 2 && args[i].compare(0, 2, "--") == 0) {
            std::fprintf(stderr, "qrv-score: unknown option %s\n%s", args[i].c_str(), kUsage);
            return 2;
        }
        positional.push_back(args[i]);
    }
    if (positional.size() != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string message;
    std::string here = qrv::FolderOfPath(qrv::ProgramFile());
    const std::vector<std::string> folders = {here, here + "/..", qrv::PrivateLibraryFolder()};
    auto library = qrv::ValuationLibrary::Load(folders, message);
    if (!library) {
        std::string looked;
        for (const std::string& folder : folders)
            looked += (looked.empty() ? "" : ", ") + folder + "/Valuation";
        std::fprintf(stderr, "qrv-score: %s (looked in %s)\n", message.c_str(), looked.c_str());
        return 1;
    }
    Sound model, user;
    if (!Read(positional[0], model) || !Read(positional[2], user)) return 1;
    const std::string& segments = positional[1];
    if (segments.empty() || segments[0] != 's') {
        std::fprintf(stderr, "qrv-score: the segments text must begin with the type letter s\n");
        return 1;
    }
    std::vector<Sound> models, learners;
    for (auto [paths, sounds] : {std::pair{&modelSpeaker, &models}, std::pair{&learnerSpeaker, &learners}})
        for (const std::string& path : *paths) {
            Sound sound;
            if (!Read(path, sound)) return 1;
            sounds->push_back(std::move(sound));
        }
    if (library->HasSpeakers()) {
        TSpeakerStats modelStats{}, learnerStats{};
        if (models.empty()) {
            models.push_back(model);
            modelStats = Measure(*library, models, segments);
        } else {
            modelStats = Measure(*library, models, "");
        }
        if (!learners.empty()) learnerStats = Measure(*library, learners, "");
        const int taken = library->UseSpeakers(&modelStats, learners.empty() ? nullptr : &learnerStats);
        if (!modelSpeaker.empty() && !(taken & 1))
            std::fprintf(stderr,
                         "qrv-score: too little voice in the model speaker's recordings; voices in general "
                         "are used\n");
        if (!learnerSpeaker.empty() && !(taken & 2))
            std::fprintf(
                stderr,
                "qrv-score: too little voice in the learner's recordings; voices in general are used\n");
    } else if (!modelSpeaker.empty() || !learnerSpeaker.empty()) {
        std::fprintf(
            stderr,
            "qrv-score: this scoring library does not measure speakers; the options are left aside\n");
    }
    qrv::ValuationResult result =
        qrv::ValuateSound(*library, model.samples, model.rate, user.samples, user.rate, segments, word);
    for (const auto& segment : result.segments) std::printf("%s\t%d\n", segment.label.c_str(), segment.mark);
    std::printf("common\t%d\n", result.common);
    return 0;
}
