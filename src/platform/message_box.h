// Modal message boxes as a service, so that the core can be tested and the
// program driven by scripts without anyone pressing buttons.
#pragma once

#include "platform/translation.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qrv {

enum class BoxKind { Plain, Information, Warning, Error, Question };
// YesNoDefaultNo: Yes and No where Yes would do harm if pressed unread: No is
// the button Enter presses and what a box nobody can answer says.
enum class BoxButtons { Ok, OkCancel, YesNo, YesNoDefaultNo };
enum class BoxResult { Ok, Cancel, Yes, No };

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    BoxKind kind = BoxKind::Plain;
    BoxButtons buttons = BoxButtons::Ok;
};

struct InputRequest {
    std::string caption;
    std::string prompt;
    bool secret = false;  // a password: the text is not shown
};

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows the box and returns when the user has answered it.
    virtual BoxResult Show(const MessageBoxRequest& request) = 0;
    // An input box; nullopt when it was cancelled (or nobody can answer).
    virtual std::optional<std::string> Input(const InputRequest&) { return std::nullopt; }
};

BoxResult DefaultAnswer(BoxButtons buttons);

// The service in use; until the program installs another one, boxes are
// written to standard error and answered with their default button.
MessageBoxes& Boxes();
// Installs a service (nullptr goes back to standard error) and returns the
// one it replaces, so a test can put it back.
MessageBoxes* SetBoxes(MessageBoxes* boxes);

// Writes each box to standard error and answers with the default button.
class StderrBoxes : public MessageBoxes {
public:
    BoxResult Show(const MessageBoxRequest& request) override;
};

// Keeps every box and answers them from a queue (the default button once
// the queue is empty). For tests.
class RecordingBoxes : public MessageBoxes {
public:
    BoxResult Show(const MessageBoxRequest& request) override;
    std::optional<std::string> Input(const InputRequest& request) override;
    std::vector<MessageBoxRequest> shown;
    std::vector<BoxResult> answers;
    std::vector<InputRequest> inputs;
    std::vector<std::optional<std::string>> typed;
};

// Installs a service for the lifetime of the object.
class ScopedBoxes {
public:
    explicit ScopedBoxes(MessageBoxes& boxes) : previous_(SetBoxes(&boxes)) {}
    ~ScopedBoxes() { SetBoxes(previous_); }
    ScopedBoxes(const ScopedBoxes&) = delete;
    ScopedBoxes& operator=(const ScopedBoxes&) = delete;

private:
    MessageBoxes* previous_;
};

// Shorthands for the boxes the program shows.
void ShowMessage(const std::string& text);
void ShowWarning(const std::string& text, const std::string& caption = _("Warning"));
void ShowError(const std::string& text, const std::string& caption = _("Error"));

}  // namespace qrv
