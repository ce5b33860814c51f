/*
 * Checks log-ins and registrations against a user list, doing the slow hashing on a worker thread
 * and taking up the results on the main loop. The versions of LogIn and Register with a callback
 * make the cheap checks first, raise waiting_ and post the job; Answer then lowers waiting_ and
 * runs the rest, such as FinishLogIn. The versions without a callback go through the same checks
 * on the calling thread. The hashing of older entries runs on a second worker with its own copy of
 * the list, so it does not hold up a log-in.
 */
#include "shell/log_in.h"

#include "platform/atomic_file.h"
#include "platform/code_page.h"
#include "platform/confined_folders.h"
#include "platform/event_guard.h"
#include "platform/message_box.h"
#include "platform/password.h"
#include "platform/paths.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"

#include <glib.h>

#include <stdexcept>

namespace qrv {

TLogInCore::TLogInCore(TPhonVar& store, const CodePage& codePage)
    : store_(store), codePage_(codePage), users_(codePage) {}

// An answer already queued on the main loop holds its own reference to this flag, so it finds
// false there and returns without touching the destroyed core.
TLogInCore::~TLogInCore() {
    *alive_ = false;
}

void TLogInCore::LoadUsers(const std::string& path) {
    users_.Load(path);
}

void TLogInCore::Answer(std::function<void()> then) {
    // The flag is captured beside this, because a late answer must be able to test it without
    // reading a member of an object that may be gone.
    OnMainLoop([this, alive = alive_, then = std::move(then)] {
        if (!*alive) return;
        // Counted down before the callback runs, so a callback that asks Busy or starts another
        // job no longer finds this one counted.
        --waiting_;
        then();
    });
}

void TLogInCore::ReportFailure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        ReportError("FormLogIn", error.what());
    } catch (...) {
        ReportError("FormLogIn", "unknown exception");
    }
}

// The sign is tested before the cast, since -1 as a size_t would be a huge number. With three
// users, 0 to 2 pass.
bool TLogInCore::Chosen(int chosen) {
    if (chosen >= 0 && static_cast<size_t>(chosen) < users_.Count()) return true;
    ShowMessage(store_.options.LabelChooseUser);
    return false;
}

void TLogInCore::LogIn(int chosen, const std::string& password, std::function<void(bool)> done) {
    if (!Chosen(chosen)) return done(false);
    ++waiting_;
    // The entry is copied into the job here, on the calling thread, so the check itself does not
    // read users_.
    worker_.Post([this, entry = users_.Entry(static_cast<size_t>(chosen)), chosen, password,
                  done = std::move(done)](std::stop_token) {
        const bool matches = TUserList::EntryMatches(entry, password, codePage_);
        Answer([this, chosen, matches, password, done] {
            bool loggedIn = false;
            try {
                loggedIn = FinishLogIn(chosen, matches, password);
            } catch (...) {
                // A failure in the last steps is reported and done still gets its false, so the
                // caller is not left without an answer.
                ReportFailure(std::current_exception());
            }
            done(loggedIn);
        });
    });
}

bool TLogInCore::FinishLogIn(int chosen, bool matches, const std::string& password) {
    const TOptions& o = store_.options;
    if (!matches) {
        ShowMessage(o.LabelWrongPassword);
        return false;
    }
    const std::string name = users_.Name(static_cast<size_t>(chosen));
    // Shared is true to get the path right under TempDir: without it, the name of a user already
    // logged in would be put in front.
    const std::string folder = store_.UserPath(name, true);
    if (std::error_code error = MakePrivateFolder(folder))
        throw std::runtime_error("Unable to create " + folder + ": " + error.message());
    // Everything of his goes in there: never into a folder it links to.
    if (ReachesOutside(folder))
        throw std::runtime_error("Unable to create " + folder + ": " + LeadsOutOfItsFolder().message());
    // Set after the folder has passed its checks, so a failure above leaves the former user in
    // place. From here on UserPath leads into this user's folder when UseLogIn is on.
    store_.CurrentUser = name;
    if (o.EraseStat) store_.EraseStatFile();
    // Entries of an earlier version can be read back: hash them now that
    // somebody has proved he may use the list.
    if (users_.NeedsHashing(static_cast<size_t>(chosen)) || users_.HasOldEntries()) Upgrade(name, password);
    MayClose = true;
    return true;
}

// On a copy of the list of its own: the dialog keeps using its list (its
// next save takes in the hashes from the file).
void TLogInCore::Upgrade(const std::string& name, const std::string& password) {
    // The copy is taken before the job is posted. It is held by pointer because the captures of
    // the job are const, while the upgrade changes the list.
    upgrader_.Post([list = std::make_shared<TUserList>(users_), name, password](std::stop_token stop) {
        try {
            list->Upgrade(stop, name, password);
        } catch (const std::exception& error) {
            // The text is copied because the exception no longer exists when the main loop gets to
            // the message.
            OnMainLoop([message = std::string(error.what())] { Console().Log(message, clRed); });
        }
    });
}

// False, with the message shown, for a name that may not be registered.
bool TLogInCore::ShowNameCheck(NameCheck check) {
    const TOptions& o = store_.options;
    switch (check) {
        case NameCheck::Empty: ShowMessage(o.LabelUNR1S); return false;
        case NameCheck::TooLong: ShowMessage(o.LabelUNL100S); return false;
        case NameCheck::BadCharacter: ShowMessage(o.LabelUNOSS); return false;
        case NameCheck::Exists: ShowMessage(o.LabelUserExists); return false;
        case NameCheck::Ok: break;
    }
    return true;
}

bool TLogInCore::MayRegister(const std::string& name, const std::string& password,
                             const std::string& confirmation) {
    if (!ShowNameCheck(CheckNewUserName(name, users_.Names(), codePage_))) return false;
    if (password != confirmation) {
        ShowMessage(store_.options.LabelRePassNotMatch);
        return false;
    }
    return true;
}

// Checked again against the file itself: another copy of the program may
// have taken the name since the list was read.
int TLogInCore::AddToFile(const std::string& name, const std::string& password, NameCheck& check) {
    // Hashed ahead of Change, so the slow part is over before the list is opened for the change.
    const std::string entry = HashPassword(password);
    int index = -1;
    users_.Change([&](TUserList& list) {
        check = CheckNewUserName(name, list.Names(), codePage_);
        if (check != NameCheck::Ok) return false;
        // Reached after the second name check; a refused name leaves index at -1, with the reason
        // in check.
        index = static_cast<int>(list.Add(name, entry));
        return true;
    });
    return index;
}

void TLogInCore::Register(const std::string& name, const std::string& password,
                          const std::string& confirmation, std::function<void(int)> done) {
    if (!MayRegister(name, password, confirmation)) return done(-1);
    ++waiting_;
    worker_.Post([this, name, password, done = std::move(done)](std::stop_token) {
        int index = -1;
        NameCheck check = NameCheck::Ok;
        std::exception_ptr failure;
        try {
            index = AddToFile(name, password, check);
        } catch (...) {
            failure = std::current_exception();
        }
        Answer([this, index, check, failure, done] {
            // A name refused by the second check is told first, with its own message; check stays
            // Ok when the failure came from elsewhere.
            if (!ShowNameCheck(check)) return done(-1);
            if (failure) {
                ReportFailure(failure);
                return done(-1);
            }
            if (users_.HasOldEntries()) Upgrade();
            done(index);
        });
    });
}

bool TLogInCore::LogIn(int chosen, const std::string& password) {
    if (!Chosen(chosen)) return false;
    return FinishLogIn(
        chosen, TUserList::EntryMatches(users_.Entry(static_cast<size_t>(chosen)), password, codePage_),
        password);
}

int TLogInCore::Register(const std::string& name, const std::string& password,
                         const std::string& confirmation) {
    if (!MayRegister(name, password, confirmation)) return -1;
    NameCheck check = NameCheck::Ok;
    const int index = AddToFile(name, password, check);
    if (!ShowNameCheck(check)) return -1;
    if (users_.HasOldEntries()) Upgrade();
    return index;
}

// TRUE makes each turn block until an event is there, so the wait uses no processor time. It must
// run on the main loop's thread, as the answers that lower waiting_ are dispatched by these turns.
void TLogInCore::Settle() {
    while (waiting_ > 0) g_main_context_iteration(nullptr, TRUE);
}

void TLogInCore::FinishUpgrade() {
    upgrader_.Drain();
}

}  // namespace qrv
