// Model sounds with marks from espeak-ng: the samples and the segments
// text where each vowel starts and ends.
#pragma once

#include <string>
#include <vector>

namespace qrv {

struct Speech {
    int sampleRate = 0;
    std::vector<short> samples;
    std::string segments;  // "s" then "<start>\|<end>\<vowel>" per vowel, the vowel in IPA
};

// Throws std::runtime_error when the text is empty or espeak-ng cannot
// speak it with that voice.
Speech SpeakWithMarks(const std::string& voice, const std::string& text);

// The text in IPA as the voice says it, with its stress marks ("ʃˈɪp").
// Throws std::runtime_error as SpeakWithMarks does.
std::string IpaOf(const std::string& voice, const std::string& text);

// espeak-ng's English voices by the names it takes them by (their files'
// names in lower case: "en" for British English, "en-us", "en-gb-scotland"),
// in its order: not its variants, nor the MBROLA voices whose voice files
// are not installed. Throws std::runtime_error when espeak-ng cannot start.
std::vector<std::string> EspeakEnglishVoices();

}  // namespace qrv
