// The controller behind the pronunciation pages: the model utterance and the
// user's recording as pictures side by side, recording, replay, shifting and
// stretching. It prepares its working sound files in the temporary folder
// (phon_view_sound.cpp), draws the pictures (phon_view_pictures.cpp) and
// talks to the page through the page pane layer.
#pragma once

#include "course/phonetic_view.h"
#include "platform/bitmap.h"
#include "workbench/attempt_history.h"
#include "workbench/background_job.h"
#include "workbench/sound_base.h"
#include "workbench/valuation_client.h"
#include "workbench/valuation_marks.h"
#include "workbench/voices.h"
#include "workbench/wave.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qrv {

class TPhonVar;
class TMCISystem;

using AVowels = std::vector<VowelTag>;

// A model's sound file that cannot be staged: "Error opening "name"".
class ESoundFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the view asks of its sound device; TMCISystem in the program.
class PhonSoundDevice {
public:
    virtual ~PhonSoundDevice() = default;
    virtual void SetFileName(const std::string& name) = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual int64_t GetLength() = 0;
    // Starts playing from fromMs to toMs and returns at once.
    virtual void Play(int32_t fromMs, int32_t toMs) = 0;
    virtual void StartRecording() = 0;
    virtual void Stop() = 0;
    virtual void Save() = 0;
    virtual bool Recording() const = 0;
    // What the recording holds so far, in milliseconds; -1 until the
    // source's first sound has come.
    virtual int64_t RecordedMs() const = 0;
    // The next play only runs at speed times the sound's tempo, its pitch kept.
    virtual void SetSpeed(double speed) = 0;
};
std::unique_ptr<PhonSoundDevice> MakeMciSoundDevice();

// The recording deadline's timer; a GLib timeout in the program.
class PhonTimer {
public:
    virtual ~PhonTimer() = default;
    virtual void Start(uint32_t intervalMs, std::function<void()> onTick) = 0;
    virtual void Stop() = 0;
    virtual bool Enabled() const = 0;
    virtual uint32_t Interval() const = 0;
};
std::unique_ptr<PhonTimer> MakeMainLoopTimer();

// The files the view works with.
struct PhonFolders {
    std::string course;    // the course folder, with "/": staged sounds come from inside it
    std::string wave;      // the course's wave folder, with "/"
    std::string temp;      // the temporary folder, with "/"
    std::string userTemp;  // the per-user temporary folder, with "/"
};
PhonFolders FoldersOf(const TPhonVar& store);

// One column of an envelope: the largest sample in the lower 16 bits, the
// smallest in the upper.
constexpr int32_t PackColumn(int largest, int smallest) {
    return static_cast<int32_t>((static_cast<uint32_t>(smallest) << 16) |
                                (static_cast<uint32_t>(largest) & 0xFFFF));
}
constexpr int ColumnLargest(int32_t column) {
    return static_cast<int16_t>(column & 0xFFFF);
}
constexpr int ColumnSmallest(int32_t column) {
    return static_cast<int16_t>(static_cast<uint32_t>(column) >> 16);
}
constexpr int32_t kEmptyColumn = PackColumn(-32767, 32767);

// "qrv_i1.GIF" at 9:05:07 becomes "qrv_i19_05_07.GIF".
std::string FreshPictureName(const std::string& baseName, int secondsOfDay);

class TPhonView : public PhoneticView {
public:
    // Loads the scoring library from libraryFolders (the program's own
    // folders; none: no valuation) with the course's settings when it has
    // them (Valuation/Filters.xml).
    TPhonView(TPhonVar& store, std::unique_ptr<PhonSoundDevice> device, std::unique_ptr<PhonTimer> timer,
              const std::vector<std::string>& libraryFolders);
    ~TPhonView() override;
    TPhonView(const TPhonView&) = delete;
    TPhonView& operator=(const TPhonView&) = delete;

    // --- the course window's interface ---
    void AttachBrowser(PagePane* pane) override;
    bool ShowModel(const std::string& name, int number) override;
    bool PlaySound(const std::string& name, int number) override;
    int LookupSound(const std::string& name, int number, TSoundRec& record) override;
    int SoundLengthMs() const override { return SoundLength; }
    void ClearUserSound() override;
    bool RePlayModel() override;
    void PlayModelPartAt(int x) override;
    void RePlayUser() override;
    void StopPlay() override;
    void StartRecord() override;
    void StartSimpleRecord() override;
    bool ShowUserSound() override;
    void StopRecord() override;
    bool IsRecording() const override;
    // The menu's test: reads the model and the raw recording of the
    // temporary folder and says on the console what it found; shows nothing.
    void TestValuation();
    void ShiftUserLeft() override;
    void ShiftUserRight() override;
    void WidthUserExpand() override;
    void WidthUserCramp() override;
    void Redraw() override;
    bool SelectMarkVowel(int x) override;
    bool MarksReady() const override { return Marks; }
    void SetNeedValuation() override { NeedValuation = true; }
    bool IsValuationNeeded() const override {
        valuationJob_->Finish();
        return NeedValuation;
    }

    // --- valuation and the mark strip (phon_view_marks.cpp) ---
    void Valuation() override;
    // Valuations run off the main loop from now on, their results taken on
    // it through post (the program's main loop); until then, where they are
    // asked for. Whatever reads a valuation's result finishes it first.
    void ValueOffTheMainLoop(BackgroundJob::Post post);
    void FinishValuation();
    void DrawMarkStrip(bool withMarks);
    void FillMark() override;
    void FillMarkCommon() override;
    void ShowStatPhon() override;
    void LoadStat(const std::string& key) override;
    void SetTotalCount(int count) override;
    void SetPopupScripts(PopupScripts run) override;
    const ValuationReport* ShowMarkWindow(void* mainWindow) override;

    // --- the view's own steps ---
    bool SelectModel(const std::string& name, int number);
    void ShowTexts();
    bool ShowPhonModel(const TSoundRec& record, bool play);
    bool PlayWaveFilePos(const std::string& file, double fromMs, double toMs, double speed = 1.0);
    bool PlayWhole(const std::string& file) { return PlayWaveFilePos(file, 0, 0); }
    // A recording without a voice or a clipped one: the learner is told
    // (the page's "ShowRecordProblem(kind, text)", else a message box) and
    // the recording is forgotten; true then.
    bool RejectUnusableRecording();
    // A recording that cannot be written (a full disk): said on the console
    // and in a box, nothing of it shown, valued or kept; false.
    bool DropUnwrittenRecording(const std::string& why);
    void ProcessUserSound();
    bool ShowPhonUser(bool play);
    void ClearUserImages();
    bool PlayUserPart(const std::string& file, double speed = 1.0);
    bool PlayModelPart(const std::string& file, double speed = 1.0);
    void SetProgress(bool shown);
    void OnRecordTimer();
    // The user window in user samples, as ShowPhonUser draws it.
    void UserWindow(int& start, int& end) const;
    // The model's samples counted at the recording's rate: a model of
    // another rate (a course's 16 kHz or 44.1 kHz WAV) spans the same time.
    int ModelSamplesAtUserRate() const;
    int UserMsToSample(double ms) const;
    int ModelMsToSample(double ms) const;

    // --- slow replay, kept attempts, progress (phon_view_history.cpp) ---
    bool ReplaySlow(bool user, double speed, int x) override;
    void ShowHistory() override;
    bool PlayAttempt(int number, double speed) override;
    void ShowProgress(bool popup, const std::string& name) override;

    // --- the vowel chart and the advice (phon_view_chart.cpp) ---
    void ShowVowelChart(bool popup, int vowel) override;
    void ShowVowelAdvice(bool popup) override;
    void SetPopupChartSize(int width, int height) override {
        PopupChartWidth = width;
        PopupChartHeight = height;
    }
    // The mark window's chart: 170 x 140 (beside its rows in 400 x 320)
    // unless its page asks for another size.
    int PopupChartWidth = 170, PopupChartHeight = 140;
    // After a valuation: what it measured of the word's vowels joins the
    // attempts the chart shows (the same recording valued again takes its
    // entry's place), and the content page is shown it.
    void KeepChartAttempt();
    // The vowel the chart shows: the page's choice, else the first measured.
    int ChartVowelIndex(bool popup, int vowel) const;
    // The attempts of the current word the chart shows, oldest first.
    struct ChartAttempt {
        unsigned recording = 0;  // RecordingNumber of the recording valued
        int64_t timeMs = 0;      // as kept in the history; 0: not kept
        std::vector<VowelMeasure> vowels;
        std::vector<CoursePoint> course;
        double mismatch = -1;
    };
    static constexpr size_t kChartAttempts = 5;
    std::string ChartKey() const;
    const std::vector<ChartAttempt>* CurrentChartAttempts() const;
    // The measures of the kept attempts, beside the word's history, so that
    // its chart is there after a new start.
    void SaveKeptChart(const std::vector<ChartAttempt>& attempts);
    void LoadKeptChart();

    // --- the learner's calibration (phon_view_calibration.cpp) ---
    void Calibration(const std::string& step) override;
    // After a recording was processed: kept for the calibration when one runs.
    void TakeCalibrationRecording();
    // After a valuation that valued: the attempt is kept (the same recording
    // valued again replaces its entry).
    void KeepAttempt();
    // Every play shows its speed in the page's "ReplaySpeed" element, and
    // tells the page's "ShowPlaying(speed, ms)" how long it plays (0: the
    // sound was stopped).
    void ShowReplaySpeed(double speed, double playMs);
    // The store of the logged-in user's attempts.
    TAttemptStore Attempts() const;
    // A record's model identity from its sound file and segments; "" when
    // the sound cannot be read.
    std::string ModelIdentityOf(const TSoundRec& record) const;
    // The attempts of the current model.
    AttemptHistory CurrentHistory() const;

    // --- sound preparation (phon_view_sound.cpp) ---
    bool PrepareSource(const std::string& fileName);
    void PrepareModelSound(const TSoundRec& record);
    // PrepareModelSound, its failure logged and shown; false then.
    bool PrepareModelOrWarn(const TSoundRec& record);
    void PrepareRecordFile();
    void NormalizeRecording(const std::string& rawFile);
    // keepShown spares the pictures the page shows now.
    void CleanTempFolder(bool keepShown = false);

    // --- pictures (phon_view_pictures.cpp) ---
    int MsToX(double ms, int width) const;
    void BuildModelEnvelope(int width);
    void BuildUserEnvelope(int start, int end, int width);
    void DrawWave(TBitmap& picture, int width, int height, const std::vector<int32_t>* columns,
                  const std::string* marks);
    void DrawModelImage(bool withWave);
    void DrawUserImage(bool withWave);
    // Saves the picture under the temporary folder and points the element at it.
    void PublishImage(const TBitmap& picture, const std::string& elementId, const std::string& fileName);
    // Deletes the current file, makes the fresh name and publishes under it;
    // a blank picture that the page shows already is left as it is.
    enum class Blank { No, Yes };
    void PublishFresh(const TBitmap& picture, const std::string& elementId, std::string& currentName,
                      const std::string& baseName, Blank blank = Blank::No);
    // The label text as drawn: UTF-8 from the base's encoding.
    std::string LabelText(const std::string& label) const;
    // Runs a function of the content page with its arguments when the page has it.
    void RunPageFunction(const std::string& function, const std::string& arguments);
    // Width and height of a page image element; false when there is none.
    bool ImageSize(const std::string& id, int& width, int& height) const;
    // The size a picture is drawn at: the element's when it gives one, else the one given.
    void SizeFromElement(const std::string& id, int& width, int& height) const;
    // The font of the pictures' small labels (the progress chart, the vowel chart).
    static BitmapFont ChartFont();
    // Saves a picture that a page script shows under a fresh name (STEM and
    // the publication's number) in place of currentName; the address for the
    // page, cache-proof, or empty when it cannot be saved (said on the console).
    std::string SaveForScript(const TBitmap& picture, std::string& currentName, const std::string& stem);

    // --- state (names as the pages and the marks code know them) ---
    TPhonVar& Store;
    TWave UserWave, ModelWave;
    // The deadline counts from the recording's first sound: until the source
    // has given it, the start is the moment of asking, and the deadline moves
    // with the first sound (FollowFirstSound).
    uint32_t RecordStartTick = 0, RecordDeadline = 0;
    uint32_t RecordLengthMs = 0;  // the deadline's distance from the start
    // How long a recording waits for its source's first sound before it ends.
    static constexpr uint32_t kFirstSoundWaitMs = 10000;
    // How often the view asks for the first sound while a stop waits for it.
    static constexpr uint32_t kFirstSoundPollMs = 100;
    AVowels Vowels;
    std::vector<std::string> VowelLabels;  // the labels the handles of Vowels refer to
    bool RebuildVowels = true;
    std::vector<int32_t> ModelColumns, UserColumns;
    PagePane* Browser = nullptr;
    TBitmap ModelPicture, UserPicture, MarkPicture;
    std::string ModelImg, UserImg, MarkImg;  // ids of the elements found; empty: none
    std::string ModelGifName, UserGifName, MarkGifName;
    std::string TranslationText, TranscriptionText, MarksText;
    int SoundLength = 0;
    TSoundRec CurrentRec;
    int CurrentIndex = -1;
    std::string SourceWav, SourceSf6, ModelFile, RecordFile, UserFile;
    int32_t ModelRate = 22050, ModelSampleCount = 0, ModelLengthMs = 0, ModelPeak = 0, UserRate = 22050;
    bool HasUserSound = false;
    uint32_t PenColor = 0xFFFFFF;
    double UserOffset = 0;
    double Scale = 1.0;
    bool Align = false;
    bool SimpleRecord = false;
    int MarkVowel = 0, PartVowel = 0;
    int CommonMark = VALUATION_NOT_VALUED;
    bool NeedValuation = false;
    bool Marks = false;               // MarksReady
    double ReplaySpeed = 1.0;         // of the last replay, shown on the page
    unsigned RecordingNumber = 0;     // counts the (valuable) recordings
    unsigned KeptRecording = 0;       // the recording the last kept attempt is of
    std::string KeptWord, KeptModel;  // and its word and model
    std::string ProgressGifName;
    // The time of the attempt kept last; the chart's attempts by ChartKey;
    // the vowel the content page chose (-1: none) and the mark window's;
    // the chart pictures of the content page and the pop-up.
    int64_t KeptTimeMs = 0;
    std::map<std::string, std::vector<ChartAttempt>> ChartAttempts;
    int ChartVowel = -1, PopupChartVowel = 0;
    std::string ChartGifName[2];
    std::unique_ptr<ValuationLibrary> Library;
    TMarks MarkBook{Store};           // the valuation, the marks and their statistics
    std::unique_ptr<TVoices> Voices;  // the speakers' statistics
    PhonFolders Folders;
    // Ticks in ms; the system's in the program.
    std::function<uint32_t()> Now;
    // The picture publications so far; part of each picture address so that
    // a page never shows a picture from its cache.
    unsigned Publications = 0;

    // The page's picture elements read in one round trip for the length of
    // an operation that draws; nested scopes share the outer one's reading.
    class ImageScope {
    public:
        explicit ImageScope(TPhonView& view);
        ~ImageScope();
        ImageScope(const ImageScope&) = delete;
        ImageScope& operator=(const ImageScope&) = delete;

    private:
        TPhonView& view_;
        bool owner_;
    };

private:
    struct PageImage {
        bool present = false;
        int width = 0, height = 0;
        std::string src;
    };
    std::vector<std::pair<std::string, PageImage>> images_;
    bool imagesRead_ = false;
    std::map<std::string, GifMemo> gifs_;           // by picture element
    std::map<std::string, std::string> published_;  // by element: its last picture's name and query
    bool PageShows(const std::string& elementId, const TBitmap& picture);
    void CloseDevice(const char* who);
    void RecordingOver();
    bool StepStarts(const char* name);
    bool FollowFirstSound();
    void WaitForFirstSound();
    bool firstSoundSeen_ = false;
    std::unique_ptr<PhonSoundDevice> device_;
    std::unique_ptr<PhonTimer> timer_;
    // False once the view is gone: what the file writer calls back finds it so.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // What a valuation reads of the view when it starts, to know its
    // result is still of the recording and alignment shown.
    struct ValuedAs {
        unsigned recording = 0;
        double userOffset = 0, scale = 1;
        std::string model;
    };
    void TakeValuation(const ValuationInput& input, ValuationOutput& output, const ValuedAs& as);
    // Last, so that a running valuation is waited for before the rest goes.
    std::unique_ptr<BackgroundJob> valuationJob_ = std::make_unique<BackgroundJob>();
};

}  // namespace qrv
