#include "shell/log_in.h"

#include "platform/atomic_file.h"
#include "platform/code_page.h"
#include "platform/confined_folders.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"

#include <stdexcept>

namespace qrv {

TLogInCore::TLogInCore(TPhonVar& store, const CodePage& codePage)
    : store_(store), codePage_(codePage), users_(codePage) {}

void TLogInCore::LoadUsers(const std::string& path) {
    users_.Load(path);
}

bool TLogInCore::LogIn(int chosen, const std::string& password) {
    const TOptions& o = store_.options;
    if (chosen < 0 || static_cast<size_t>(chosen) >= users_.Count()) {
        ShowMessage(o.LabelChooseUser);
        return false;
    }
    if (!users_.PasswordMatches(static_cast<size_t>(chosen), password)) {
        ShowMessage(o.LabelWrongPassword);
        return false;
    }
    const std::string& name = users_.Name(static_cast<size_t>(chosen));
    const std::string folder = store_.UserPath(name, true);
    if (std::error_code error = MakePrivateFolder(folder))
        throw std::runtime_error("Unable to create " + folder + ": " + error.message());
    // Everything of his goes in there: never into a folder it links to.
    if (ReachesOutside(folder))
        throw std::runtime_error("Unable to create " + folder + ": " + LeadsOutOfItsFolder().message());
    store_.CurrentUser = name;
    if (o.EraseStat) store_.EraseStatFile();
    // Entries of an earlier version can be read back: hash them now that
    // somebody has proved he may use the list.
    bool refreshed = users_.Refresh(static_cast<size_t>(chosen), password);
    if (refreshed || users_.HasOldEntries()) {
        try {
            users_.Save();
        } catch (const std::exception& error) {
            Console().Log(error.what(), clRed);
        }
    }
    MayClose = true;
    return true;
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

int TLogInCore::Register(const std::string& name, const std::string& password,
                         const std::string& confirmation) {
    const TOptions& o = store_.options;
    if (!ShowNameCheck(CheckNewUserName(name, users_.Names(), codePage_))) return -1;
    if (password != confirmation) {
        ShowMessage(o.LabelRePassNotMatch);
        return -1;
    }
    // Checked again against the file itself: another copy of the program
    // may have taken the name since the list was read.
    int index = -1;
    NameCheck check = NameCheck::Ok;
    users_.Change([&](TUserList& list) {
        check = CheckNewUserName(name, list.Names(), codePage_);
        if (check != NameCheck::Ok) return false;
        index = static_cast<int>(list.Add(name, password));
        return true;
    });
    if (!ShowNameCheck(check)) return -1;
    return index;
}

}  // namespace qrv
