// The voices of the scoring evaluation: words spoken by three synthesizer
// families (espeak-ng with its Klatt variants, flite, festival), each with
// the vowels where its synthesizer put them, as a course author would mark
// a recorded person's model words.
#pragma once

#include <string>
#include <vector>

namespace qrv::bench {

enum class Family { Espeak, Flite, Festival };
const char* FamilyName(Family family);

// A learner is scored against models of his own accent: the vowels of the
// two accents really differ, and a course models one of them.
enum class Accent { British, American };

struct Voice {
    const char* name;  // as the tables print it
    Family family;
    const char* id;  // the synthesizer's own name of the voice
    Accent accent;
    // Voices of one person in two synthesizers (flite's and festival's slt)
    // share it: such a voice is never the model of the other.
    const char* speaker;
};

struct VowelMark {
    double startMs = 0, endMs = 0;
    std::string label;  // the course's IPA label
};

struct Utterance {
    int rate = 0;
    std::vector<double> samples;
    std::string segments;  // the model's segments text ("s120\|300\ɪ|...")
    std::vector<VowelMark> vowels;
    bool Empty() const { return samples.empty(); }
};

// The segments text of a list of vowels.
std::string SegmentsText(const std::vector<VowelMark>& vowels);

// Speaks every word with the voice; files for the synthesizers that write
// them go under folder. A word the voice cannot speak is an empty utterance.
std::vector<Utterance> SpeakWords(const Voice& voice, const std::vector<std::string>& words,
                                  const std::string& folder);

// A CMU phone (flite's, festival's, the acoustic model's; stress digits
// dropped) as the course's IPA label; "" for a consonant.
std::string IpaOfCmu(const std::string& phone);

// Runs a program with its output thrown away; true when it exits 0.
bool RunQuietly(const std::vector<std::string>& args);

std::vector<double> ReadWave(const std::string& path, int& rate);
void WriteWave(const std::string& path, const std::vector<double>& samples, int rate);

}  // namespace qrv::bench
