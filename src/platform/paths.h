// File-system helpers on "/" paths.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace qrv {

// $variable, or $HOME/fallback when it is unset or not absolute; with a
// trailing "/".
std::string XdgFolder(const char* variable, const char* fallback);
std::string HomeFolder();
// The running program file (/proc/self/exe).
std::string ProgramFile();

// A regular file (a link out of a state folder leads to none, see confined_folders.h).
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates the folder and its parents; no error when it exists already.
std::error_code MakeFolders(const std::string& path);
// As MakeFolders, and the folder itself (not a link to one) is then open to
// its owner only (0700), also when it was there before and is his.
std::error_code MakePrivateFolder(const std::string& path);

// Where the program keeps its working files when the state folder cannot be
// made: a folder of the account's own under the system's temporary folder
// ($TMPDIR, else /tmp: "/tmp/quorvane-UID/"); only the path, nothing is made.
std::string FallbackStateFolder();
// Makes that folder, or, when it is there and not a folder of this account
// open to it alone (somebody else made it, or a link), a fresh one of its
// own; returns the folder in use, with "/", empty when none can be made.
std::string MakeFallbackStateFolder();

// A name of a file in a folder: not empty, not "." or "..", no "/" or "\\".
bool IsPlainFileName(std::string_view name);

// A relative path that stays in the folder it is taken from: plain names
// (as above) joined by "/" or "\\"; not absolute, no drive letter, no "."
// or ".." step, no empty one.
bool IsRelativePathInside(std::string_view path);

// Why no file can be made at path for want of its folder: "the folder X
// does not exist" or "X is not a folder"; empty when the folder is there.
std::string MissingFolderOf(const std::string& path);

// Everything before the last "/", without it ("." for a bare name).
std::string FolderOfPath(const std::string& path);
// The last component of a path.
std::string FileNameOfPath(const std::string& path);
// The file name without its last extension.
std::string StemOfPath(const std::string& path);
// An absolute path made against the current directory; "." and ".." steps
// are resolved textually, so the file need not exist.
std::string AbsolutePath(const std::string& path);

}  // namespace qrv
