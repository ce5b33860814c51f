// Whole-file writes that a crash cannot leave half done.
#pragma once

#include "platform/bounded_file.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

namespace qrv {

enum class AtomicSync {
    Synced,   // on disk before the rename: a crash keeps the old file or the new one
    Unsynced  // complete before the rename, left to the system to write out (sound files, working files)
};

enum class FileMode {
    Ordinary,  // the replaced file's owner and mode, 0644 for a new one
    Private    // 0600, whatever the replaced file had (the user list)
};

// A file written without a name in the folder of its path (O_TMPFILE) and
// put in the path's place by Commit, so that a reader never sees it half
// written, a failed write keeps the old file and a killed process leaves
// nothing behind. Where the file system has no unnamed files, the
// temporary file is named ".NAME.qrv-XXXXXX" (RemoveStaleTemporaries knows
// the pattern). A symlink is followed (the link stays a link), except out
// of a confined folder (confined_folders.h), where the link itself is
// replaced. A path that names something other than a regular file (a
// terminal, a pipe) is written in place outside confined folders and
// replaced inside them; a folder is refused.
class AtomicOutput {
public:
    explicit AtomicOutput(const std::string& path, AtomicSync sync = AtomicSync::Synced,
                          FileMode mode = FileMode::Ordinary);
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // The descriptor to write (positioned at 0; the temporary file is also
    // readable); -1 when it could not be made, with Error() saying why.
    int Fd() const { return fd_; }
    std::error_code Error() const { return error_; }
    // Closes and puts the file in place (Synced: syncs the file before and
    // the folder after).
    std::error_code Commit();
    // Closes and removes the temporary file.
    void Abandon();

private:
    std::error_code Place();

    std::string name_;       // the file's name in its folder
    std::string temporary_;  // a named temporary file, when the file system has no unnamed ones
    int folder_ = -1;        // the folder it goes in
    bool inPlace_ = false;   // a terminal or a pipe
    AtomicSync sync_;
    FileMode mode_;
    int fd_ = -1;
    std::error_code error_;
};

// Writes contents to an unnamed file in the same folder, syncs it, puts it
// in place of path and syncs the folder. On failure the old file is
// untouched and the error says why. Links as for AtomicOutput.
std::error_code WriteFileAtomically(const std::string& path, std::string_view contents,
                                    FileMode mode = FileMode::Ordinary);

// Copies the file from (read as a file of its kind, bounded_file.h) into to
// as WriteFileAtomically writes it (links as there); Unsynced by default,
// for working copies.
std::error_code CopyFileAtomically(const std::string& from, FileKind kind, const std::string& to,
                                   AtomicSync sync = AtomicSync::Unsynced);

// Removes the file at path; a link is removed, not its target, and in a
// confined folder nothing is removed through a folder that leads out.
std::error_code RemoveFile(const std::string& path);

// Removes the temporary files that a write of path left when the process
// was killed in the middle (only the program's own names, beside where the
// write of path lands). Only safe where no write of path can be running.
void RemoveStaleTemporaries(const std::string& path);

// The error of a write or removal that would have gone through a folder
// link out of its confined folder.
std::error_code LeadsOutOfItsFolder();

namespace detail {
// For tests: write as on a file system without unnamed files.
void UseNamedTemporariesOnly(bool named);
}  // namespace detail

}  // namespace qrv
