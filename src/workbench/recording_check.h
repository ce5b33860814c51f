// Whether a recording can be valued at all: a muted or wrong microphone
// gives no voice, a speaker too close to it gives a clipped one. Judged on
// the raw recording, before the normalization lifts a silent one to full
// scale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qrv {

// Levels in dB below full scale (32,768).
struct RecordingLevels {
    double floorDb = -120;   // the quietest 100 ms
    double voiceDb = -120;   // the loudest 60 ms
    double peakDb = -120;    // the largest sample
    double clippedShare = 0; // samples within 0.5 % of the peak, of all samples
};

enum class RecordingVerdict { Usable, NoVoice, Clipped };

// The first 40 ms (the device's start) are left out, as the normalization does.
RecordingLevels MeasureRecording(const std::vector<int16_t>& samples, int sampleRate);
RecordingVerdict JudgeRecording(const RecordingLevels& levels);
RecordingVerdict CheckRecording(const std::vector<int16_t>& samples, int sampleRate);

// What the learner is told; empty for a usable recording.
std::string RecordingVerdictText(RecordingVerdict verdict);
// The page script's kind argument: "novoice", "clipped".
const char* RecordingVerdictName(RecordingVerdict verdict);

}  // namespace qrv
