// Arbitrary bytes as a user list: parse, read every entry back.
#include "platform/code_page.h"
#include "shell/user_list.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const qrv::CodePage codePage("WINDOWS-1251");
    qrv::ParsedUserList list = qrv::ParseUserList(data, size, codePage);
    for (const qrv::UserEntry& user : list.users) {
        if (!qrv::IsFolderSafeName(user.name)) __builtin_trap();
        if (!qrv::IsHashedEntry(user.password) && !qrv::DecodeRecord(user.password)) __builtin_trap();
    }
    return 0;
}
