// What the display window shows at start: the videos that exist, the sound
// beside them and the background colour.
#pragma once

#include <string>
#include <vector>

namespace qrv {

class TPhonVar;

struct IntroPlan {
    std::vector<std::string> playList;  // video paths; empty: no window at all
    std::string soundFile;              // played with the last video when it exists
};

// The three option texts, resolved in the folder of the pop-up pages. The
// option names one video; a missing one leaves the list empty.
IntroPlan PlanIntro(const TPhonVar& store, const std::string& videos, const std::string& sound);

}  // namespace qrv
