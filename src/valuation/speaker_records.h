// Speakers' statistics as the exported records hold them, and back.
#pragma once

#include <valuation/valuation.h>

#include "valuation/speaker.h"

#include <string>

namespace qrv::valuation {

// A label as the exported record holds it: at most 15 bytes, cut where a
// character begins.
void CopyLabel(const std::string& label, char (&out)[16]);
void Export(const SpeakerStats& speaker, TSpeakerStats& out);
// The statistics of a record, when every value in it holds.
bool Import(const TSpeakerStats* in, SpeakerStats& speaker);
// Enough of a speaker to normalise by: a few vowels, or the voice pooled.
bool Usable(const SpeakerStats& speaker);
// A segment's label, "*" when there is none.
std::string LabelAt(const char* const* labels, int32_t i);

}  // namespace qrv::valuation
