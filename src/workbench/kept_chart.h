// What the vowel chart shows of a word's kept attempts: the scoring
// library's measures of each (the learner's vowels, the model's, the model
// speaker's vowels), kept beside the word's history of attempts so that
// the chart of a word is there again when the program starts anew.
#pragma once

#include "workbench/vowel_advice.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qrv {

struct KeptChartAttempt {
    int64_t timeMs = 0;  // the attempt's time in its history (0: not kept there)
    double mismatch = -1;
    std::vector<VowelMeasure> vowels;
    std::vector<CoursePoint> course;
};

// The file beside a history file (".qah"): the same name, ".qvc".
std::string KeptChartPath(const std::string& historyPath);

// The text of the file, and its reading: the attempts that read whole, in
// their order; a damaged entry is left out and named in bad ("line N:
// reason").
std::string FormatKeptChart(const std::vector<KeptChartAttempt>& attempts);
std::vector<KeptChartAttempt> ParseKeptChart(std::string_view text, std::vector<std::string>& bad);

}  // namespace qrv
