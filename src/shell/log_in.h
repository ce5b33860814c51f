// What the log-in dialog does, without the toolkit: the checks of the two
// views, their messages (through the message-box service), the log-in
// itself and the user's folder.
#pragma once

#include "shell/user_list.h"

#include <string>

namespace qrv {

class TPhonVar;

class TLogInCore {
public:
    TLogInCore(TPhonVar& store, const CodePage& codePage);

    // Reads the list at the path (the temporary folder's "Users.dat").
    void LoadUsers(const std::string& path);
    TUserList& Users() { return users_; }
    const TUserList& Users() const { return users_; }

    // The log-in button with the user chosen (-1: none). True when the user
    // is logged in: CurrentUser is set, his folder exists, MayClose is on.
    bool LogIn(int chosen, const std::string& password);
    // The create button of the new-user view. The index of the new user, or
    // -1 when a check failed (its message has been shown). Throws when the
    // list cannot be written; the new user stays in the list then.
    int Register(const std::string& name, const std::string& password, const std::string& confirmation);
    // The exit button.
    void Exit() { MayClose = true; }

    bool MayClose = false;

private:
    bool ShowNameCheck(NameCheck check);
    TPhonVar& store_;
    const CodePage& codePage_;
    TUserList users_;
};

}  // namespace qrv
