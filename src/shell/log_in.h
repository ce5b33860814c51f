// What the log-in dialog does, without the toolkit: the checks of the two
// views, their messages (through the message-box service), the log-in
// itself and the user's folder. A password's hash takes tens of
// milliseconds, so hashing and checking one, and saving the list, run on a
// thread of the core's own; what they give back is taken up on the main
// loop. While the core is Busy, the list is that thread's.
#pragma once

#include "platform/background.h"
#include "shell/user_list.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace qrv {

class TPhonVar;

class TLogInCore {
public:
    TLogInCore(TPhonVar& store, const CodePage& codePage);
    // An upgrade under way stops, keeping what it has hashed.
    ~TLogInCore();
    TLogInCore(const TLogInCore&) = delete;
    TLogInCore& operator=(const TLogInCore&) = delete;

    // Reads the list at the path (the temporary folder's "Users.dat").
    void LoadUsers(const std::string& path);
    TUserList& Users() { return users_; }
    const TUserList& Users() const { return users_; }

    // The log-in button with the user chosen (-1: none). done follows on the
    // main loop: true when the user is logged in (CurrentUser is set, his
    // folder exists, MayClose is on); false after the message. Then the
    // entries of earlier versions are hashed, off the main loop.
    void LogIn(int chosen, const std::string& password, std::function<void(bool)> done);
    // The create button of the new-user view. done gets the index of the new
    // user, or -1 when a check failed (its message has been shown) or the
    // list could not be written (reported; the new user stays in the list).
    // Entries of earlier versions are then hashed, as after a log-in.
    void Register(const std::string& name, const std::string& password, const std::string& confirmation,
                  std::function<void(int)> done);
    // The same on the calling thread, the hash included (for what may wait);
    // these throw what the others report.
    bool LogIn(int chosen, const std::string& password);
    int Register(const std::string& name, const std::string& password, const std::string& confirmation);
    // The exit button.
    void Exit() { MayClose = true; }

    // A check or a save is under way: the dialog waits for it.
    bool Busy() const { return waiting_ > 0; }
    // Runs the main loop until nothing is under way.
    void Settle();
    // Waits for the hashing of earlier entries to end.
    void FinishUpgrade();

    bool MayClose = false;

private:
    bool ShowNameCheck(NameCheck check);
    bool Chosen(int chosen);
    bool FinishLogIn(int chosen, bool matches, const std::string& password);
    bool MayRegister(const std::string& name, const std::string& password, const std::string& confirmation);
    int AddToFile(const std::string& name, const std::string& password, NameCheck& check);
    // Hashes the entries of the earlier form off the main loop (and the
    // entry of the user named, when it wants it, from his password).
    void Upgrade(const std::string& name = {}, const std::string& password = {});
    // Runs then on the main loop, the answer to a job.
    void Answer(std::function<void()> then);
    void ReportFailure(std::exception_ptr failure);

    TPhonVar& store_;
    const CodePage& codePage_;
    TUserList users_;
    int waiting_ = 0;  // answers still to come
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Last, they go first, before what their jobs use: the dialog's checks
    // and saves, and the upgrade, which must not keep them waiting.
    BackgroundWorker upgrader_;
    BackgroundWorker worker_;
};

}  // namespace qrv
