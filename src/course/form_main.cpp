/*
 * Builds the main window with its three browser panes, the pop-up and the intro display, and joins
 * them to core_, which takes the pages' commands. Create constructs the form and then runs Build,
 * which checks the course files before BuildLayout makes the panes and before the exercises that
 * borrow those panes are made. Page commands reach core_ with a pane number, while menu actions
 * and the debug prompt use number 0 or call the form directly. GLib timers drive core_ while the
 * window is mapped or an examination runs. Options, paths and the sound base are shared through
 * PhonVar(), and the destructor takes things down in a fixed order because the parts hold plain
 * pointers to one another.
 */
#include "course/form_main.h"

#include "course/command_protocol.h"
#include "course/course_files.h"
#include "course/form_display.h"
#include "course/valuation_window.h"
#include "exercises/choice_listening.h"
#include "exercises/drill.h"
#include "exercises/exercise_stat.h"
#include "exercises/listening.h"
#include "exercises/text_entry.h"
#include "exercises/word_card.h"
#include "platform/code_page.h"
#include "platform/course_folders.h"
#include "platform/course_scheme.h"
#include "platform/event_guard.h"
#include "platform/install_dirs.h"
#include "platform/js_string.h"
#include "platform/message_box.h"
#include "platform/pane_window_handle.h"
#include "platform/password.h"
#include "platform/paths.h"
#include "platform/settings_store.h"
#include "platform/translation.h"
#include "shell/console_log.h"
#include "shell/form_console.h"
#include "shell/phon_var.h"

#include <fontconfig/fontconfig.h>

#include <cstdio>

namespace qrv {

namespace {

constexpr const char* kDebugPasswordKey = "DebugPasswordHash";

// One row for each window action. The name stands without the "win." prefix, which BuildMenu adds
// for the accelerator. The run member is a plain function pointer, so its lambdas cannot capture
// and get the form as an argument.
struct ActionEntry {
    const char* name;
    const char* accel;
    void (*run)(TForm1&);
};

// The names must agree with the "win." names in BuildMenu, since a menu item finds its action by
// that text alone.
const ActionEntry kActions[] = {
    {"show-mark-window", "<Control><Alt>o", [](TForm1& form) { form.ShowMarkWindow(); }},
    {"valuate", "<Control><Alt>v", [](TForm1&) {}},
    {"test-valuation", "<Control><Alt>t", [](TForm1& form) { form.TestValuation(); }},
    {"show-debug-window", "<Control>d", [](TForm1& form) { form.ShowDebugWindow(); }},
    {"show-sound-borders", "<Control><Alt>b",
     [](TForm1& form) { form.Core().ExecuteCommand(0, "#_showSoundBorders"); }},
    {"show-phon-stat", "<Control><Alt>s",
     [](TForm1& form) {
         // Only the file and the numbers of the parsed text are used; the caption comes from the
         // translation. ShowPopup drops left and top, so of the numbers only the size has an
         // effect.
         PopupSpec popup = ParsePopupSpec(PhonVar(), PhonVar().ProgramPath("stat/"),
                                          "statPhon.xml,200,100,400,320,CommonMark");
         form.ShowPopup(popup.file, _("Pronunciation statistics"), popup.left, popup.top, popup.width,
                        popup.height);
     }},
    {"show-menu", "<Control><Alt>e", [](TForm1& form) { form.ToggleMenuBar(); }},
};

// One handler serves every row: the signal brings the action but not its entry, so the row is
// found again by comparing names. The self pointer is the form that BuildMenu passed when
// connecting.
void OnAction(GSimpleAction* action, GVariant*, gpointer self) {
    const char* name = g_action_get_name(G_ACTION(action));
    Guarded(name, [&] {
        for (const ActionEntry& entry : kActions)
            if (std::string(entry.name) == name) entry.run(*static_cast<TForm1*>(self));
    });
}

// Built anew on each call, so it follows the RegKey that the options hold at that moment.
std::string DebugSection() {
    return "Software\\" + PhonVar().options.RegKey;
}

}  // namespace

// --- the main window ---

TForm1::TForm1(GtkApplication* application, TFormConsole& console)
    : MainWindowFrame(application, console),
      // The scoring library: the one beside the program, then the installed one. A
      // course is a document: it may bring the library's settings, never its code.
      view_(
          std::make_unique<TPhonView>(PhonVar(), MakeMciSoundDevice(), MakeMainLoopTimer(),
                                      std::vector<std::string>{ExecutableFolder(), PrivateLibraryFolder()})),
      core_(PhonVar(), *this, *view_) {
    // A valuation takes longer than a frame: the window never waits for it.
    view_->ValueOffTheMainLoop(MainLoopPost());
    // Has to come before Build, which first sets the visibility of menuBar_ and later packs it
    // into the window.
    BuildMenu(application);
}

TForm1::~TForm1() {
    // The panes go before the view: a recording ends without its page.
    view_->StopRecord();
    // The view would otherwise keep pointing at a pane that is about to be destroyed.
    view_->AttachBrowser(nullptr);
    // Both timers carry a plain pointer to this form, so a tick after its destruction would use
    // freed memory.
    if (pageTimer_) g_source_remove(pageTimer_);
    if (examTimer_) g_source_remove(examTimer_);
    // These exercises were given references to the content pane and pointers to the pop-up's pane,
    // so they must be gone before popup_ is reset.
    audi1_.reset();
    ex1_.reset();
    audi_.reset();
    dict_.reset();
    display_.reset();
    popup_.reset();
    // The sound base belongs to the shared store and would outlive the form. Its file name is
    // cleared with it, so that no name stands for a base that is no longer loaded.
    PhonVar().SoundBase.reset();
    PhonVar().SoundBaseFile.clear();
    RegisterFonts(false);
}

// Construction has two steps because a constructor cannot return a failure. When Build fails, the
// window is destroyed first and the form follows as the pointer goes out of scope; the caller gets
// nullptr and must check for it. Build connects its own window signals only after its last failure
// exit, so they cannot fire during this clean-up.
std::unique_ptr<TForm1> TForm1::Create(GtkApplication* application, TFormConsole& console) {
    std::unique_ptr<TForm1> form(new TForm1(application, console));
    if (!form->Build()) {
        gtk_window_destroy(form->Window());
        return nullptr;
    }
    return form;
}

void TForm1::BuildMenu(GtkApplication* application) {
    for (const ActionEntry& entry : kActions) {
        GSimpleAction* action = g_simple_action_new(entry.name, nullptr);
        g_signal_connect(action, "activate", G_CALLBACK(OnAction), this);
        g_action_map_add_action(G_ACTION_MAP(window_), G_ACTION(action));
        // The window's action map holds its own reference, so the one from g_simple_action_new is
        // given up here.
        g_object_unref(action);
        std::string detailed = std::string("win.") + entry.name;
        const char* accels[] = {entry.accel, nullptr};
        // The accelerators are set on the application and not on the menu bar, so they keep
        // working while the bar is hidden. Without that, the show-menu key could not bring a
        // hidden bar back.
        gtk_application_set_accels_for_action(application, detailed.c_str(), accels);
    }
    GMenu* bar = g_menu_new();
    GMenu* valuation = g_menu_new();
    g_menu_append(valuation, _("_ShowMarkWindow"), "win.show-mark-window");
    g_menu_append(valuation, _("_Valuate"), "win.valuate");
    g_menu_append(valuation, _("_TestValuation"), "win.test-valuation");
    GMenu* other = g_menu_new();
    g_menu_append(other, _("_ShowDebugWindow"), "win.show-debug-window");
    g_menu_append(other, _("S_howSoundBorders"), "win.show-sound-borders");
    g_menu_append(other, _("Sh_owConsole"), "win.show-console");
    g_menu_append(other, _("_ActionShowPhonStat"), "win.show-phon-stat");
    g_menu_append(other, _("Sho_wMenu"), "win.show-menu");
    g_menu_append_submenu(bar, _("_Valuation"), G_MENU_MODEL(valuation));
    g_menu_append_submenu(bar, _("_Other"), G_MENU_MODEL(other));
    menuBar_ = gtk_popover_menu_bar_new_from_model(G_MENU_MODEL(bar));
    // Each menu is now held by the model or widget it was put into, so only the creator's
    // references are dropped.
    g_object_unref(valuation);
    g_object_unref(other);
    g_object_unref(bar);
}

// Needs RegisterFonts(true) to have run, because the style sheet for the pages is made from fonts_
// at this point. The exercises can be made only afterwards, as they take the content pane and the
// pop-up's pane.
void TForm1::BuildLayout() {
    TPhonVar& store = PhonVar();
    WebPaneSettings settings;
    settings.loadImages = TPhonVar::InlineImagesOn(SettingsStore::User());
    settings.readOnlyFolders = store.CourseFolders();
    settings.readOnlyFolders.push_back(store.UserPath("", false));
    // The state folder holds the learners' own files (users, statistics,
    // voices, other users' folders): pages get the pictures and sounds of it.
    settings.workingFolders = {store.UserPath("", true)};
    settings.privateFiles = {store.StatFilePath(), store.ProgramPath(store.options.StatFile)};
    settings.userStyleSheet = FontFaceRules();
    ReportPageRefusals([](const std::string& line) { Console().Log(line, clRed); });
    // The structure pane comes first because the other panes, the pop-up's included, are given it
    // as their related pane.
    structure_ = std::make_unique<WebKitPane>(settings, nullptr);
    top_ = std::make_unique<WebKitPane>(settings, structure_.get());
    content_ = std::make_unique<WebKitPane>(settings, structure_.get());
    popup_ = std::make_unique<TFormBlank>(store, settings, structure_.get(), Window(), *this);

    // A page reported by one of the three main panes closes an open pop-up. The pop-up's own pane
    // does not get this handler, or its page would hide the window it is shown in.
    auto hidePopup = [this](const std::string&) {
        if (PopupShowing()) HidePopup();
    };
    // The numbers must match those of SetPane below: 1 is content, 2 structure and 3 top. A
    // mismatch would make core_ take a command for one from another pane.
    content_->SetCommandHandler([this](const std::string& address) { return core_.Navigate(1, address); });
    structure_->SetCommandHandler([this](const std::string& address) { return core_.Navigate(2, address); });
    top_->SetCommandHandler([this](const std::string& address) { return core_.Navigate(3, address); });
    content_->SetPageHandler(hidePopup);
    structure_->SetPageHandler(hidePopup);
    top_->SetPageHandler(hidePopup);
    core_.SetPane(1, content_.get());
    core_.SetPane(2, structure_.get());
    core_.SetPane(3, top_.get());
    // The window has no title bar: the top pane's empty area stands in for it.
    MakePaneWindowHandle(*top_, [this] { Guarded("double click", [&] { ToggleMaximized(); }); });

    // The menu bar lies above the splitter. The splitter has the structure pane at its start and a
    // second, vertical split at its end, with the top pane over the content pane.
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(column), menuBar_);
    splitter_ = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_widget_set_vexpand(splitter_, TRUE);
    topPaned_ = gtk_paned_new(GTK_ORIENTATION_VERTICAL);
    gtk_paned_set_start_child(GTK_PANED(splitter_), structure_->Widget());
    gtk_paned_set_end_child(GTK_PANED(splitter_), topPaned_);
    gtk_paned_set_start_child(GTK_PANED(topPaned_), top_->Widget());
    gtk_paned_set_end_child(GTK_PANED(topPaned_), content_->Widget());
    // The structure pane cannot be dragged below its minimum width. With resizing off for it and
    // for the top pane, a larger window gives the new room to the content pane.
    gtk_paned_set_shrink_start_child(GTK_PANED(splitter_), FALSE);
    gtk_paned_set_resize_start_child(GTK_PANED(splitter_), FALSE);
    gtk_paned_set_resize_start_child(GTK_PANED(topPaned_), FALSE);
    const TOptions& o = store.options;
    // An option of -1 means not given: StructWidth -1 puts the divider at 280 pixels, while 200
    // puts it at 200. Zero counts as given.
    gtk_paned_set_position(GTK_PANED(splitter_), o.StructWidth != -1 ? o.StructWidth : 280);
    gtk_paned_set_position(GTK_PANED(topPaned_), o.TopHeight != -1 ? o.TopHeight : 89);
    gtk_paned_set_wide_handle(GTK_PANED(splitter_), TRUE);
    gtk_box_append(GTK_BOX(column), splitter_);
    gtk_window_set_child(GTK_WINDOW(window_), column);
    // The splitter's colour and width, when the options give them.
    std::string css;
    if (!o.VSplitterColor.empty()) {
        // The text takes 26 characters and the closing null for a six-digit colour, well within
        // the buffer. %06X keeps the leading zeros that CSS needs: the value 255 prints as 0000FF.
        char rule[96];
        std::snprintf(rule, sizeof rule, "background-color: #%06X;",
                      RgbOfColor(TPhonVar::ColorFromText(o.VSplitterColor, clBtnFace)));
        css += rule;
    }
    // -1 leaves the theme's width alone. Other values are held to at least one pixel, so 6 gives
    // 6px, and 0 gives 1px and still leaves something to grab.
    if (o.VSplitterSize != -1) css += "min-width: " + std::to_string(std::max(1, o.VSplitterSize)) + "px;";
    if (!css.empty()) {
        std::string rule = "paned.qrv-splitter > separator { " + css + " }";
        GtkCssProvider* provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider, rule.c_str(), -1);
        // The provider applies to the whole display, so the rule names a class that only this
        // splitter carries. The inner split between the top and content panes keeps the theme's
        // look.
        gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider),
                                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(provider);
        gtk_widget_add_css_class(splitter_, "qrv-splitter");
    }
}

// The registered course fonts for the pages as well: one @font-face rule
// a font file, under the family name the file gives.
std::string TForm1::FontFaceRules() const {
    std::string css;
    for (const std::string& path : fonts_) {
        int count = 0;
        // Index 0 asks for the first face in the file, and below only its first family name is
        // taken. A file that fontconfig cannot read gives no pattern and is left out without a
        // message.
        FcPattern* pattern =
            FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), 0, nullptr, &count);
        if (!pattern) continue;
        FcChar8* family = nullptr;
        // The family text belongs to the pattern, so it has to be copied into css before
        // FcPatternDestroy.
        if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) == FcResultMatch && family)
            css += "@font-face { font-family: " + JsStringLiteral(reinterpret_cast<const char*>(family)) +
                   "; src: url(" + JsStringLiteral(FileUri(path)) + "); }\n";
        FcPatternDestroy(pattern);
    }
    return css;
}

void TForm1::RegisterFonts(bool add) {
    if (!add) {
        // Application fonts go with the process; nothing else holds them.
        fonts_.clear();
        return;
    }
    const TOptions& o = PhonVar().options;
    if (!o.LoadFonts) return;
    // The desktop's font resolution, in 1/1024 dots per inch (-1: the default 96).
    int xftDpi = -1;
    if (GtkSettings* settings = gtk_settings_get_default())
        g_object_get(settings, "gtk-xft-dpi", &xftDpi, nullptr);
    // A setting of 98304 gives 98304 / 1024 = 96 and picks FontFile96; 147456 gives 144 and picks
    // FontFile120. Exactly 100 still counts as the smaller one.
    const double dpi = xftDpi > 0 ? xftDpi / 1024.0 : 96.0;
    const std::string& screenFont = dpi > 100 ? o.FontFile120 : o.FontFile96;
    // An empty name or a missing file is passed over in silence. Only files that fontconfig
    // accepted enter fonts_, so FontFaceRules never offers the pages a font that failed here.
    for (const std::string& name : {screenFont, o.FontFileWork}) {
        if (name.empty()) continue;
        std::string path = PhonVar().FontPath(name);
        if (FileExists(path) &&
            FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str())))
            fonts_.push_back(path);
    }
}

// Returns false when a required file is missing, when the structure file does not load or when the
// top page is not found, and each time the user has already seen a message. The numbers in the
// comments are not the running order: the top page is looked up under 14 before the steps 11 to
// 13.
bool TForm1::Build() {
    TPhonVar& store = PhonVar();
    const TOptions& o = store.options;
    // 1, 2
    gtk_widget_set_visible(menuBar_, o.ShowMenu);
    store.TaskCount = 0;
    // 3: a window without its shared page files would be half-built: stop the start.
    bool complete = true;
    // Reports each missing file in a message of its own before giving up, so one start shows the
    // whole list.
    for (const std::string& path : RequiredCourseFiles(store)) {
        if (FileExists(path)) continue;
        ShowMessage(_("Not found required fie \"") + path + "\"");
        complete = false;
    }
    if (!complete) return false;
    // 4
    display_ = std::make_unique<TFormDisplay>(Window());
    display_->ShowIntro(o.LogoShowColor, o.ShowAVI, o.ShowSound);
    // 5, 6
    debugUnlocked_ = false;
    if (o.EraseStat) store.EraseStatFile();
    store.CleanStatTemporaries();
    // 7
    RegisterFonts(true);
    gtk_window_set_title(GTK_WINDOW(window_), TextInUtf8(o.TopTitle).c_str());
    // 8, 9
    if (!core_.LoadStructure()) {
        ShowWarning(std::string(_("Not found structure file!")) + "\n" +
                    TextInUtf8(store.ProgramPath(o.StructFile)));
        return false;
    }
    // 10
    core_.OpenSoundBase(o.LangDef);
    // The quotes are part of the stored text: a LangDef of en becomes 'en', while an empty one
    // stays empty and gets no pair of quotes.
    store.LangArgument = o.LangDef.empty() ? std::string() : "'" + o.LangDef + "'";
    // 14 comes first: a start that ends leaves no state folder behind.
    PageFile topPage = FindPageFile(store, o.TopFile, PaneKind::Top);
    if (!topPage.found) {
        ShowMessage("Невозможно открыть файл " + topPage.path);
        return false;
    }
    // The pages are served from the learner's folder too: it must be there.
    store.ClaimStateFolder(true);
    // 11, 12
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    BuildLayout();
    // 13: the exercises, in the dispatcher's order (the others come with their parts)
    dict_ = std::make_unique<TPhonDict>(store, *content_, &popup_->Pane(), core_.SoundsForExercises());
    // core_ gets a plain pointer here and in the calls below; the form stays the owner.
    core_.AddExercise(dict_.get(), true);
    audi_ = std::make_unique<TPhonAudi>(store, *content_, &popup_->Pane(), core_.SoundsForExercises());
    core_.AddExercise(audi_.get(), true);
    ex1_ = std::make_unique<TPhonEx1>(store, *content_, &popup_->Pane());
    core_.AddExercise(ex1_.get(), false);
    audi1_ = std::make_unique<TPhonAudi_1>(store, *content_, &popup_->Pane(), core_.SoundsForExercises());
    core_.AddExercise(audi1_.get(), true);
    // The callback runs long after Build has returned, so it takes the size and data as arguments
    // and reaches the view and drillPicture_ through the form.
    drill_ = std::make_unique<TDrill>(
        store, *content_, core_.SoundsForExercises(),
        [this](const HearingAndSaying& data, int width, int height) {
            return view_->SaveForScript(
                DrawDrillProgress(LayoutDrillProgress(data, width, height), TPhonView::ChartFont()),
                drillPicture_, "qrv_drill");
        });
    core_.AddExercise(drill_.get(), true);
    // Capturing store by reference holds after Build returns, because it refers to the shared
    // PhonVar() object and not to a local one.
    core_.CountRightResults = [&store] { return CountTextExerciseResults(store).right; };
    // The view fills the mark pages through the pop-up window's scripts.
    core_.SetPopupPane(&popup_->Pane());
    // 14
    top_->LoadFile(topPage.path);

    g_signal_connect(window_, "map", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* form = static_cast<TForm1*>(self);
                         // A second map without an unmap must not start another timer: its number
                         // would replace the first, which could then no longer be removed.
                         if (form->pageTimer_) return;
                         form->pageTimer_ = g_timeout_add(
                             100,
                             [](gpointer data) -> gboolean {
                                 Guarded("page timer", [&] { static_cast<TForm1*>(data)->core_.Tick(); });
                                 return G_SOURCE_CONTINUE;
                             },
                             self);
                     }),
                     this);
    g_signal_connect(window_, "unmap", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* form = static_cast<TForm1*>(self);
                         // Sound and automatic play are stopped along with the ticks, so nothing
                         // plays on from a hidden window. Setting the number to 0 afterwards lets
                         // the next map start a new timer.
                         Guarded("hide", [&] {
                             form->core_.StopAutoPlay();
                             form->core_.StopSound();
                         });
                         if (form->pageTimer_) g_source_remove(form->pageTimer_);
                         form->pageTimer_ = 0;
                     }),
                     this);
    // The surface's layout reports every size the window takes: a drag, a
    // maximise, a restore, full screen. The pages hear of each new size once.
    g_signal_connect(window_, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                         // The surface exists only once the window is realized, so its layout
                         // signal cannot be connected directly in Build.
                         GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
                         g_signal_connect(surface, "layout",
                                          G_CALLBACK(+[](GdkSurface*, int width, int height, gpointer data) {
                                              static_cast<TForm1*>(data)->SurfaceLaidOut(width, height);
                                          }),
                                          self);
                     }),
                     this);
    return true;
}

// A negative laidOutWidth_ means that no size has been seen yet. With layouts of 800 x 600, 800 x
// 600 and 1024 x 768, the first is only stored, the second is dropped as unchanged and the third
// calls OnResize.
void TForm1::SurfaceLaidOut(int width, int height) {
    const bool first = laidOutWidth_ < 0;
    if (width == laidOutWidth_ && height == laidOutHeight_) return;
    laidOutWidth_ = width;
    laidOutHeight_ = height;
    if (first) return;  // the window's first size is no resize
    Guarded("resize", [&] { core_.OnResize(); });
}

void TForm1::Minimize() {
    gtk_window_minimize(GTK_WINDOW(window_));
}

// The window stays as it started, without a title bar: restored, a frame of
// the window manager's would add its buttons to the top page's own.
void TForm1::ToggleMaximized() {
    if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
        gtk_window_unmaximize(GTK_WINDOW(window_));
        return;
    }
    gtk_window_maximize(GTK_WINDOW(window_));
}

void TForm1::CloseWindow() {
    gtk_window_close(GTK_WINDOW(window_));
}

// The position is ignored, as the compositor places the window. Before BuildLayout there is no
// pop-up and the call does nothing. A width or height of zero or less keeps the size the pop-up
// had.
void TForm1::ShowPopup(const std::string& file, const std::string& caption, int, int, int width, int height) {
    if (popup_) popup_->ShowPage(file, caption, width, height);
}

void TForm1::HidePopup() {
    if (popup_) popup_->Hide();
}

bool TForm1::PopupShowing() const {
    return popup_ && popup_->Showing();
}

void TForm1::StartExamTimer() {
    // A repeated start leaves the running timer and its rhythm as they are.
    if (examTimer_) return;
    // A millisecond timer: the seconds timer of GLib is aligned to whole
    // seconds of the clock, so its first tick would come 1 to 2 s late.
    examTimer_ = g_timeout_add(
        1000,
        [](gpointer self) -> gboolean {
            Guarded("examination timer", [&] { static_cast<TForm1*>(self)->core_.ExamTick(); });
            return G_SOURCE_CONTINUE;
        },
        this);
}

void TForm1::StopExamTimer() {
    if (examTimer_) g_source_remove(examTimer_);
    // The zero is what allows a later start, and it keeps a second stop from removing a source
    // that is gone. If a tick itself stops the timer, GLib ignores the G_SOURCE_CONTINUE it
    // returns.
    examTimer_ = 0;
}

// The mixer named in the settings ("Audio" Mixer), pavucontrol by default;
// when it is not installed nothing happens.
void TForm1::StartVolumeControl() {
    // The whole text is taken as one program name, so a setting with arguments after the name
    // would not be found.
    std::string mixer = SettingsStore::User().ReadText("Audio", "Mixer", "pavucontrol");
    char* path = g_find_program_in_path(mixer.c_str());
    if (!path) return;
    char* argv[] = {path, nullptr};
    // The program starts in the course program's folder and is not waited for. No error is
    // collected, so a failed start goes unreported. The arguments are no longer needed once the
    // call returns, and path can be freed.
    g_spawn_async(PhonVar().ProgramPath("").c_str(), argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                  nullptr, nullptr);
    g_free(path);
}

// The password is asked for until it is once accepted; debugUnlocked_ then spares the question for
// the life of this form. Cancelling either box ends the call without running a command.
void TForm1::ShowDebugWindow() {
    if (!debugUnlocked_) {
        std::string hash = SettingsStore::User().ReadText(DebugSection(), kDebugPasswordKey, "");
        std::optional<std::string> typed = Boxes().Input({"Проверка пароля", "Введите пароль", true});
        if (!typed || !VerifyPassword(hash, *typed)) return;
        debugUnlocked_ = true;
    }
    std::optional<std::string> command = Boxes().Input({"Проверка команд", "Введите команду", false});
    if (command) core_.ExecuteCommand(0, *command);
}

void TForm1::ShowMarkWindow() {
    if (!PhonVar().options.UseMark) return;
    const ValuationReport* report = view_->ShowMarkWindow(window_);
    // Without a report the valuation window is neither made nor changed. With one, the window is
    // made on first need and used again for later reports.
    if (!report) return;
    if (!valuationWindow_) valuationWindow_ = std::make_unique<TValuationWindow>(Window());
    valuationWindow_->Show(*report);
}

void TForm1::TestValuation() {
    view_->TestValuation();
}

void TForm1::ToggleMenuBar() {
    gtk_widget_set_visible(menuBar_, !gtk_widget_get_visible(menuBar_));
}

// Gives nullptr for an unknown name and for a pane not built yet. The pane functions below rely on
// this and treat both cases alike.
WebKitPane* TForm1::PaneByName(const std::string& name) const {
    if (name == "content") return content_.get();
    if (name == "structure") return structure_.get();
    if (name == "top") return top_.get();
    if (name == "popup") return popup_ ? &popup_->Pane() : nullptr;
    return nullptr;
}

GtkWidget* TForm1::DisplayControl(const std::string& name) {
    return display_ ? display_->Control(name) : nullptr;
}

bool TForm1::HasPane(const std::string& pane) const {
    return PaneByName(pane) != nullptr;
}
bool TForm1::DocumentLoaded(const std::string& pane) const {
    WebKitPane* p = PaneByName(pane);
    // A pane that has never loaded anything is not loading either, so at least one finished load
    // is required too.
    return p && !p->IsLoading() && p->LoadsFinished() > 0;
}
bool TForm1::IsLoading(const std::string& pane) const {
    WebKitPane* p = PaneByName(pane);
    return p && p->IsLoading();
}

void TForm1::Navigate(const std::string& pane, const std::string& address) {
    // Setting the location from inside the page sends the address the way a page's own link would
    // go, so commands pass through the pane's handler. A missing pane is ignored without an error,
    // unlike in Evaluate.
    if (WebKitPane* p = PaneByName(pane)) p->RunScript("location.href=" + JsStringLiteral(address) + ";");
}

// An empty result means failure, with the reason in error: either there is no such pane or the
// script failed. On success error is left untouched, so callers should test the result and not the
// text.
std::optional<std::string> TForm1::Evaluate(const std::string& pane, const std::string& script,
                                            std::string& error) {
    WebKitPane* p = PaneByName(pane);
    if (!p) {
        error = "no " + pane + " pane";
        return std::nullopt;
    }
    // What a command queued before this line does comes first.
    p->RunQueuedCommands();
    std::optional<std::string> value = p->Evaluate(script);
    if (!value) error = "the script failed in the " + pane + " pane (" + p->LastError() + "): " + script;
    return value;
}

GtkWidget* TForm1::PaneWidget(const std::string& pane) const {
    WebKitPane* p = PaneByName(pane);
    return p ? p->Widget() : nullptr;
}

bool TForm1::SnapshotPane(const std::string& pane, const std::string& file, std::string& error) {
    WebKitPane* p = PaneByName(pane);
    if (!p) {
        error = "no " + pane + " pane";
        return false;
    }
    return p->Snapshot(file, error);
}

}  // namespace qrv
