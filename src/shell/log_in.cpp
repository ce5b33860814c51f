#include "shell/log_in.h"

#include "platform/code_page.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"

#include <cstdio>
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
    if (std::error_code error = MakeFolders(folder))
        throw std::runtime_error("Unable to create " + folder + ": " + error.message());
    store_.CurrentUser = name;
    if (o.EraseStat) {
        const std::string stat = store_.UserPath(o.StatFile, false);
        if (FileExists(stat)) std::remove(stat.c_str());
    }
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

int TLogInCore::Register(const std::string& name, const std::string& password,
                         const std::string& confirmation) {
    const TOptions& o = store_.options;
    switch (CheckNewUserName(name, users_.Names(), codePage_)) {
        case NameCheck::Empty: ShowMessage(o.LabelUNR1S); return -1;
        case NameCheck::TooLong: ShowMessage(o.LabelUNL100S); return -1;
        case NameCheck::BadCharacter: ShowMessage(o.LabelUNOSS); return -1;
        case NameCheck::Exists: ShowMessage(o.LabelUserExists); return -1;
        case NameCheck::Ok: break;
    }
    if (password != confirmation) {
        ShowMessage(o.LabelRePassNotMatch);
        return -1;
    }
    int index = static_cast<int>(users_.Add(name, password));
    users_.Save();
    return index;
}

}  // namespace qrv
