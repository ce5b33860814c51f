/*
 * Converts a speaker's statistics to and from the fixed-size record TSpeakerStats, and judges
 * whether they are enough to work with. Export trusts its input and cuts what does not fit; Import
 * checks the record's size, counts, labels and numbers before it accepts them.
 */
#include "valuation/speaker_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qrv::valuation {

void CopyLabel(const std::string& label, char (&out)[16]) {
    // Leaves room for the final zero, then steps back while the first byte cut off continues a
    // UTF-8 character. With 14 ASCII letters and a two-byte "é", n goes from 15 to 14 and the "é"
    // is dropped whole.
    size_t n = std::min<size_t>(label.size(), sizeof out - 1);
    while (n > 0 && n < label.size() && (static_cast<unsigned char>(label[n]) & 0xC0) == 0x80) --n;
    std::memset(out, 0, sizeof out);
    std::memcpy(out, label.data(), n);
}

void Export(const SpeakerStats& speaker, TSpeakerStats& out) {
    // Clears unused vowel entries too, so the record holds no leftover memory.
    std::memset(&out, 0, sizeof out);
    out.Size = sizeof out;
    out.Recordings = static_cast<uint32_t>(std::max(0, speaker.recordings));
    out.CeilingHz = speaker.ceiling;
    out.PitchHz = speaker.pitch;
    for (const VowelStats& v : speaker.vowels) {
        // Vowels beyond the record's room are left out, in the order of the list.
        if (out.VowelCount >= VALUATION_SPEAKER_VOWELS) break;
        TSpeakerVowel& e = out.Vowels[out.VowelCount++];
        CopyLabel(v.label, e.Label);
        e.Frames = v.frames;
        for (int k = 0; k < 3; ++k) {
            e.Mean[k] = v.mean[k];
            e.Spread[k] = v.spread[k];
        }
        e.DurationMs = v.durationMs;
    }
}

// Use speaker only when this returns true: a record refused halfway leaves the vowels read so far,
// with the ceiling still 0.
bool Import(const TSpeakerStats* in, SpeakerStats& speaker) {
    speaker = SpeakerStats{};
    if (!in || in->Size != sizeof(TSpeakerStats) || in->VowelCount > VALUATION_SPEAKER_VOWELS) return false;
    auto within = [](double x, double low, double high) { return std::isfinite(x) && x >= low && x <= high; };
    // An unmeasured speaker, exported with ceiling 0, is refused here.
    if (!within(in->CeilingHz, 1000, 12000) || !within(in->PitchHz, 0, 2000)) return false;
    for (uint32_t i = 0; i < in->VowelCount; ++i) {
        const TSpeakerVowel& e = in->Vowels[i];
        // The label must end within its 16 bytes, as it is read as a C string below.
        if (std::memchr(e.Label, 0, sizeof e.Label) == nullptr || e.Label[0] == 0) return false;
        if (!within(e.Frames, 0, 1e7) || !within(e.DurationMs, 0, 10000)) return false;
        VowelStats v;
        v.label = e.Label;
        v.frames = e.Frames;
        v.durationMs = e.DurationMs;
        for (int k = 0; k < 3; ++k) {
            if (!within(e.Mean[k], 0, 12000) || !within(e.Spread[k], 0, 12000)) return false;
            v.mean[k] = e.Mean[k];
            v.spread[k] = e.Spread[k];
        }
        speaker.vowels.push_back(v);
    }
    speaker.ceiling = in->CeilingHz;
    speaker.pitch = in->PitchHz;
    // Limited so that the unsigned count fits an int.
    speaker.recordings = static_cast<int>(std::min<uint32_t>(in->Recordings, 1u << 30));
    return true;
}

// Enough is four labelled vowels or 20 pooled frames; the two are not added up, so three labelled
// vowels with 12 pooled frames fail. Entries without F1 or F2 do not count.
bool Usable(const SpeakerStats& speaker) {
    int labelled = 0;
    double pooled = 0;
    for (const VowelStats& v : speaker.vowels) {
        if (v.mean[0] <= 0 || v.mean[1] <= 0) continue;
        if (v.label == "*")
            pooled += v.frames;
        else
            ++labelled;
    }
    return speaker.ceiling > 0 && (labelled >= 4 || pooled >= 20);
}

// A missing array, a null entry and an empty label all give "*". The index is not checked against
// the array's length, which the caller must keep to.
std::string LabelAt(const char* const* labels, int32_t i) {
    return labels && labels[i] && labels[i][0] ? std::string(labels[i]) : std::string("*");
}

}  // namespace qrv::valuation
