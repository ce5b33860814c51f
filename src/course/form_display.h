// The display window FormDisplay: a borderless window over the desktop that
// plays the course's introduction video in an 800 x 600 panel, with a sound
// beside it, and goes away after one play, a click or a key.
#pragma once

#include "course/intro_plan.h"
#include "workbench/mci_system.h"

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace qrv {

class TFormDisplay {
public:
    // Kept in front of owner, and shown once owner is.
    explicit TFormDisplay(GtkWindow* owner);
    ~TFormDisplay();
    TFormDisplay(const TFormDisplay&) = delete;
    TFormDisplay& operator=(const TFormDisplay&) = delete;

    // The three option texts; shows the window (not modally) when a video exists.
    void ShowIntro(const std::string& color, const std::string& videos, const std::string& sound);
    // "window" or "Panel1", for drive scripts; nullptr when never shown.
    GtkWidget* Control(const std::string& name) const;

    std::vector<std::string> PlayList;
    int Current = 0;
    std::string SoundFile;

private:
    void Activate();
    void PlayCurrent();
    void VideoEnded();
    void VideoFailed();
    void Next();
    void Hidden();
    void StopVideo();

    GtkWindow* owner_;
    gulong ownerMapped_ = 0;
    GtkWindow* window_ = nullptr;
    GtkWidget* panel1_ = nullptr;
    GtkWidget* picture_ = nullptr;
    GtkMediaStream* video_ = nullptr;
    TMCISystem sound_;
};

}  // namespace qrv
