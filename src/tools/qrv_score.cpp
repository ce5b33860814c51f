// qrv-score: the program's valuation of a learner's recording against a
// model with marked vowels, one line per vowel and the common mark.
#include "audio/sample_source.h"
#include "platform/command_options.h"
#include "platform/install_dirs.h"
#include "platform/paths.h"
#include "platform/translation.h"
#include "workbench/valuation_client.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// One channel of a recording, with the samples widened to double but not rescaled: a 16-bit sample
// of 1000 becomes 1000.0.
struct Sound {
    std::vector<double> samples;
    int rate = 0;
};

// Takes channel 0 of the file. On failure it has already printed the message, so callers just
// return 1.
bool Read(const std::string& path, Sound& sound) {
    try {
        // ReadWavChannel fills in the rate as it returns the samples, and assign then converts
        // each of them to double.
        std::vector<int16_t> read = qrv::ReadWavChannel(path, 0, sound.rate);
        sound.samples.assign(read.begin(), read.end());
        return true;
    } catch (const std::exception&) {
        std::fprintf(stderr, "qrv-score: %s\n",
                     qrv::Fill(_("{1}: not a WAV file it can read"), {path}).c_str());
        return false;
    }
}

// A speaker's statistics from his recordings: their stretches of voice, or
// (with segments) the vowels they mark.
TSpeakerStats Measure(const qrv::ValuationEntries& library, std::vector<Sound>& sounds,
                      const std::string& segments) {
    // Value-initialised, so the fields are zero before the library fills them in.
    TSpeakerStats stats{};
    std::vector<TWave> waves;
    // The recordings below keep pointers to elements of waves. Without this reserve, push_back
    // could move the elements and leave the earlier pointers dangling.
    waves.reserve(sounds.size());
    std::vector<std::string> labels;
    std::vector<VowelTag> tags;
    std::vector<const char*> texts;
    if (!segments.empty()) {
        tags = qrv::SegmentsFromText(segments, labels);
        // The pointers in texts refer to the strings in labels, which must therefore not change or
        // go away before SpeakerStatistics returns.
        for (const std::string& label : labels) texts.push_back(label.c_str());
    }
    std::vector<TSpeakerRecording> recordings;
    for (Sound& sound : sounds) {
        waves.push_back(qrv::WaveView(sound.samples, sound.rate));
        // Without segments, the tag and label pointers are null and the count is 0. With them,
        // each recording gets the same tags, so segments may be passed only for the one recording
        // they describe, as main does with the model.
        recordings.push_back({&waves.back(), nullptr, tags.empty() ? nullptr : tags.data(),
                              texts.empty() ? nullptr : texts.data(), static_cast<int32_t>(tags.size())});
    }
    library.SpeakerStatistics(recordings.data(), static_cast<int32_t>(recordings.size()), &stats);
    return stats;
}

}  // namespace

// The files and the segments text are checked before anything is valued. Status 2 is for arguments
// that cannot be used, 1 for a missing library, an unreadable file or segments of the wrong type.
int main(int argc, char** argv) {
    qrv::StartTool("qrv-score");
    std::vector<std::string> modelSpeaker, learnerSpeaker;
    std::string word;
    qrv::CommandOptions options("MODEL.wav SEGMENTS USER.wav");
    options.Summary(std::string("  qrv-score [--model-speaker WAV]... [--learner-speaker WAV]... [--word WORD] "
                                "MODEL.wav SEGMENTS USER.wav\n\n") +
                    _("Values USER.wav against MODEL.wav with the scoring library (Valuation/\n"
                      "beside this program, else the installed one) as the program does for a\n"
                      "sound of type \"s\":\n"
                      "SEGMENTS is the segments text of the model (see qrv-tts). Prints each\n"
                      "vowel's label, a tab and its mark (-1 not valued, -2 no voice), then\n"
                      "\"common\", a tab and the common mark."));
    options.Values("model-speaker", "WAV",
                   _("a recording of the model's speaker (any words, no marks needed); repeat it for more "
                     "recordings"),
                   modelSpeaker);
    options.Values("learner-speaker", "WAV", _("a recording of the learner, as his calibration is"),
                   learnerSpeaker);
    options.Value("word", "WORD",
                  _("the model's word: with pocketsphinx's acoustic model installed, the learner's vowels are "
                    "found by its phones"),
                  word);
    options.Description(
        _("Without the speakers the model's voice is measured from MODEL.wav and its\n"
          "marks, and the learner's is taken for the model's with his own vocal tract,\n"
          "as the program does before the learner has calibrated."));
    std::string error;
    if (!options.Parse(std::vector<std::string>(argv + 1, argv + argc), error)) {
        std::fprintf(stderr, "qrv-score: %s\n%s", error.c_str(), options.Help().c_str());
        return 2;
    }
    if (options.HelpAsked()) {
        std::fputs(options.Help().c_str(), stdout);
        return 0;
    }
    if (options.VersionAsked()) return qrv::PrintVersion("qrv-score");
    const std::vector<std::string>& positional = options.Rest();
    if (positional.size() != 3) {
        std::fputs(options.Help().c_str(), stderr);
        return 2;
    }
    std::string message;
    std::string here = qrv::FolderOfPath(qrv::ProgramFile());
    // Offered in this order: beside the program, one folder up, then the private library folder of
    // the installation.
    const std::vector<std::string> folders = {here, here + "/..", qrv::PrivateLibraryFolder()};
    auto library = qrv::ValuationLibrary::Load(folders, message);
    if (!library) {
        // Lists the folders with commas between them, so the user sees where a Valuation folder
        // was expected.
        std::string looked;
        for (const std::string& folder : folders)
            looked += (looked.empty() ? "" : ", ") + folder + "/Valuation";
        std::fprintf(stderr, "qrv-score: %s\n",
                     qrv::Fill(_("{1} (looked in {2})"), {message, looked}).c_str());
        return 1;
    }
    Sound model, user;
    if (!Read(positional[0], model) || !Read(positional[2], user)) return 1;
    // The second argument is the segments text itself and not the name of a file, which is why
    // Read is called for the first and third alone.
    const std::string& segments = positional[1];
    if (segments.empty() || segments[0] != 's') {
        std::fprintf(stderr, "qrv-score: %s\n", _("the segments text must begin with the type letter s"));
        return 1;
    }
    std::vector<Sound> models, learners;
    // Runs the same loading for both speakers through pointers to their path list and sound list.
    // One unreadable recording ends the program instead of being left out of the statistics.
    for (auto [paths, sounds] : {std::pair{&modelSpeaker, &models}, std::pair{&learnerSpeaker, &learners}})
        for (const std::string& path : *paths) {
            Sound sound;
            if (!Read(path, sound)) return 1;
            sounds->push_back(std::move(sound));
        }
    // UseSpeakers has to come before ValuateSound, so that the valuation below works with the
    // measured speakers.
    if (library->HasSpeakers()) {
        TSpeakerStats modelStats{}, learnerStats{};
        if (models.empty()) {
            // A copy, since model itself is still needed for the valuation. This is the one case
            // where the segments fit the recording, so its marked vowels are measured; other
            // recordings are measured by their stretches of voice.
            models.push_back(model);
            modelStats = Measure(*library, models, segments);
        } else {
            modelStats = Measure(*library, models, "");
        }
        if (!learners.empty()) learnerStats = Measure(*library, learners, "");
        // A null pointer tells the library that no learner was measured. In the result, bit 1 says
        // that the model's statistics were taken and bit 2 the learner's: 3 means both, 1 the
        // model's alone.
        const int taken = library->UseSpeakers(&modelStats, learners.empty() ? nullptr : &learnerStats);
        // The message appears only if the user named recordings for this speaker. Statistics
        // refused without the option pass without a word.
        if (!modelSpeaker.empty() && !(taken & 1))
            std::fprintf(stderr, "qrv-score: %s\n",
                         _("too little voice in the model speaker's recordings; voices in general are used"));
        if (!learnerSpeaker.empty() && !(taken & 2))
            std::fprintf(stderr, "qrv-score: %s\n",
                         _("too little voice in the learner's recordings; voices in general are used"));
    } else if (!modelSpeaker.empty() || !learnerSpeaker.empty()) {
        // Not an error: the valuation goes on without the recordings, and the exit status stays 0.
        std::fprintf(stderr, "qrv-score: %s\n",
                     _("this scoring library does not measure speakers; the options are left aside"));
    }
    // The word is empty when --word was not given.
    qrv::ValuationResult result =
        qrv::ValuateSound(*library, model.samples, model.rate, user.samples, user.rate, segments, word);
    // One line per vowel in the order of the result, with a tab between label and mark; the common
    // mark follows as the last line.
    for (const auto& segment : result.segments) std::printf("%s\t%d\n", segment.label.c_str(), segment.mark);
    std::printf("common\t%d\n", result.common);
    return 0;
}
