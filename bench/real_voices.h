// Recordings of real speakers that Debian packages carry (installed by
// scripts/install-deps, read where they are installed, never copied into
// the repository): single words of KTuberling's English speaker and of Tux
// Paint's stamps and digits, and read English of
// pocketsphinx's test data. Each English word's vowels are found by forced
// alignment with pocketsphinx's acoustic model; read sentences are cut into
// their words the same way.
#pragma once

#include "eval_voices.h"

#include "valuation/phone_align.h"

#include <map>
#include <string>
#include <vector>

namespace qrv::bench {

struct RealSpeaker {
    std::string name;   // as the tables print it
    std::string where;  // the package it comes from
    Accent accent = Accent::American;
    std::map<std::string, Utterance> words;  // word -> its recording with its vowels marked
};

// The English speakers found installed; missing lists the packages that
// are not. Files go under folder.
std::vector<RealSpeaker> RealEnglishSpeakers(valuation::PhoneAligner& aligner, const std::string& folder,
                                             std::vector<std::string>& missing);

// The vowels of an utterance of word by the aligner: its spans as marks
// ("" labels left out); empty when the word is unknown or not found.
std::vector<VowelMark> AlignedVowels(valuation::PhoneAligner& aligner, const Utterance& u,
                                     const std::string& word);

}  // namespace qrv::bench
