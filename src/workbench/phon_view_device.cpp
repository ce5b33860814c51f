// The view's sound device on the MCI device of the program.
#include "workbench/mci_system.h"
#include "workbench/phon_view.h"

namespace qrv {

namespace {

// Lets the view play and record through the PhonSoundDevice interface by forwarding its calls to a
// TMCISystem held by value. The device type is set on construction, before a file can be named or
// opened. MakeMciSoundDevice is the way in from outside, and its caller owns the result.
class MciSoundDevice : public PhonSoundDevice {
public:
    MciSoundDevice() { mci_.SetDeviceType(MCIDeviceType::WaveAudio); }
    void SetFileName(const std::string& name) override { mci_.SetFileName(name); }
    void Open() override { mci_.Open(); }
    void Close() override { mci_.Close(); }
    int64_t GetLength() override { return mci_.GetLength(); }
    void Play(int32_t fromMs, int32_t toMs) override {
        // Play on the MCI device takes no range, so both ends have to be set before it starts.
        mci_.SetStartPos(fromMs);
        mci_.SetEndPos(toMs);
        mci_.Play();
    }
    void StartRecording() override { mci_.StartRecording(); }
    void Stop() override { mci_.Stop(); }
    void Save() override { mci_.Save(); }
    bool Recording() const override { return mci_.Recording; }
    int64_t RecordedMs() const override { return mci_.RecordedMs(); }
    void SetSpeed(double speed) override { mci_.SetSpeed(speed); }

private:
    TMCISystem mci_;
};

}  // namespace

std::unique_ptr<PhonSoundDevice> MakeMciSoundDevice() {
    return std::make_unique<MciSoundDevice>();
}

}  // namespace qrv
