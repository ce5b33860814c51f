// Message boxes as modal GTK dialogs. Show() blocks in a nested main loop
// until the user answers, as the course code expects.
#pragma once

#include "platform/message_box.h"

#include <gtk/gtk.h>

#include <functional>

namespace qrv {

class GtkBoxes : public MessageBoxes {
public:
    // parent gives the window the box belongs to (may return nullptr).
    explicit GtkBoxes(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}
    BoxResult Show(const MessageBoxRequest& request) override;
    std::optional<std::string> Input(const InputRequest& request) override;

private:
    std::function<GtkWindow*()> parent_;
};

}  // namespace qrv
