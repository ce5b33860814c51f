/*
 * Runs one pronunciation exercise on a web page: it plays a model sound, records the user's
 * attempt, and draws the two so that they can be compared, replayed and shifted against each
 * other. ShowModel selects and draws the model; StartRecord then fills RecordFile, and
 * ShowUserSound ends the recording, checks it, processes it into UserFile and shows and plays the
 * result. Playing and recording share one device, so a method closes it or stops the recording
 * before it starts something new. UserOffset and Scale tie the user's time to the model's, and
 * both drawing and partial replay depend on them. Methods that change the sounds, the segments or
 * these two values call FinishValuation first.
 */
#include "workbench/phon_view.h"

#include "audio/sample_source.h"
#include "audio/wav_file.h"
#include "audio/wav_reader.h"
#include "platform/code_page.h"
#include "platform/event_guard.h"
#include "platform/js_string.h"
#include "platform/message_box.h"
#include "platform/page_pane.h"
#include "platform/paths.h"
#include "platform/system_info.h"
#include "platform/translation.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"
#include "workbench/mci_system.h"
#include "workbench/recording_check.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace qrv {

namespace {

// nearbyint follows the current rounding mode, by default to nearest with ties to even: 2.5 gives
// 2 and 3.5 gives 4.
int RoundEven(double value) {
    return static_cast<int>(std::nearbyint(value));
}

// File names are appended straight to the result, so it must end in a slash. An empty folder
// becomes "/", the root, not the current directory.
std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

void Test(const std::string& text) {
    Console().Log("Test: " + text, clWhite);
}

// The segment that stands in while a word has no real ones: ShowModel stores it as the single
// entry, labelled "Default", and ShowUserSound does so when Vowels is empty.
VowelTag DefaultSegment() {
    VowelTag tag{};
    tag.Mark = VALUATION_NOT_VALUED;
    return tag;
}

// A one-shot timer on the GLib main loop. It holds at most one pending source, because Start
// removes the previous one, and a repeated wait must be started again from the handler. The
// destructor removes the source, since Fire would otherwise run with a dangling pointer.
class MainLoopTimer : public PhonTimer {
public:
    ~MainLoopTimer() override { Stop(); }
    void Start(uint32_t intervalMs, std::function<void()> onTick) override {
        Stop();
        interval_ = intervalMs;
        onTick_ = std::move(onTick);
        source_ = g_timeout_add(intervalMs, &MainLoopTimer::Fire, this);
    }
    void Stop() override {
        if (source_) g_source_remove(source_);
        source_ = 0;
    }
    bool Enabled() const override { return source_ != 0; }
    uint32_t Interval() const override { return interval_; }

private:
    static gboolean Fire(gpointer self) {
        auto* timer = static_cast<MainLoopTimer*>(self);
        // Cleared before the handler runs: Enabled() must already be false there, as ShowUserSound
        // returns early while the timer is enabled, and a Stop or Start inside the handler must
        // not remove the source being dispatched. Returning G_SOURCE_REMOVE disposes of that one.
        timer->source_ = 0;
        // The handler may restart or destroy the timer: copy it first.
        std::function<void()> onTick = timer->onTick_;
        if (onTick) Guarded("recording timer", onTick);
        return G_SOURCE_REMOVE;
    }
    unsigned source_ = 0;
    uint32_t interval_ = 0;
    std::function<void()> onTick_;
};

}  // namespace

std::unique_ptr<PhonTimer> MakeMainLoopTimer() {
    return std::make_unique<MainLoopTimer>();
}

PhonFolders FoldersOf(const TPhonVar& store) {
    PhonFolders folders;
    folders.course = WithSlash(store.ProgramPath(""));
    folders.wave = WithSlash(store.WavePath(""));
    folders.temp = WithSlash(AbsolutePath(store.options.TempDir));
    // The "x" is a dummy file name; FolderOfPath cuts it off again and leaves the user's folder.
    folders.userTemp = WithSlash(FolderOfPath(store.UserPath("x", false)));
    return folders;
}

TPhonView::TPhonView(TPhonVar& store, std::unique_ptr<PhonSoundDevice> device,
                     std::unique_ptr<PhonTimer> timer, const std::vector<std::string>& libraryFolders)
    : Store(store), Now(&TickCount), device_(std::move(device)), timer_(std::move(timer)) {
    if (!libraryFolders.empty()) {
        std::string message;
        // Loading also loads its settings: the course's own, when it brings them.
        Library = ValuationLibrary::Load(libraryFolders, message, store.ProgramPath("Valuation/Filters.xml"));
        // A library that fails to load does not stop the view. Library stays null, which later
        // code tests before using it, and the user is told why.
        if (!Library) {
            Console().Log(message, clRed);
            ShowMessage(message);
        }
    }
    MarkBook.UseEntries(Library.get());
    Folders = FoldersOf(store);
    Voices = std::make_unique<TVoices>(store, Folders.wave,
                                       XdgFolder("XDG_CACHE_HOME", ".cache") + "quorvane/voices/");
    Voices->UseEntries(Library.get(), Library ? Library->Folder() : std::string(),
                       Library ? Library->FiltersFile() : std::string());
    MarkBook.UseVoices(Voices.get());
    RecordFile = Folders.temp + "qrv_rec.wav";
    UserFile = Folders.temp + "qrv_nrm.wav";
    ModelFile = Folders.temp + "qrv_mdl.wav";
    PenColor = RgbOfColor(TPhonVar::ColorFromText(store.options.PenColor, clWhite));
    Align = store.options.PhoneViewAlign;
    // The folders are made by what writes in them: a start that ends makes none.
    CleanTempFolder();
}

// The order matters: the running recording is saved while the device still exists, the timer is
// stopped because its handlers hold this, and the temporary folder is cleaned only after the
// device is gone.
TPhonView::~TPhonView() {
    *alive_ = false;
    // StopRecord can throw when saving fails, and an exception leaving a destructor would end the
    // program.
    try {
        StopRecord();
    } catch (const std::exception& error) {
        Console().Log(error.what(), clRed);
    }
    if (timer_) timer_->Stop();
    device_.reset();
    CleanTempFolder();
}

// Closes without Save, so a recording cut off here does not become the user's sound: HasUserSound
// and RecordingNumber stay as they are, unlike after StopRecord. The recording flag is read before
// Close, while the device can still tell.
void TPhonView::CloseDevice(const char* who) {
    // A recording closed unsaved (a replay asked for meanwhile) is over as well.
    const bool recording = device_->Recording();
    device_->Close();
    Test(std::string(who) + ">>MCISystem.Close");
    if (!recording) return;
    if (timer_) timer_->Stop();
    RecordingOver();
}

// However a recording ends (a stop, another word, a replay, the page left),
// the page hears that it has.
void TPhonView::RecordingOver() {
    SetProgress(false);
    if (Browser && Browser->HasDocument()) Browser->RunScript(Store.options.StopRecord);
}

void TPhonView::AttachBrowser(PagePane* pane) {
    Browser = pane;
}

// --- the model ---

int TPhonView::LookupSound(const std::string& name, int number, TSoundRec& record) {
    const TSBFList* base = Store.SoundBase.get();
    if (!base) return -1;
    // A positive number counts from 1 and wins over the name: number 3 reads index 2. With 0 or
    // less the name is looked up. When the index is negative, record is left untouched.
    const int index = number > 0 ? number - 1 : base->IndexOf(name);
    if (index >= 0) base->GetSound(index, record);
    return index;
}

// Makes the sound current for the methods that follow. On failure CurrentIndex is negative, which
// makes RePlayModel and Redraw do nothing, and the texts are emptied, but CurrentRec and
// Store.SoundType keep the values of the sound before.
bool TPhonView::SelectModel(const std::string& name, int number) {
    TSoundRec record;
    const int index = LookupSound(name, number, record);
    CurrentIndex = index;
    if (index < 0) {
        TranslationText.clear();
        TranscriptionText.clear();
        MarksText.clear();
        SoundLength = 0;
        Test("SelectModel>>not in the sound base: " + name);
        return false;
    }
    CurrentRec = record;
    TranslationText = record.Translation;
    TranscriptionText = record.Transcription;
    MarksText = record.Segments;
    SoundLength = record.EndMs - record.StartMs;
    static const std::string kTypes = "zdsf";
    // The first letter of the segment text gives the sound type by its place in kTypes: "s" is at
    // index 2, so SoundType becomes 2 and the letter is then cut from MarksText. Changing the
    // order of the letters would change the types.
    const size_t type = MarksText.empty() ? std::string::npos : kTypes.find(MarksText.front());
    if (type == std::string::npos) {
        // A record without segments has nothing to mark: type 4, quietly.
        if (!MarksText.empty()) ShowMessage(_("Unknown type of sound"));
        Store.SoundType = 4;
        return true;
    }
    Store.SoundType = static_cast<int>(type);
    MarksText.erase(0, 1);
    return true;
}

void TPhonView::ShowTexts() {
    if (!Browser || !Browser->HasDocument()) return;
    const std::pair<const std::string&, const std::string&> texts[] = {
        {Store.options.TranslViewID, TranslationText}, {Store.options.TranscViewID, TranscriptionText}};
    for (const auto& [id, text] : texts) {
        if (id.empty()) continue;
        // A UTF-8 base goes through HtmlRefsFromUtf8 and is set as HTML, so references in the text
        // are shown as characters. Other bases are converted from the system code page and set
        // through SetElementValue.
        if (Store.options.BaseFileUtf8)
            Browser->RunScript("(function(){var e=document.getElementById(" + JsStringLiteral(id) +
                               ");if(e)e.innerHTML=" + JsStringLiteral(TPhonVar::HtmlRefsFromUtf8(text)) +
                               ";})()");
        else
            Browser->SetElementValue(id, SystemCodePage().ToUtf8(text));
    }
}

bool TPhonView::ShowModel(const std::string& name, int number) {
    FinishValuation();
    // An unknown sound returns before anything on the page or in the user's recording is changed.
    if (!SelectModel(name, number)) return false;
    if (Voices) Voices->PrepareModel();
    ImageScope images(*this);
    // A recording still running belongs to the previous model: end it before
    // the user's sound is forgotten, not after.
    StopRecord();
    ShowTexts();
    RebuildVowels = true;
    Vowels.assign(1, DefaultSegment());
    VowelLabels.assign(1, "Default");
    ClearUserImages();
    // Must come after StopRecord above, which sets HasUserSound when it ends a normal recording.
    // Set earlier, the flag would come back and the previous word's attempt would count as one for
    // this word.
    HasUserSound = false;
    const bool playing = ShowPhonModel(CurrentRec, true);
    // The chart of this word's attempts (none yet: the page hides it).
    LoadKeptChart();
    ChartVowel = -1;
    ShowVowelChart(false, 0);
    ShowVowelAdvice(false);
    return playing;
}

// The page stays as it was and usable; the user learns which file failed.
bool TPhonView::PrepareModelOrWarn(const TSoundRec& record) {
    try {
        PrepareModelSound(record);
        return true;
    } catch (const std::exception& error) {
        Console().Log(error.what(), clRed);
        ShowWarning(error.what());
        return false;
    }
}

// Prepares the model file, measures and draws it, and starts it if play is set. The result tells
// whether it is playing, so a redraw with play false returns false even when all went well.
bool TPhonView::ShowPhonModel(const TSoundRec& record, bool play) {
    ImageScope images(*this);
    ModelSampleCount = 0;
    ModelLengthMs = 0;
    StopRecord();
    CloseDevice("ShowPhonModel");
    if (!Browser || !Browser->HasDocument()) return false;
    int width = 0, height = 0;
    // An empty ModelImg means the page has no such picture. The envelope is then not built, but
    // the sound is still prepared and played.
    ModelImg =
        ImageSize(Store.options.PhonViewId1, width, height) ? Store.options.PhonViewId1 : std::string();
    if (!PrepareModelOrWarn(record)) return false;
    Store.ModelName = record.Name;
    if (!FileExists(ModelFile)) return false;
    if (!ModelImg.empty()) BuildModelEnvelope(width);
    // Playback is started before the drawing, so the sound does not wait for the picture; a failed
    // start still leaves the model drawn.
    bool result = play && PlayWhole(ModelFile);
    DrawModelImage(true);
    return result;
}

// Plays a sound without redrawing anything. It does become the current one through SelectModel, so
// a later RePlayModel or Redraw refers to it.
bool TPhonView::PlaySound(const std::string& name, int number) {
    if (!SelectModel(name, number)) return false;
    CloseDevice("PlaySound");
    return PrepareModelOrWarn(CurrentRec) && PlayWhole(ModelFile);
}

bool TPhonView::PlayWaveFilePos(const std::string& file, double fromMs, double toMs, double speed) {
    StopRecord();
    try {
        device_->SetFileName(file);
        device_->Open();
        const auto length = static_cast<double>(device_->GetLength());
        // Limits that do not fit the file fall back to its start and its end. In a file of 2000
        // ms, 500 to 2500 plays 500 to 2000, and 0 to 0 plays the whole file, which PlayUserPart
        // and PlayModelPart use when there are no segments.
        const int start = fromMs > 0 && fromMs < length ? RoundEven(fromMs) : 0;
        const int end = start < toMs && toMs <= length ? RoundEven(toMs) : static_cast<int>(length);
        if (speed != 1.0) device_->SetSpeed(speed);
        device_->Play(start, end);
        // The length passed on is the time the listener hears: 1500 ms of the file at speed 0.5
        // take 3000 ms.
        ShowReplaySpeed(speed, (end - start) / speed);
        return true;
    } catch (const EMCIDeviceError&) {
        Console().Log("Error: PlayWaveFilePos>>EMCIDeviceError", clRed);
        return false;
    }
}

// --- recording ---

namespace {

// The device's failure to start, in words a user can act on.
std::string CannotRecord(const std::exception& error) {
    return std::string("Запись невозможна: нет источника звука (микрофона).\n") + error.what();
}

}  // namespace

void TPhonView::TestValuation() {
    for (const std::string& file : {ModelFile, RecordFile}) {
        // Caught for each file separately, so that an unreadable model does not keep the recording
        // from being reported.
        try {
            TWavFileReader reader(0);
            reader.Open(file);
            Test("TestValuation>>" + FileNameOfPath(file) + ": " + std::to_string(reader.SampleCount()) +
                 " samples at " + std::to_string(reader.SampleRate()) + " Hz");
        } catch (const std::exception& error) {
            std::string why = error.what();
            std::replace(why.begin(), why.end(), '\r', ' ');
            Test("TestValuation>>" + FileNameOfPath(file) + ": " + why);
        }
    }
}

bool TPhonView::IsRecording() const {
    return device_->Recording();
}

void TPhonView::StartRecord() {
    FinishValuation();
    RebuildVowels = true;
    StopRecord();
    // Set only after StopRecord, which reads the flag to decide whether the recording it ends
    // counts as an attempt.
    SimpleRecord = false;
    CloseDevice("StartRecord");
    try {
        PrepareRecordFile();
        device_->SetFileName(RecordFile);
        device_->Open();
        device_->StartRecording();
    } catch (const EMCIDeviceError& error) {
        // The device is closed and the page's stop script is run here because StopRecord will not
        // do it: it returns at once when nothing is being recorded.
        device_->Close();
        Console().Log(error.what(), clRed);
        ShowWarning(CannotRecord(error));
        if (Browser && Browser->HasDocument()) Browser->RunScript(Store.options.StopRecord);
        return;
    }
    RecordStartTick = Now();
    firstSoundSeen_ = false;
    // The model's length cut to whole seconds, plus 1300 ms. Models of 2400 ms and of 2900 ms both
    // give 3300 ms, so the user has more than 300 and at most 1300 ms beyond the model. No timer
    // starts here; ShowUserSound starts it when the stop is asked for.
    RecordLengthMs = static_cast<uint32_t>(ModelWave.DurationMs() / 1000) * 1000 + 1000 + 300;
    RecordDeadline = RecordStartTick + RecordLengthMs;
    SetProgress(true);
    ShowReplaySpeed(ReplaySpeed, 0);  // what played has stopped
}

// The recording's start is its first sound; false while the source has
// given none and is still waited for.
bool TPhonView::FollowFirstSound() {
    if (firstSoundSeen_) return true;
    const int64_t heard = device_->RecordedMs();
    if (heard >= 0) {
        firstSoundSeen_ = true;
        // Moves the start back by what has already been recorded, so a slow source does not
        // shorten the user's time. With 200 ms heard at tick 10000 the start is 9800, and a length
        // of 3300 puts the deadline at 13100.
        RecordStartTick = Now() - static_cast<uint32_t>(heard);
        RecordDeadline = RecordStartTick + RecordLengthMs;
        return true;
    }
    if (static_cast<uint32_t>(Now() - RecordStartTick) < kFirstSoundWaitMs) return false;
    Console().Log("The sound source gave nothing for " + std::to_string(kFirstSoundWaitMs / 1000) +
                      " s: the recording ends empty",
                  clRed);
    firstSoundSeen_ = true;
    // The deadline is now, so ShowUserSound finds no time left and ends the recording in the same
    // pass.
    RecordDeadline = Now();
    return true;
}

// A recording without a deadline: the next ShowUserSound stops it at once, and the result is
// played but not compared with the model. SimpleRecord is set only once the device records, so
// StopRecord at the top still sees the kind of the recording before.
void TPhonView::StartSimpleRecord() {
    FinishValuation();
    StopRecord();
    // After StopRecord, which switches the indicator off when it ends a recording.
    SetProgress(true);
    CloseDevice("StartSimpleRecord");
    try {
        PrepareRecordFile();
        device_->SetFileName(RecordFile);
        device_->Open();
        device_->StartRecording();
    } catch (const EMCIDeviceError& error) {
        device_->Close();
        SetProgress(false);
        Console().Log(error.what(), clRed);
        ShowWarning(CannotRecord(error));
        if (Browser && Browser->HasDocument()) Browser->RunScript(Store.options.StopRecord);
        return;
    }
    SimpleRecord = true;
    ShowReplaySpeed(ReplaySpeed, 0);
}

// Ends and saves the recording; it does nothing when none is running, so callers need not ask
// first. If Stop or Save throws, the lines below are skipped and the attempt is not counted;
// ShowUserSound handles that case through DropUnwrittenRecording.
void TPhonView::StopRecord() {
    if (!device_->Recording()) return;
    if (timer_) timer_->Stop();
    device_->Stop();
    device_->Save();
    device_->Close();
    Test("StopRecord");
    RecordingOver();
    // A simple recording leaves the attempt count, the marks and the scale alone. A normal one is
    // a new attempt, so the stretching chosen for the last one is reset to 1.
    if (!SimpleRecord) {
        ++RecordingNumber;
        HasUserSound = true;
        NeedValuation = true;
        Marks = true;
        Scale = 1.0;
    }
}

// Asked to stop before the source gave anything: the stop is taken up again
// once the first sound is there.
void TPhonView::WaitForFirstSound() {
    // The timer fires once, so the handler starts the next wait itself. When the first sound is
    // there, OnRecordTimer calls ShowUserSound again, which waits out the rest of the new
    // deadline. The recording may have been ended by another call meanwhile, hence the check.
    timer_->Start(kFirstSoundPollMs, [this] {
        timer_->Stop();
        if (!device_->Recording()) return;
        if (FollowFirstSound())
            OnRecordTimer();
        else
            WaitForFirstSound();
    });
}

void TPhonView::OnRecordTimer() {
    if (timer_) timer_->Stop();
    // The page learns the recording is over, as after a direct stop.
    if (ShowUserSound() && Browser && Browser->HasDocument()) Browser->RunScript("SetMicState(0)");
}

// Answers a request to stop. It may be called several times for one recording: the first calls
// only arm the timer, and the one that finds the deadline passed saves, checks, processes and
// shows the attempt. True means that the user's sound has started to play; waiting, rejection and
// simple recordings all give false.
bool TPhonView::ShowUserSound() {
    Test("ShowUserSound>>");
    // The flag stays set afterwards, so RePlayUser comes here again. StopRecord then does nothing,
    // and the same recording is processed and played once more.
    if (SimpleRecord) {
        try {
            StopRecord();
            CloseDevice("ShowUserSound");
            if (RejectUnusableRecording()) return false;
            ProcessUserSound();
        } catch (const EMCIDeviceError& error) {
            return DropUnwrittenRecording(error.what());
        } catch (const EWaveFileError& error) {
            return DropUnwrittenRecording(error.what());
        }
        PlayWhole(UserFile);
        return false;
    }
    if (!device_->Recording()) {
        RebuildVowels = false;
        return false;
    }
    if (RecordDeadline == 0) ShowMessage("Ошибка TPhonView.ShowUserSound");
    // A wait is already running, either for the first sound or for the deadline, and a second
    // request must not restart it.
    if (timer_ && timer_->Enabled()) return false;
    if (!FollowFirstSound()) {
        WaitForFirstSound();
        return false;
    }
    // The difference, so that the deadline holds across the tick count's wrap.
    const auto left = static_cast<int32_t>(RecordDeadline - Now());
    // At tick 12000 with the deadline at 13100 the timer gets 1100 ms. The user is thus given the
    // full length even after asking to stop early.
    if (left > 0) {
        timer_->Start(static_cast<uint32_t>(left), [this] { OnRecordTimer(); });
        return false;
    }
    // The pictures are read while the page is idle: once the first changes
    // below reach it, it is busy drawing them for a while.
    ImageScope images(*this);
    try {
        StopRecord();
        device_->Close();
        Test("ShowUserSound>>MCISystem.Close2");
        if (RejectUnusableRecording()) return false;
        if (Vowels.empty()) {
            Vowels.assign(1, DefaultSegment());
            VowelLabels.assign(1, "Default");
        }
        ProcessUserSound();
    } catch (const EMCIDeviceError& error) {
        return DropUnwrittenRecording(error.what());
    } catch (const EWaveFileError& error) {
        return DropUnwrittenRecording(error.what());
    }
    const bool result = ShowPhonUser(true);
    RebuildVowels = false;
    return result;
}

// True means that the recording was refused and the user has been told, so the caller must stop. A
// missing or unreadable file gives false and leaves the report to the processing that follows.
bool TPhonView::RejectUnusableRecording() {
    if (!FileExists(RecordFile)) return false;
    RecordingVerdict verdict = RecordingVerdict::Usable;
    try {
        int rate = 0;
        verdict = CheckRecording(ReadWavChannel(RecordFile, 0, rate), rate);
    } catch (const std::exception& error) {
        // The normalization reports an unreadable recording as before.
        Console().Log(std::string("Error: CheckRecording>>") + error.what(), clRed);
        return false;
    }
    if (verdict == RecordingVerdict::Usable) return false;
    Test(std::string("CheckRecording>>") + RecordingVerdictName(verdict));
    // Nothing of this recording is shown, valued or kept; the advice of the
    // attempt before would read as this one's.
    const bool simple = SimpleRecord;
    // StopRecord has just counted this recording as the user's sound; that is undone here.
    // ClearUserImages also resets NeedValuation and Marks.
    HasUserSound = false;
    RebuildVowels = false;
    ClearUserImages();
    ClearUserSound();
    if (!simple) RunPageFunction("ShowVowelAdvice", "0,[],[],[],[]");
    if (!Browser || !Browser->HasDocument()) {
        ShowMessage(RecordingVerdictText(verdict));
        return true;
    }
    if (!simple) Browser->RunScript("SetMicState(0)");
    const std::string text = RecordingVerdictText(verdict);
    const std::optional<std::string> told = Browser->Evaluate(
        "(function(){if(typeof ShowRecordProblem!==\"function\")return \"0\";ShowRecordProblem(" +
        JsStringLiteral(RecordingVerdictName(verdict)) + "," + JsStringLiteral(text) + ");return \"1\";})()");
    // The page answers "1" if it has its own function for showing the problem. With "0" or no
    // answer a message box is used instead, so the user is told one way or the other.
    if (!told || *told != "1") ShowMessage(text);
    return true;
}

// Cleans up after a failed stop, save or processing. It returns false in each case so that
// ShowUserSound can return its result directly.
bool TPhonView::DropUnwrittenRecording(const std::string& why) {
    Console().Log("Error: the recording cannot be written (" + why + "); it is not kept", clRed);
    const bool simple = SimpleRecord;
    HasUserSound = false;
    NeedValuation = false;
    RebuildVowels = false;
    // A failed StopRecord can leave the device recording. SetProgress is called separately below
    // because CloseDevice switches the indicator off only if it still finds a recording.
    if (device_->Recording()) device_->Stop();
    CloseDevice("DropUnwrittenRecording");
    ClearUserImages();
    ClearUserSound();
    SetProgress(false);
    if (!simple && Browser && Browser->HasDocument()) Browser->RunScript("SetMicState(0)");
    ShowMessage(Fill(_("The recording cannot be written to the disk ({1}). It is not kept: free some space "
                       "and record again."),
                     {why}));
    return false;
}

// Turns RecordFile into UserFile, loads it and finds where the user's speech lies. Exceptions from
// reading or writing pass to ShowUserSound, which drops the recording.
void TPhonView::ProcessUserSound() {
    UserOffset = 0;
    if (FileExists(RecordFile)) NormalizeRecording(RecordFile);
    if (SimpleRecord) return;
    UserWave.LoadFromFile(UserFile);
    // The comparison needs samples on both sides. Without it UserOffset stays 0, and the user's
    // sound is shown from its beginning.
    if (Library && Library->PrepareData && UserWave.SampleCount > 0 && ModelWave.SampleCount > 0) {
        ::TWave model = WaveView(ModelWave.Samples, static_cast<int>(ModelWave.Fmt.SampleRate));
        ::TWave user = WaveView(UserWave.Samples, static_cast<int>(UserWave.Fmt.SampleRate));
        int32_t offset = 0;
        Library->PrepareData(&model, &user, Store.SoundType, &offset);
        UserOffset = offset;
        Test("ProcessUserSound>>UserOffset " + std::to_string(offset));
    }
    if (Store.options.UseMark && Store.SoundType != 1 && Store.SoundType != 3) Valuation();
    TakeCalibrationRecording();
}

// Uses the loaded wave's own rate, or UserRate while none is loaded: at 22050 Hz, 500 ms is sample
// 11025.
int TPhonView::UserMsToSample(double ms) const {
    const double rate = UserWave.Fmt.SampleRate ? UserWave.Fmt.SampleRate : UserRate;
    return RoundEven(rate * ms / 1000);
}

int TPhonView::ModelMsToSample(double ms) const {
    const double rate = ModelWave.Fmt.SampleRate ? ModelWave.Fmt.SampleRate : ModelRate;
    return RoundEven(rate * ms / 1000);
}

// The model's length counted in the user's samples, so that both pictures cover the same time. A
// model of 22050 samples at 22050 Hz counts as 44100 against a user rate of 44100.
int TPhonView::ModelSamplesAtUserRate() const {
    const int userRate = UserWave.Fmt.SampleRate ? static_cast<int>(UserWave.Fmt.SampleRate) : UserRate;
    if (userRate == ModelRate || ModelRate <= 0) return ModelSampleCount;
    return RoundEven(static_cast<double>(ModelSampleCount) * userRate / ModelRate);
}

// Chooses the samples of the user's sound to draw. With Align, UserOffset marks a middle point:
// for 22050 model samples at the same rate, Scale 1 and an offset of 500 ms, the window is 0 to
// 22050. Without Align it marks the start, and at Scale 2 the window is 11025 samples long. With
// Align the start can be negative.
void TPhonView::UserWindow(int& start, int& end) const {
    const int count = ModelSamplesAtUserRate();
    if (Align) {
        start = UserMsToSample(UserOffset) - RoundEven(count / 2.0 / Scale);
        end = start + count;
    } else {
        start = UserMsToSample(UserOffset);
        end = start + RoundEven(count / Scale);
    }
}

bool TPhonView::ShowPhonUser(bool play) {
    ImageScope images(*this);
    CloseDevice("ShowPhonUser");
    if (!Browser || !Browser->HasDocument() || !FileExists(UserFile)) return false;
    int width = 0, height = 0;
    UserImg = ImageSize(Store.options.PhonViewId2, width, height) ? Store.options.PhonViewId2 : std::string();
    int markWidth = 0, markHeight = 0;
    MarkImg.clear();
    if ((Store.options.UseMarkWord || Store.SoundType == 0) && ImageSize("otsenka", markWidth, markHeight))
        MarkImg = "otsenka";
    int start = 0, end = 0;
    UserWindow(start, end);
    if (!UserImg.empty()) BuildUserEnvelope(start, end, width);
    DrawUserImage(true);
    // A valuation still running draws the strip when its marks come.
    if (!MarkImg.empty() && !valuationJob_->Pending()) DrawMarkStrip(true);
    if (!play) return true;
    // Plays as much of the user's sound as matches the model: a model of 1200 ms at Scale 1.5
    // gives 800 ms from UserOffset.
    return PlayWaveFilePos(UserFile, UserOffset, UserOffset + RoundEven(ModelLengthMs / Scale));
}

void TPhonView::ClearUserImages() {
    ImageScope images(*this);
    DrawUserImage(false);
    int width = 0, height = 0;
    // Looked up without the conditions used in ShowPhonUser, so a strip left from an earlier sound
    // is erased even if the current one has none.
    MarkImg = ImageSize("otsenka", width, height) ? "otsenka" : "";
    DrawMarkStrip(false);
    NeedValuation = false;
    Marks = false;
}

void TPhonView::ClearUserSound() {
    FinishValuation();
    Marks = false;
    UserWave.Clear();
    // The file may well not exist yet, so a failed removal is ignored.
    std::error_code ignored;
    std::filesystem::remove(UserFile, ignored);
}

// --- replay ---

bool TPhonView::RePlayModel() {
    if (CurrentIndex < 0) return false;
    CloseDevice("RePlayModel");
    SetProgress(false);
    return PlayWhole(ModelFile);
}

void TPhonView::RePlayUser() {
    // While a recording runs, the replay request acts as the request to stop. Going on to
    // CloseDevice instead would throw the recording away unsaved.
    if (SimpleRecord || IsRecording()) {
        ShowUserSound();
        return;
    }
    SetProgress(false);
    CloseDevice("RePlayUser");
    if (HasUserSound)
        ShowPhonUser(true);
    else
        ClearUserImages();
}

void TPhonView::StopPlay() {
    CloseDevice("StopPlay");
    ShowReplaySpeed(ReplaySpeed, 0);
}

void TPhonView::Redraw() {
    FinishValuation();
    if (CurrentIndex < 0) return;
    ImageScope images(*this);
    // The model goes first: ShowPhonModel sets the sample count and length anew, and the user's
    // window is computed from them.
    ShowPhonModel(CurrentRec, false);
    if (HasUserSound)
        ShowPhonUser(false);
    else
        ClearUserImages();
}

namespace {

// The end is exclusive, so neighbouring segments do not overlap: with 0 to 40 and 40 to 90, x = 40
// belongs to the second. Gives -1 outside the segments.
int SegmentAt(const AVowels& vowels, int x) {
    for (size_t i = 0; i < vowels.size(); ++i)
        if (vowels[i].StartX <= x && x < vowels[i].EndX) return static_cast<int>(i);
    return -1;
}

}  // namespace

bool TPhonView::SelectMarkVowel(int x) {
    FinishValuation();
    const int found = SegmentAt(Vowels, x);
    MarkVowel = found < 0 ? 0 : found;
    // A segment labelled with a single space is not played, though MarkVowel already points to it.
    // A click outside the segments selects the first one and does play it.
    if (found >= 0 && static_cast<size_t>(found) < VowelLabels.size() && VowelLabels[found] == " ")
        return false;
    if (HasUserSound) PlayUserPart(UserFile);
    return true;
}

bool TPhonView::PlayUserPart(const std::string& file, double speed) {
    if (Vowels.empty()) return PlayWaveFilePos(file, 0, 0, speed);
    const VowelTag& segment = Vowels[static_cast<size_t>(std::clamp<int>(MarkVowel, 0, Vowels.size() - 1))];
    // Segment times are the model's, so they are converted to the user's: 300 to 600 ms at Scale
    // 1.5 with an offset of 100 becomes 300 to 500 ms. A part that ends at or before 0 lies ahead
    // of the recording and is not played; one that merely begins there is cut to start at 0.
    double from = RoundEven(segment.SegStartMs / Scale + UserOffset);
    const double to = RoundEven(segment.SegEndMs / Scale + UserOffset);
    if (to <= 0) return false;
    if (from < 0) from = 0;
    return PlayWaveFilePos(file, from, to, speed);
}

void TPhonView::PlayModelPartAt(int x) {
    const int found = SegmentAt(Vowels, x);
    PartVowel = found < 0 ? 0 : found;
    PlayModelPart(ModelFile);
}

// The segment times are already the model's own, so neither Scale nor UserOffset applies. The
// index is clamped because Vowels may have become shorter since PartVowel was chosen.
bool TPhonView::PlayModelPart(const std::string& file, double speed) {
    if (Vowels.empty()) return PlayWaveFilePos(file, 0, 0, speed);
    const VowelTag& segment = Vowels[static_cast<size_t>(std::clamp<int>(PartVowel, 0, Vowels.size() - 1))];
    return PlayWaveFilePos(file, segment.SegStartMs, segment.SegEndMs, speed);
}

// --- shifting and stretching ---

bool TPhonView::StepStarts(const char* name) {
    if (IsRecording()) {
        ShowUserSound();
        return false;
    }
    CloseDevice(name);
    return true;
}

void TPhonView::ShiftUserLeft() {
    FinishValuation();
    if (StepStarts("ShiftUserLeft")) {
        const double duration = UserWave.DurationMs();
        // One step is a fiftieth of the recording, divided by Scale: 40 ms for 2000 ms at Scale 1.
        // The test below keeps a step from taking UserOffset to the end of the recording.
        const double step = duration / 50 / Scale;
        if (duration - step > UserOffset) UserOffset += step;
        ShowPhonUser(false);
    }
    NeedValuation = true;
}

void TPhonView::ShiftUserRight() {
    FinishValuation();
    if (!StepStarts("ShiftUserRight")) return;
    const double step = UserWave.DurationMs() / 50.0 / Scale;
    // The offset must be larger than the step, so a move to the right does not bring it to 0 or
    // below.
    if (!(step < UserOffset)) return;
    UserOffset -= step;
    NeedValuation = true;
    ShowPhonUser(false);
}

void TPhonView::WidthUserExpand() {
    FinishValuation();
    if (!StepStarts("WidthUserExpand")) return;
    // Tested before the step is added, so the last step can pass the limit: from 1.0 the scale
    // goes up to about 2.02.
    if (!(Scale < 2)) return;
    Scale += 0.03;
    if (Align) UserOffset -= ModelSamplesAtUserRate() / 2.0 / Scale * 1000 / UserRate;
    NeedValuation = true;
    ShowPhonUser(false);
}

void TPhonView::WidthUserCramp() {
    FinishValuation();
    if (!StepStarts("WidthUserCramp")) return;
    // As in WidthUserExpand, the limit is tested first: from 1.0 the scale passes 0.52 and ends at
    // about 0.49. It thus stays well above 0, which matters because times are divided by it.
    if (!(Scale > 0.5)) return;
    Scale -= 0.03;
    if (Align) UserOffset += ModelSamplesAtUserRate() / 2.0 / Scale * 1000 / UserRate;
    NeedValuation = true;
    ShowPhonUser(false);
}

void TPhonView::SetProgress(bool shown) {
    if (!Browser || !Browser->HasDocument()) return;
    Browser->SetElementValue("ShowProgress", shown ? "True" : "False");
}

}  // namespace qrv
