// Whole-file writes that a crash cannot leave half done.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace qrv {

enum class AtomicSync {
    Synced,   // on disk before the rename: a crash keeps the old file or the new one
    Unsynced  // complete before the rename, left to the system to write out (sound files, working files)
};

// A file written under a temporary name in the folder of its path and moved
// over the path by Commit, so that a reader never sees it half written and
// a failed write keeps the old file. An output that is abandoned, or
// destroyed before Commit, leaves no trace. As with WriteFileAtomically a
// symlink is followed and the replaced file's owner and mode are kept; a
// path that names something other than a regular file (a terminal, a pipe)
// is written in place, and a folder is refused.
class AtomicOutput {
public:
    explicit AtomicOutput(const std::string& path, AtomicSync sync = AtomicSync::Synced);
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // The descriptor to write (positioned at 0; the temporary file is also
    // readable); -1 when it could not be made, with Error() saying why.
    int Fd() const { return fd_; }
    std::error_code Error() const { return error_; }
    // Closes and renames over the path (Synced: syncs the file before and
    // the folder after).
    std::error_code Commit();
    // Closes and removes the temporary file.
    void Abandon();

private:
    std::string path_;
    std::string temporary_;  // empty when writing in place
    AtomicSync sync_;
    int fd_ = -1;
    std::error_code error_;
};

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
