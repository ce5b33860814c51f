// The course window on the screen: three WebKit panes beside a menu bar,
// the timers, the pop-up window; the logic is TCourseWindow's.
#pragma once

#include "course/course_window.h"
#include "course/form_blank.h"
#include "platform/webkit_pane.h"
#include "shell/main_window.h"
#include "workbench/phon_view.h"

#include <memory>

namespace qrv {

class TValuationWindow;
class TFormDisplay;
class TPhonAudi;
class TPhonAudi_1;
class TPhonDict;
class TDrill;
class TPhonEx1;

// One object plays four parts: it is the window frame, it carries out the services and pane
// requests of the course logic, and it hosts the pop-up page. Requests from the pop-up come in
// through PopupHost and are passed on to core_ unchanged; whatever touches widgets or timers is
// overridden here.
class TForm1 : public MainWindowFrame, public WindowServices, public DrivablePanes, public PopupHost {
public:
    // Runs the creation sequence; nullptr when it ended the start (the
    // messages have been shown).
    static std::unique_ptr<TForm1> Create(GtkApplication* application, TFormConsole& console);
    // Must be defined where TFormDisplay, TPhonDict and the other classes only declared above are
    // complete, because the unique_ptr members delete them there. An inline body here would fail
    // in files that see only the declarations.
    ~TForm1() override;

    // Hands out this object itself, so the pointer lives as long as the window and the caller must
    // not delete it.
    DrivablePanes* Panes() override { return this; }
    GtkWidget* DisplayControl(const std::string& name) override;

    // WindowServices
    void Minimize() override;
    void ToggleMaximized() override;
    void CloseWindow() override;
    void ShowPopup(const std::string& file, const std::string& caption, int left, int top, int width,
                   int height) override;
    void HidePopup() override;
    bool PopupShowing() const override;
    void StartExamTimer() override;
    void StopExamTimer() override;
    // 0 means that no exam timer runs, so the field has to go back to 0 whenever the timer ends,
    // or this keeps answering true.
    bool ExamTimerRunning() const override { return examTimer_ != 0; }
    void StartVolumeControl() override;

    // PopupHost
    bool DispatchContent(const std::string& address) override { return core_.DispatchContent(address); }
    void LoadMarks(bool common) override { core_.LoadMarks(common); }
    bool HistoryCommand(const std::string& address) override { return core_.HistoryCommand(address); }

    // DrivablePanes
    bool HasPane(const std::string& pane) const override;
    bool IsLoading(const std::string& pane) const override;
    bool DocumentLoaded(const std::string& pane) const override;
    void Navigate(const std::string& pane, const std::string& address) override;
    std::optional<std::string> Evaluate(const std::string& pane, const std::string& script,
                                        std::string& error) override;
    bool SnapshotPane(const std::string& pane, const std::string& file, std::string& error) override;
    GtkWidget* PaneWidget(const std::string& pane) const override;

    void ShowDebugWindow();
    void ShowMarkWindow();
    void TestValuation();
    void SurfaceLaidOut(int width, int height);
    void ToggleMenuBar();
    TCourseWindow& Core() { return core_; }

private:
    // Private, so that outside code has to go through Create, which can answer a failed start with
    // nullptr; a constructor cannot.
    TForm1(GtkApplication* application, TFormConsole& console);
    bool Build();
    void BuildLayout();
    void BuildMenu(GtkApplication* application);
    void RegisterFonts(bool add);
    std::string FontFaceRules() const;
    WebKitPane* PaneByName(const std::string& name) const;

    std::unique_ptr<TPhonView> view_;
    // Members are destroyed in reverse order of declaration: what ~TForm1 has not released itself
    // goes from drill_ up through popup_ and the panes, then core_, and view_ last. Moving a
    // declaration changes which object still exists while another is being destroyed.
    TCourseWindow core_;
    std::unique_ptr<WebKitPane> content_, structure_, top_;
    std::unique_ptr<TFormBlank> popup_;
    std::unique_ptr<TFormDisplay> display_;
    std::unique_ptr<TPhonDict> dict_;
    std::unique_ptr<TPhonAudi> audi_;
    std::unique_ptr<TPhonEx1> ex1_;
    std::unique_ptr<TValuationWindow> valuationWindow_;
    std::unique_ptr<TPhonAudi_1> audi1_;
    std::unique_ptr<TDrill> drill_;
    std::string drillPicture_;  // the progress picture of the drills shown last
    GtkWidget* menuBar_ = nullptr;
    GtkWidget* splitter_ = nullptr;
    GtkWidget* topPaned_ = nullptr;
    unsigned pageTimer_ = 0;
    unsigned examTimer_ = 0;
    bool debugUnlocked_ = false;
    // No layout has the size -1, so the first real size differs from the stored one.
    int laidOutWidth_ = -1, laidOutHeight_ = -1;
    std::vector<std::string> fonts_;
};

}  // namespace qrv
