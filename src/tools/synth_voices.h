// The English voices of the three speech synthesizers a machine may have
// (espeak-ng through its library, flite and festival as programs), and words
// spoken by them with the vowels where the synthesizer put them, labelled as
// the course labels its vowels.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qrv {

enum class Synthesizer { EspeakNg, Flite, Festival };

struct SynthVoice {
    Synthesizer synthesizer = Synthesizer::EspeakNg;
    // espeak-ng: a voice name ("en-us", "en+f3"); flite: "slt"; festival:
    // "ked_diphone" (its command is "(voice_ked_diphone)").
    std::string id;
    // "espeak-ng/en-us", "flite/slt", "festival/ked_diphone".
    std::string Name() const;
    bool operator==(const SynthVoice&) const = default;
};

// A voice as Name() writes it; a name without a synthesizer is espeak-ng's.
// nullopt for an unknown synthesizer or an empty id.
std::optional<SynthVoice> ParseVoiceName(const std::string& text);

// Every English voice installed: espeak-ng's English voices (not its
// variants, which any voice takes with "+": name one with --voice; nor the
// MBROLA ones without their voice files), flite's voices (not its
// limited-domain ones, which speak only what they were made for) and
// festival's. A synthesizer that is missing gives none. folder takes
// festival's script.
std::vector<SynthVoice> InstalledEnglishVoices(const std::string& folder);

struct VowelTiming {
    double startMs = 0, endMs = 0;
    std::string label;  // the course's IPA label
};

struct SpokenWord {
    int rate = 0;
    std::vector<short> samples;
    std::vector<VowelTiming> vowels;
    bool Empty() const { return samples.empty(); }
};

// Speaks every word with the voice; the files of the synthesizers that write
// them go under folder (one festival process speaks them all). A word the
// voice cannot speak is an empty SpokenWord.
// A CMU phone (flite's, festival's, the acoustic model's; stress digits
// dropped) as the course's IPA label; "" for a consonant.
std::string IpaOfCmu(const std::string& phone);

std::vector<SpokenWord> SpeakWords(const SynthVoice& voice, const std::vector<std::string>& words,
                                   const std::string& folder);

// Runs a program found on PATH; its standard output comes back in output
// when that is given (else it is thrown away), standard error is thrown
// away. True when it exits 0.
bool RunProgram(const std::vector<std::string>& args, std::string* output);

}  // namespace qrv
