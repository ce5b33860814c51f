// The folders a course can name and the program writes in: the course
// folder and the program's state folder (its working folder). The program
// follows no symlink out of them: a write, replacement or removal under one
// of them acts on a link that leads out instead of on its target, or is
// refused when a folder on the way leads out; and in a state folder, which
// holds only the program's own files, a file reached through such a link
// is not there at all. Paths outside these folders (the settings, a tool's
// output) behave as the system makes them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qrv {

enum class ConfinedKind {
    Course,  // a course's own files: read as they are, never written through a link out
    State    // the program's own files: not even read through a link out
};

struct ConfinedFolder {
    std::string folder;  // absolute
    ConfinedKind kind;
};

// Replaces the confined folders (at start-up, once the options are known).
void ConfineFolders(const std::vector<ConfinedFolder>& folders);

struct Confinement {
    std::string real;  // the folder with its links resolved; empty when it does not exist
    ConfinedKind kind;
};
// The innermost confined folder that holds path as it is written.
std::optional<Confinement> ConfinementOf(const std::string& path);

// path with the links of its existing part resolved and the rest appended
// ("." and ".." steps resolved textually first); for paths that need not exist.
std::string RealPathOf(const std::string& path);
// Whether real (a resolved path) is folder (a resolved folder) or lies in it.
bool IsInsideFolder(const std::string& real, const std::string& folder);

// What a course may read beside its own folder: volumes of one course kept
// side by side share folders in the folder that holds them ("../shared"),
// unless that folder holds somebody's own files or the system's.
struct NeighbourBounds {
    std::string home;  // the learner's home folder, resolved
    std::string user;  // his login name (removable media are mounted under it)
    std::vector<std::string>
        own;  // folders of the program and the desktop (state, settings, cache), resolved
};
// Why the folder that holds a course (resolved) may not be read as course
// files, or empty when it may: never the home folder or one above it, a
// folder in one of its dot-folders, one that holds or lies in the
// program's own folders, a home folder of /home, the folder of a user's
// removable media, or a system folder.
std::string WhyNotBesideCourse(const std::string& parent, const NeighbourBounds& bounds);

// A path in a state folder that reaches a file only through a link out of
// it: for the program there is no such file.
bool HiddenByConfinement(const std::string& path);
// A path under a confined folder whose links lead out of it (a folder of
// the program's that is a link to somebody else's).
bool ReachesOutside(const std::string& path);

}  // namespace qrv
