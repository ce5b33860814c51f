// What the display window is given to play.
#include "course/intro_plan.h"

#include "shell/phon_var.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

TEST(IntroPlanTest, TheVideoAndTheSoundFromThePopUpFolder) {
    test::TempFolder course;
    course.Write("Blanks/intro.avi", "RIFF");
    course.Write("Blanks/intro.wav", "RIFF");
    TPhonVar store;
    store.options.BlankDir = course.Path() + "/Blanks";
    const std::string blanks = course.Path() + "/Blanks/";
    struct Case {
        std::string videos, sound;
        std::vector<std::string> playList;
        std::string soundFile;
    } cases[] = {
        {"intro.avi", "intro.wav", {blanks + "intro.avi"}, blanks + "intro.wav"},
        {"  intro.avi ", "", {blanks + "intro.avi"}, blanks},    // silent: the folder is no sound file
        {"", "intro.wav", {}, ""},                               // no video: no window, whatever the sound
        {"missing.avi", "intro.wav", {}, blanks + "intro.wav"},  // a missing video: no window either
    };
    for (const Case& c : cases) {
        IntroPlan plan = PlanIntro(store, c.videos, c.sound);
        EXPECT_EQ(plan.playList, c.playList) << c.videos;
        EXPECT_EQ(plan.soundFile, c.soundFile) << c.videos;
    }
}

}  // namespace
}  // namespace qrv
