// What the program tells the scoring library about the two voices it
// compares: the model speaker's statistics, measured from every word of the
// course's sound base once per base and kept in the cache folder, and the
// learner's, from his calibration and refined by his valued attempts, kept
// beside his statistics. Both go to the library through its optional
// exports; a library without them values as before.
#pragma once

#include "workbench/marks.h"
#include "workbench/valuation_client.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qrv {

class TPhonVar;
class TSBFList;
struct TSoundRec;

// The file of a speaker's statistics: text lines "key=value", one "vowel="
// line per vowel (label, frames, F1, F2, F3, their spreads, length, by
// tabs), and last a "check=" line with a hash of all before it. kind is
// "model" or "learner"; identity says whose voice (the sound base, the
// user).
std::string VoiceFileText(const TSpeakerStats& stats, const std::string& kind, const std::string& identity);
// False with the reason when the text is damaged or of another kind or
// identity; stats is then empty.
bool ParseVoiceFile(const std::string& text, const std::string& kind, const std::string& identity,
                    TSpeakerStats& stats, std::string& why);

// The statistics kept in the file at path (a learner's voice file or a model
// voice of the cache): Read; Missing when there is none; Refused with why
// (a file that is damaged, of another kind or identity, no regular file or
// larger than a voice file may be). stats is empty unless Read.
enum class VoiceFileRead { Read, Missing, Refused };
VoiceFileRead ReadVoiceFile(const std::string& path, const std::string& kind, const std::string& identity,
                            TSpeakerStats& stats, std::string& why);

// The identity of a sound base: its file and the sound files it names (size
// and time), and the scoring library and its settings (filtersFile, by
// default the library's own), which the measurement depends on. Another
// identity is another model voice.
std::string SoundBaseIdentity(const std::string& baseFile, const TSBFList& base,
                              const std::string& waveFolder, const std::string& libraryFolder,
                              const std::string& filtersFile = {});

// A record's sound (WAV or SF6, from the wave folder), its time window cut
// out; false when it cannot be read.
bool ReadRecordSound(const std::string& waveFolder, const TSoundRec& record, std::vector<double>& samples,
                     int& rate);

// One recording of the learner for his calibration, with the model it says.
struct CalibrationRecording {
    std::string word;
    std::vector<double> model, user;
    int modelRate = 0, userRate = 0;
    std::vector<VowelTag> segments;
    LabelTable labels;  // UTF-8
};

class BackgroundWorker;

class TVoices {
public:
    // cacheFolder holds the model speakers' files (one a sound base).
    TVoices(TPhonVar& store, std::string waveFolder, std::string cacheFolder);
    // A measurement under way stops (nothing of it is kept).
    ~TVoices();
    TVoices(const TVoices&) = delete;
    TVoices& operator=(const TVoices&) = delete;
    void UseEntries(const ValuationEntries* entries, std::string libraryFolder, std::string filtersFile = {});
    bool Available() const { return entries_ && entries_->HasSpeakers(); }

    // Hands the library the statistics of the current base's model and of
    // the logged-in learner (nullptr where there are none), and says so on
    // the console. The model's are measured the first time a base is used.
    void Use();
    // After a valuation: the vowels valued at least kRefineMark add to the
    // learner's statistics.
    void Refine(const std::vector<VowelTag>& vowels, const LabelTable& labels);
    // The same in two halves, for a valuation off the main loop: the
    // library's part (labels one a vowel; false: nothing added), and the
    // refined statistics taken as the learner's.
    static bool RefineStats(const ValuationEntries& library, const std::vector<VowelTag>& vowels,
                            const LabelTable& labels, TSpeakerStats& stats);
    void TakeRefined(const TSpeakerStats& stats);
    static constexpr int kRefineMark = 7;

    // Calibration: recordings are collected (one a word, the last kept),
    // then measured into the learner's statistics, which replace his old
    // ones. Finish returns the number of vowels measured (0: nothing, the
    // old statistics stay), with a line for the console.
    void StartCalibration();
    bool Calibrating() const { return calibrating_; }
    int CalibrationCount() const { return static_cast<int>(calibration_.size()); }
    void AddCalibration(CalibrationRecording recording);
    int FinishCalibration(std::string& message);

    // The files.
    std::string ModelFile() const;
    std::string LearnerFile() const;
    // The learner's statistics (loaded when needed); nullptr: none.
    const TSpeakerStats* Learner();
    // Starts reading or measuring the model's statistics of the current base
    // off the main loop, unless that is done or under way (a model shown
    // starts it: the learner listens and speaks before his first mark).
    void PrepareModel();
    // The model's statistics of the current base (prepared when needed; a
    // measurement under way is waited for).
    const TSpeakerStats* Model();

private:
    std::string LearnerIdentity() const;
    bool SaveLearner(const TSpeakerStats& stats);
    void SaveLearnerLater(const TSpeakerStats& stats);

    TPhonVar& store_;
    std::string waveFolder_, cacheFolder_, libraryFolder_, filtersFile_;
    const ValuationEntries* entries_ = nullptr;
    // The model's statistics and the base they are of, and their measurement.
    struct ModelMeasure;
    const void* modelBase_ = nullptr;
    std::string modelBaseFile_;
    std::unique_ptr<TSpeakerStats> model_;
    std::shared_ptr<ModelMeasure> measure_;
    bool modelTaken_ = false;  // model_ holds what measure_ gave
    // The learner's and the file they came from.
    std::string learnerPath_;
    bool learnerRead_ = false;
    std::unique_ptr<TSpeakerStats> learner_;
    bool calibrating_ = false;
    std::vector<CalibrationRecording> calibration_;
    std::unique_ptr<BackgroundWorker> worker_;  // last: it goes first, before what its jobs use
};

}  // namespace qrv
