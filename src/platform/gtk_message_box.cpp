/*
 * Each call builds a modal GTK dialog, waits for its response and turns that into the program's
 * own result. Show and Input follow one pattern: an Answer on the stack goes to the response
 * signal, OnResponse fills it and quits the nested loop, and only then is the dialog destroyed.
 * The loop runs on the default main context, so timers and other events are still dispatched, and
 * other code of the program can run before the call returns.
 */
#include "platform/gtk_message_box.h"

#include "platform/code_page.h"

namespace qrv {

namespace {

// Lives on the stack of the waiting call, so the handler must not outlast it. GTK_RESPONSE_NONE
// matches no case in ResultOf and so counts as a closed box.
struct Answer {
    GMainLoop* loop;
    int response = GTK_RESPONSE_NONE;
};

GtkMessageType TypeOf(BoxKind kind) {
    switch (kind) {
        case BoxKind::Plain: return GTK_MESSAGE_OTHER;
        case BoxKind::Information: return GTK_MESSAGE_INFO;
        case BoxKind::Warning: return GTK_MESSAGE_WARNING;
        case BoxKind::Error: return GTK_MESSAGE_ERROR;
        case BoxKind::Question: return GTK_MESSAGE_QUESTION;
    }
    return GTK_MESSAGE_OTHER;
}

GtkButtonsType ButtonsOf(BoxButtons buttons) {
    switch (buttons) {
        case BoxButtons::Ok: return GTK_BUTTONS_OK;
        case BoxButtons::OkCancel: return GTK_BUTTONS_OK_CANCEL;
        // Both kinds show the same buttons; Show sets the default to No for the second.
        case BoxButtons::YesNo:
        case BoxButtons::YesNoDefaultNo: return GTK_BUTTONS_YES_NO;
    }
    return GTK_BUTTONS_OK;
}

BoxResult ResultOf(int response, BoxButtons buttons) {
    switch (response) {
        case GTK_RESPONSE_OK: return BoxResult::Ok;
        case GTK_RESPONSE_YES: return BoxResult::Yes;
        case GTK_RESPONSE_NO: return BoxResult::No;
        case GTK_RESPONSE_CANCEL: return BoxResult::Cancel;
        default: break;
    }
    // Closed through the window frame: the safe answer.
    if (buttons == BoxButtons::YesNo || buttons == BoxButtons::YesNoDefaultNo) return BoxResult::No;
    // A box with only an OK button has no refusal to report, so closing it gives Ok, while closing
    // an OkCancel box gives Cancel.
    return buttons == BoxButtons::Ok ? BoxResult::Ok : BoxResult::Cancel;
}

void OnResponse(GtkDialog*, int response, gpointer data) {
    auto* answer = static_cast<Answer*>(data);
    answer->response = response;
    g_main_loop_quit(answer->loop);
}

}  // namespace

BoxResult GtkBoxes::Show(const MessageBoxRequest& request) {
    GtkWindow* parent = parent_ ? parent_() : nullptr;
    // The text goes through "%s" because the argument is a printf format: a message such as "50%
    // done" must not be read as one.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, TypeOf(request.kind),
                                               ButtonsOf(request.buttons), "%s", TextInUtf8(request.text).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), TextInUtf8(request.caption).c_str());
    if (request.buttons == BoxButtons::YesNoDefaultNo)
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
    Answer answer{g_main_loop_new(nullptr, FALSE)};
    gulong handler = g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), &answer);
    gtk_window_present(GTK_WINDOW(dialog));
    g_main_loop_run(answer.loop);
    // Disconnected before the dialog goes, so that nothing sent during its destruction reaches the
    // answer or the finished loop.
    g_signal_handler_disconnect(dialog, handler);
    gtk_window_destroy(GTK_WINDOW(dialog));
    g_main_loop_unref(answer.loop);
    return ResultOf(answer.response, request.buttons);
}

std::optional<std::string> GtkBoxes::Input(const InputRequest& request) {
    GtkWindow* parent = parent_ ? parent_() : nullptr;
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_OK_CANCEL, "%s", TextInUtf8(request.prompt).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), TextInUtf8(request.caption).c_str());
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(entry), !request.secret);
    // Enter in the entry triggers the default response, which the next line makes OK; one without
    // the other would not submit the text.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_box_append(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), entry);
    Answer answer{g_main_loop_new(nullptr, FALSE)};
    gulong handler = g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), &answer);
    gtk_window_present(GTK_WINDOW(dialog));
    g_main_loop_run(answer.loop);
    std::optional<std::string> text;
    // Copied while the entry still exists, since it is destroyed with the dialog. OK on an empty
    // entry gives an empty string; Cancel or closing gives nullopt.
    if (answer.response == GTK_RESPONSE_OK) text = gtk_editable_get_text(GTK_EDITABLE(entry));
    g_signal_handler_disconnect(dialog, handler);
    gtk_window_destroy(GTK_WINDOW(dialog));
    g_main_loop_unref(answer.loop);
    return text;
}

}  // namespace qrv
