/*
 * Resolves the two option texts to paths: only the video is checked for existence, and an empty
 * video text leaves the sound unset too.
 */
#include "course/intro_plan.h"

#include "platform/paths.h"
#include "shell/phon_var.h"
#include "shell/text_utils.h"

namespace qrv {

IntroPlan PlanIntro(const TPhonVar& store, const std::string& videos, const std::string& sound) {
    IntroPlan plan;
    if (videos.empty()) return plan;
    plan.soundFile = store.BlankPath(sound);
    std::string path = store.BlankPath(Trim(videos));
    if (FileExists(path)) plan.playList.push_back(path);
    return plan;
}

}  // namespace qrv
