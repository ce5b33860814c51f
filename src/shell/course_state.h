// Where a course keeps its learners' files (users, statistics, attempts,
// working files): a folder of its own under the program's state folder,
// named after what the course says it is, so that a course moved, renamed
// or unpacked anew in another folder finds them again. A marker file in the
// folder names the course and the folder it was last started from.
#pragma once

#include <string>
#include <vector>

namespace qrv {

// What a course is known by: its registry key and title when its options
// give them, else its folder's name.
struct CourseIdentity {
    std::string key;    // kept in the marker, hashed into the folder's name
    std::string label;  // the readable part of the folder's name
    bool byFolderName = false;
};
// regKey and title: as the options file gives them (empty when it does not).
CourseIdentity IdentifyCourse(const std::string& regKey, const std::string& title,
                              const std::string& courseFolder);

// The name earlier versions gave a course's folder: the course folder's name
// and a hash of its full path (32 bits: a path can be found that has it).
std::string PathKeyedStateName(const std::string& courseFolder);
// The name of the folder of a course of this identity: its label and a hash
// of the identity that no chosen identity can be made to share.
std::string StateFolderName(const CourseIdentity& identity);

constexpr const char* kStateMarker = ".course";

struct StateFolderPlan {
    std::string folder;  // with a trailing "/"
    bool exists = false;
    // A folder an earlier version kept at this course's path, to become
    // folder once its records show it is this course's.
    std::string takeOver;
    std::string movedFrom;  // where the course was started from last, when not from here
    // A folder of this identity whose course still stands where its marker
    // says: another copy of this course, or another course calling itself
    // the same. The learner is asked; unless he says it is the same course,
    // this course keeps folder, a fresh one.
    std::string copyOf;
    std::string copyCourse;  // where the marker says that folder's course is
    // No state folder can be made: folder is the private one of the system's
    // temporary folder, made (or a fresh one) when the plan is claimed.
    bool fallback = false;
};

// Chooses the course's folder under base (the program's own state folder);
// reads, and changes nothing. Its own folder is the one whose marker names
// this course folder; else one of its identity whose course is gone (moved,
// upgraded); else a fresh one. Another course's folder is never chosen: one
// with another identity is passed by, and one whose course still stands
// where the marker says (optionsFile names the options file that makes a
// folder a course) is only offered as copyOf.
StateFolderPlan PlanStateFolder(const std::string& base, const CourseIdentity& identity,
                                const std::string& courseFolder, const std::string& optionsFile);

// Takes the planned folder into use: for copyOf the learner is asked first
// whether it is the same course (the safe answer, no, is the default); an
// earlier version's folder of the course becomes it when its statistics
// name this course's pages; the marker is written, statistics files written
// with full page paths get keys relative to the course folder (statFiles:
// those outside the state folder; the state folder's own and its users' are
// found here). With create false a folder that does not exist stays so;
// create makes it. The private folder used when no state folder can be made
// is made (or a fresh one) before its first use, with create false too, and
// never one that is not the account's own alone. Says on the console what
// it took over or left. Returns the folder in use.
std::string ClaimStateFolder(StateFolderPlan& plan, const CourseIdentity& identity,
                             const std::string& courseFolder, const std::string& statFileName,
                             const std::vector<std::string>& statFiles, bool create);

// Rewrites the "Grammatics" and "AudiEx1" keys of a statistics file that
// begin with the course folder's full path (as earlier versions wrote them,
// upper-cased) relative to it; a record already kept under the relative key
// is the newer one and stays. False, with why, when the file cannot be
// rewritten; true also when there was nothing to do.
bool MakeStatKeysRelative(const std::string& statFile, const std::string& courseFolder, std::string& why);

}  // namespace qrv
