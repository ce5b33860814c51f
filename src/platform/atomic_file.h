// Whole-file writes that a crash cannot leave half done.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace qrv {

// Writes contents to a temporary file in the same folder, syncs it, renames
// it over path and syncs the folder. On failure the old file is untouched and
// the error says why.
// Unsynced skips the syncs, for working files that need not survive a crash
// but must never be seen half written.
enum class Durability { Synced, Unsynced };
std::error_code WriteFileAtomically(const std::string& path, std::string_view contents,
                                    Durability durability = Durability::Synced);

// Reads the whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& contents);

}  // namespace qrv
