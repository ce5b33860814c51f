#include "workbench/recording_check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qrv {

namespace {

// Measured (bench/recording_levels.cpp) on words of espeak-ng, flite and
// festival voices put into room noise, the word's peak 20 dB or more above
// the noise: their loudest 60 ms reach -53 dBFS and stand 8.5 dB or more
// above the quiet part; a muted microphone or noise alone (-96 to -35 dBFS)
// stays within 5 dB of its floor.
constexpr double kVoiceMinDb = -60;
constexpr double kVoiceAboveFloorDb = 7;
// A word that peaks at the rail unclipped has under 0.01 % of its samples
// within 0.5 % of the peak; overdriven by 6 dB, 0.1 % to 7 %.
constexpr double kClipPeakDb = -1;
constexpr double kClippedShareMin = 0.0003;

constexpr double kFullScale = 32768;

double Db(double amplitude) {
    return amplitude > 0 ? std::max(-120.0, 20 * std::log10(amplitude / kFullScale)) : -120;
}

}  // namespace

RecordingLevels MeasureRecording(const std::vector<int16_t>& samples, int sampleRate) {
    RecordingLevels levels;
    const int rate = sampleRate > 0 ? sampleRate : 22050;
    const size_t skip = std::min(samples.size(), static_cast<size_t>(std::lround(rate * 0.04)));
    const size_t count = samples.size() - skip;
    if (count == 0) return levels;
    const int16_t* first = samples.data() + skip;

    double sum = 0;
    int peak = 0;
    for (size_t i = 0; i < count; ++i) {
        sum += first[i];
        peak = std::max(peak, std::abs(static_cast<int>(first[i])));
    }
    const double mean = sum / static_cast<double>(count);
    levels.peakDb = Db(peak);

    // The mean of the frame's power with the device's offset taken off.
    const size_t frame = std::max<size_t>(1, static_cast<size_t>(rate / 50));
    std::vector<double> power;
    for (size_t start = 0; start < count; start += frame) {
        const size_t end = std::min(count, start + frame);
        double energy = 0;
        for (size_t i = start; i < end; ++i) {
            const double d = first[i] - mean;
            energy += d * d;
        }
        power.push_back(energy / static_cast<double>(end - start));
    }
    // The quietest 100 ms and the loudest 60 ms: a word is short, and the
    // learner starts speaking after pressing the button.
    auto extreme = [&](size_t frames, bool loudest) {
        const size_t span = std::min(frames, power.size());
        double found = loudest ? 0 : 1e300;
        for (size_t i = 0; i + span <= power.size(); ++i) {
            double window = 0;
            for (size_t k = i; k < i + span; ++k) window += power[k];
            window /= static_cast<double>(span);
            found = loudest ? std::max(found, window) : std::min(found, window);
        }
        return Db(std::sqrt(found));
    };
    levels.floorDb = extreme(5, false);
    levels.voiceDb = extreme(3, true);

    if (peak > 0) {
        const double near = peak * 0.995;
        size_t clipped = 0;
        for (size_t i = 0; i < count; ++i)
            if (std::abs(static_cast<int>(first[i])) >= near) ++clipped;
        levels.clippedShare = static_cast<double>(clipped) / static_cast<double>(count);
    }
    return levels;
}

RecordingVerdict JudgeRecording(const RecordingLevels& levels) {
    if (levels.peakDb >= kClipPeakDb && levels.clippedShare >= kClippedShareMin) return RecordingVerdict::Clipped;
    if (levels.voiceDb < kVoiceMinDb || levels.voiceDb - levels.floorDb < kVoiceAboveFloorDb)
        return RecordingVerdict::NoVoice;
    return RecordingVerdict::Usable;
}

RecordingVerdict CheckRecording(const std::vector<int16_t>& samples, int sampleRate) {
    return JudgeRecording(MeasureRecording(samples, sampleRate));
}

std::string RecordingVerdictText(RecordingVerdict verdict) {
    switch (verdict) {
        case RecordingVerdict::NoVoice: return "Не слышно голоса. Проверьте микрофон и скажите слово ещё раз.";
        case RecordingVerdict::Clipped: return "Слишком громко: отодвиньтесь от микрофона и повторите.";
        case RecordingVerdict::Usable: break;
    }
    return "";
}

const char* RecordingVerdictName(RecordingVerdict verdict) {
    switch (verdict) {
        case RecordingVerdict::NoVoice: return "novoice";
        case RecordingVerdict::Clipped: return "clipped";
        case RecordingVerdict::Usable: break;
    }
    return "";
}

}  // namespace qrv
