#include "eval_voices.h"

#include "audio/sample_source.h"
#include "tools/synth_voices.h"

#include <algorithm>
#include <cmath>

namespace qrv::bench {

const char* FamilyName(Family family) {
    switch (family) {
        case Family::Espeak: return "espeak-ng";
        case Family::Flite: return "flite";
        case Family::Festival: return "festival";
    }
    return "?";
}

std::string SegmentsText(const std::vector<VowelMark>& vowels) {
    std::string text = "s";
    for (const VowelMark& v : vowels) {
        if (text.size() > 1) text += "|";
        text += std::to_string(std::lround(v.startMs)) + "\\|" + std::to_string(std::lround(v.endMs)) + "\\" +
                v.label;
    }
    return text;
}

namespace {

std::vector<VowelMark> Marks(const std::vector<VowelTiming>& vowels) {
    std::vector<VowelMark> marks;
    for (const VowelTiming& v : vowels) marks.push_back({v.startMs, v.endMs, v.label});
    return marks;
}

}  // namespace

bool RunQuietly(const std::vector<std::string>& args) {
    return RunProgram(args, nullptr);
}

std::vector<double> ReadWave(const std::string& path, int& rate) {
    std::vector<int16_t> samples = ReadWavChannel(path, 0, rate);
    return {samples.begin(), samples.end()};
}

void WriteWave(const std::string& path, const std::vector<double>& samples, int rate) {
    std::vector<short> s;
    s.reserve(samples.size());
    for (double x : samples) s.push_back(static_cast<short>(std::clamp(std::lround(x), -32768l, 32767l)));
    TWavFileReceive out;
    out.Open(path, rate, 1, 2);
    out.WriteBlock(0, s.data(), static_cast<int>(s.size()));
    out.Close();
}

std::vector<Utterance> SpeakWords(const Voice& voice, const std::vector<std::string>& words,
                                  const std::string& folder) {
    const Synthesizer synthesizers[] = {Synthesizer::EspeakNg, Synthesizer::Flite, Synthesizer::Festival};
    const SynthVoice synthVoice{synthesizers[static_cast<int>(voice.family)], voice.id};
    std::vector<Utterance> result;
    for (SpokenWord& spoken : qrv::SpeakWords(synthVoice, words, folder)) {
        Utterance u;
        if (!spoken.Empty()) {
            u.rate = spoken.rate;
            u.samples.assign(spoken.samples.begin(), spoken.samples.end());
            u.vowels = Marks(spoken.vowels);
            u.segments = SegmentsText(u.vowels);
        }
        result.push_back(std::move(u));
    }
    return result;
}

}  // namespace qrv::bench
