// Whole-file writes that a crash cannot leave half done.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace qrv {

// Writes contents to a temporary file in the same folder, syncs it, renames
// it over path and syncs the folder. On failure the old file is untouched and
// the error says why. A symlink is followed (the link stays a link); the
// file's owner and mode are kept.
std::error_code WriteFileAtomically(const std::string& path, std::string_view contents);

// Removes the temporary files that a write of path left when the process
// was killed in the middle. Only safe where no write of path can be running.
void RemoveStaleTemporaries(const std::string& path);

// Reads the whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& contents);
// As above; error says why (a folder, no access, ...).
bool ReadWholeFile(const std::string& path, std::string& contents, std::error_code& error);

}  // namespace qrv
