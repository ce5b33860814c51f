// An exclusive lock on a folder for one read-change-write, so that two
// running copies of the program that share the folder lose no write.
#pragma once

#include <string>

namespace qrv {

class FolderLock {
public:
    // Waits for the lock; a folder that cannot be opened is not locked.
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

}  // namespace qrv
