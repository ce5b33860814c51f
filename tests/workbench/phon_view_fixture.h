// A phonetic view over a fake pane, a fake sound device and a hand-driven
// timer and clock, with a course folder of its own.
#pragma once

#include "audio/sample_source.h"
#include "course/fake_pane.h"
#include "platform/message_box.h"
#include "platform/write_queue.h"
#include "shell/phon_var.h"
#include "test_support.h"
#include "workbench/mci_system.h"
#include "workbench/phon_view.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace qrv::test {

// Plays no sound: it logs each play for the tests to read and takes its time from the clock it is
// pointed at. The fail flags make a call throw before it changes anything, so a failed
// StartRecording leaves recording as it was.
class FakeDevice : public PhonSoundDevice {
public:
    void SetFileName(const std::string& name) override { file = name; }
    // A file that cannot be read still counts as opened, with length 0; only failOpen makes
    // opening fail.
    void Open() override {
        if (failOpen) throw EMCIDeviceError("cannot open");
        opened = true;
        int rate = 0;
        try {
            const auto samples = static_cast<int64_t>(ReadWavChannel(file, 0, rate).size());
            // Whole milliseconds, rounded down: 26460 samples at 22050 Hz give 1200. The fallback
            // to 1 avoids a division by zero when no rate was set.
            length = samples * 1000 / (rate ? rate : 1);
        } catch (const std::exception&) {
            length = 0;
        }
    }
    void Close() override {
        opened = false;
        recording = false;
        ++closes;
    }
    int64_t GetLength() override { return length; }
    // The log entry reads like "ship.wav 300..900", preceded by the folder. A speed holds for one
    // play: it goes into speeds at the same index as the entry in plays, then falls back to 1.0.
    void Play(int32_t fromMs, int32_t toMs) override {
        plays.push_back(file + " " + std::to_string(fromMs) + ".." + std::to_string(toMs));
        speeds.push_back(speed);
        speed = 1.0;
    }
    void SetSpeed(double value) override { speed = value; }
    void StartRecording() override {
        if (failRecord) throw EMCIDeviceError("no source");
        recording = true;
        heardFrom = (clock ? *clock : 0) + firstSoundAfter;
    }
    // As a source does: its first sound comes firstSoundAfter ms after the start.
    int64_t RecordedMs() const override {
        if (!recording || !clock) return -1;
        // The unsigned difference is read as signed, so a time before the first sound comes out
        // negative, and a tick count that wraps does no harm. Started at 1000 with firstSoundAfter
        // 500, heardFrom is 1500: at 1200 the difference is -300 and the answer -1, at 1700 it is
        // 200.
        const auto since = static_cast<int32_t>(*clock - heardFrom);
        return since >= 0 ? since : -1;
    }
    void Stop() override { recording = false; }
    // Writes what the "microphone" heard into the prepared file.
    void Save() override {
        // Thrown before the file is opened, so a failed save leaves the file and the saves count
        // untouched.
        if (failSave) throw EMCIDeviceError("Can not create file!\r" + file + ": No space left on device");
        TWavFileReceive out;
        out.Open(file, 22050, 1, 2);
        for (int16_t v : heard) out.WriteSample(0, v);
        out.Close();
        ++saves;
    }
    bool Recording() const override { return recording; }

    std::string file;
    bool opened = false, recording = false, failOpen = false, failRecord = false, failSave = false;
    // Not owned; while it is null, RecordedMs answers -1 even during a recording.
    const uint32_t* clock = nullptr;  // the view's tick count
    uint32_t firstSoundAfter = 0, heardFrom = 0;
    int closes = 0, saves = 0;
    int64_t length = 0;
    std::vector<std::string> plays;
    std::vector<double> speeds;  // of each play
    double speed = 1.0;
    // Set by the test and not cleared by Save, so a later recording hears the same samples unless
    // they are replaced.
    std::vector<int16_t> heard;
};

class FakeTimer : public PhonTimer {
public:
    void Start(uint32_t intervalMs, std::function<void()> onTick) override {
        interval = intervalMs;
        tick = std::move(onTick);
        enabled = true;
        ++starts;
    }
    void Stop() override { enabled = false; }
    bool Enabled() const override { return enabled; }
    uint32_t Interval() const override { return interval; }
    // Disabled before the call, so a tick that starts the timer again leaves it enabled. Stop
    // keeps the callback and Fire does not look at enabled, so a test that cares checks Enabled()
    // first.
    void Fire() {
        enabled = false;
        if (tick) tick();
    }
    uint32_t interval = 0;
    bool enabled = false;
    int starts = 0;
    std::function<void()> tick;
};

// A tone of ms milliseconds with a DC offset, as a WAV file.
inline void WriteWave(const std::string& path, const std::vector<int16_t>& samples, int rate = 22050) {
    TWavFileReceive out;
    out.Open(path, rate, 1, 2);
    for (int16_t v : samples) out.WriteSample(0, v);
    out.Close();
}

// The length is in samples, not milliseconds: 26460 at 22050 Hz last 1200 ms. level is the peak,
// and |dc| + level has to stay within 32767, as the cast does not clamp.
inline std::vector<int16_t> Tone(int count, double level, double dc = 0, double hz = 300, int rate = 22050) {
    std::vector<int16_t> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[static_cast<size_t>(i)] =
            static_cast<int16_t>(std::lround(dc + level * std::sin(2 * M_PI * hz * i / rate)));
    return samples;
}

// What the microphone hears of a word: silence while the learner starts,
// then the word.
inline std::vector<int16_t> WordAfterSilence(int wordSamples = 26460, double hz = 220) {
    // 6615 samples are 300 ms at 22050 Hz; with the default word of 1200 ms the whole lasts 1500
    // ms.
    std::vector<int16_t> heard(6615, 0);
    std::vector<int16_t> word = Tone(wordSamples, 7000, 0, hz);
    heard.insert(heard.end(), word.begin(), word.end());
    return heard;
}

class PhonViewTest : public ::testing::Test {
protected:
    PhonViewTest() {
        // The model voices' statistics go to the cache folder.
        ::setenv("XDG_CACHE_HOME", folder.File("cache").c_str(), 1);
        store.SetInstallation(folder.Path(), "quorvane");
        store.options.WaveDir = folder.File("Wav");
        store.options.TempDir = folder.File("state");
        store.options.PhonViewId1 = "model";
        store.options.PhonViewId2 = "user";
        store.options.TranslViewID = "transl";
        store.options.TranscViewID = "transc";
        store.options.PenColor = "clBlue";
        store.options.BgColor = clWhite;
        store.phonemesFont.name = "DejaVu Sans";
        store.phonemesFont.size = 10;
        store.phonemesFont.color = clRed;
        std::filesystem::create_directories(folder.File("Wav"));
        store.SoundBase = std::make_shared<TSBFList>();
        pane.elements["model"] = {ElementKind::Image, {{"width", "400"}, {"height", "100"}}, ""};
        pane.elements["user"] = {ElementKind::Image, {{"width", "400"}, {"height", "100"}}, ""};
        pane.elements["transl"] = {ElementKind::Other, {}, ""};
        pane.elements["transc"] = {ElementKind::Other, {}, ""};
        pane.elements["ShowProgress"] = {ElementKind::Other, {}, ""};
    }
    // The statistics and attempts a test queued are written before its
    // folder goes.
    ~PhonViewTest() override { FileWriter().Drain(); }

    // Builds the view on the first call, so a test fills libraryFolders before it. After
    // view.reset() the next call builds a new view with a new device and timer, over the same
    // store, pane and folder.
    TPhonView& View() {
        if (!view) {
            auto d = std::make_unique<FakeDevice>();
            auto t = std::make_unique<FakeTimer>();
            device = d.get();
            // Device and view share one clock, so advancing now moves both.
            device->clock = &now;
            timer = t.get();
            view = std::make_unique<TPhonView>(store, std::move(d), std::move(t), libraryFolders);
            view->Now = [this] { return now; };
            view->AttachBrowser(&pane);
        }
        return *view;
    }

    void AddSound(const TSoundRec& record) {
        base.push_back(record);
        Reload();
    }
    void Reload() {
        // The list is rebuilt from base, not appended to, so sounds may be added in any order and
        // still end up sorted by name.
        store.SoundBase = std::make_shared<TSBFList>();
        std::sort(base.begin(), base.end(),
                  [](const TSoundRec& a, const TSoundRec& b) { return CompareNames(a.Name, b.Name) < 0; });
        for (const TSoundRec& r : base) store.SoundBase->AddBytes(TSBFList::EncodeSound(r));
    }

    // The last script run in the pane that holds start; empty when none did.
    std::string LastScript(const std::string& start) const {
        for (auto it = pane.scripts.rbegin(); it != pane.scripts.rend(); ++it)
            if (it->find(start) != std::string::npos) return *it;
        return "";
    }

    TempFolder folder;
    TPhonVar store;
    FakePane pane;
    RecordingBoxes boxes;
    // Declared after boxes, which it refers to, so it is destroyed first.
    ScopedBoxes installed{boxes};
    std::vector<std::string> libraryFolders;
    std::vector<TSoundRec> base;
    // Owned by the view, like timer: null until View() is called, and stale after view.reset()
    // until the next View().
    FakeDevice* device = nullptr;
    FakeTimer* timer = nullptr;
    uint32_t now = 1000;
    // Last member, hence destroyed first, while the pane, store and clock it was given still
    // exist.
    std::unique_ptr<TPhonView> view;
};

}  // namespace qrv::test
