// The diagnostic console window: the lines of Console() in their colours.
#pragma once

#include <gtk/gtk.h>

namespace qrv {

struct ConsoleLine;

class TFormConsole {
public:
    explicit TFormConsole(GtkApplication* application);
    ~TFormConsole();
    TFormConsole(const TFormConsole&) = delete;
    TFormConsole& operator=(const TFormConsole&) = delete;

    void Show(GtkWindow* owner);
    GtkWindow* Window() const { return window_; }
    void Button1Click();

private:
    void Append(const ConsoleLine& line);
    GtkTextTag* TagFor(unsigned rgb);

    GtkWindow* window_ = nullptr;
    GtkTextView* richEdit1_ = nullptr;
    GtkTextBuffer* buffer_ = nullptr;
};

}  // namespace qrv
