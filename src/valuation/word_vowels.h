// The learner's vowels as an acoustic model of many real speakers finds
// them: his recording aligned to the model word's phones, each vowel where
// the alignment puts it and how well it fits the vowel it should be.
#pragma once

#include "valuation/comparison.h"
#include "valuation/phone_align.h"

#include <string>
#include <vector>

namespace qrv::valuation {

// Fills c.learnerVowels, c.modelVowels and c.goodness (the learner's
// against the model's own) for the model's segments, one per vowel of phones in order; leaves
// them empty when the word's vowels and the segments do not pair up or the
// recording does not fit the phones.
void LocateVowels(Comparison& c, const TWave& model, int modelRate, const TWave& user, int userRate,
                  PhoneAligner& aligner, const std::vector<std::string>& phones);

}  // namespace qrv::valuation
