/*
 * Treats the addresses the pop-up page navigates to as commands. Navigate tries them one after the
 * other; the first match acts and returns true, and an address nobody claims returns false. Sound
 * and closing go to the frame, marks, statistics and history to the host, and replies come back to
 * the page as scripts through RunPageScript.
 */
#include "course/popup_page.h"

#include "audio/io_error.h"
#include "course/about_text.h"
#include "course/command_protocol.h"
#include "platform/atomic_file.h"
#include "platform/js_string.h"
#include "platform/page_pane.h"
#include "platform/paths.h"
#include "shell/colors.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"

namespace qrv {

TPopupPage::TPopupPage(TPhonVar& store, PagePane& pane, PopupFrame& frame, PopupHost& host)
    : store_(store), pane_(pane), frame_(frame), host_(host) {}

bool TPopupPage::Navigate(const std::string& address) {
    if (PlainCommand(address, "#_close")) {
        frame_.CloseWindow();
        return true;
    }
    // "#LoadMark" is a prefix of "#LoadMarkCommon".
    for (bool common : {true, false}) {
        if (!PlainCommand(address, common ? "#LoadMarkCommon" : "#LoadMark")) continue;
        frame_.CloseSoundDevice();
        host_.LoadMarks(common);
        return true;
    }
    if (PlainCommand(address, "#_loadAbout")) {
        LoadAbout();
        return true;
    }
    std::string argument;
    if (MatchCommand(address, "#_playsnd=", argument)) {
        // The sound is looked for beside the page that sent the command. The name is appended
        // without a separator, so the folder text has to end in one.
        PlayFile(TPhonVar::PageFolderFromAddress(address) + argument);
        return true;
    }
    for (const char* request :
         {"#_getstatEx1", "#_getstatAudiEx1", "#_getstatDict", "#_getstatPhAudi", "#_getstatPhon"}) {
        if (!MatchCommand(address, request)) continue;
        // The host's answer is ignored: the request counts as handled even when no exercise took
        // it, so the navigation is cancelled either way.
        host_.DispatchContent(address);
        return true;
    }
    // Asked only after the window's own commands, so the host sees just the addresses that none of
    // the tests above matched.
    if (host_.HistoryCommand(address)) return true;
    if (MatchCommand(address, "#_dosetlang")) {
        // Without a stored language, or with arguments ScriptArguments does not accept, no script
        // runs; the address is still claimed as a command.
        if (!store_.LangArgument.empty())
            if (auto arguments = ScriptArguments("#_dosetlang", store_.LangArgument))
                RunPageScript(TPhonVar::kSetLang, *arguments);
        return true;
    }
    return false;
}

void TPopupPage::LoadPage(const std::string& path) {
    pane_.LoadFile(path);
}

void TPopupPage::RunPageScript(const std::string& script, const std::string& arguments) {
    // A script that comes before the page has a document is dropped, not kept for later, so
    // callers have to wait for the page.
    if (!pane_.HasDocument()) return;
    pane_.RunScript(InsertScriptArgs(script, arguments));
}

void TPopupPage::PlayFile(const std::string& path) {
    if (FileExists(path)) frame_.PlaySoundFile(path);
}

// A missing file is an error of the command; a damaged one shows "no about
// text" rather than garbage.
void TPopupPage::LoadAbout() {
    const std::string path = store_.BlankPath("about.abt");
    std::string file, reason;
    std::error_code error;
    std::optional<std::string> text;
    // Three outcomes: a file that was read is decoded, one that is too large or not a regular file
    // leaves text empty with a reason, and any other failure throws before the page is touched.
    if (ReadBoundedFile(path, FileKind::AboutText, file, error))
        text = DecodeAboutText(file, &reason);
    else if (error == TooLargeFor(FileKind::AboutText) || error == NotARegularFile())
        reason = error.message() + ", not read";
    else
        throw EFileOpenError("Can not open file!\r" + path);
    if (!text) {
        // The reason goes to the log only; the page gets the fixed text.
        Console().Log("about text " + path + ": " + reason, clRed);
        RunPageScript(kLoadAbout, JsStringLiteral(kNoAboutText));
        return;
    }
    RunPageScript(kLoadAbout, JsStringLiteral(AboutPageText(*text)));
}

void TPopupPage::OnHidden() {
    frame_.CloseSoundDevice();
}

}  // namespace qrv
