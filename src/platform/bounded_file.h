// Every file the program reads is opened here: a regular file only (a pipe,
// a device or a socket is refused at once, without waiting for a writer at
// its other end), no larger than a file of its kind may be, and in a state
// folder never through a link out of it. Each refusal is said once, with
// the file's name and why (ReportRefusedFiles).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <system_error>

namespace qrv {

enum class FileKind {
    Settings,    // settings.ini, a state folder's marker, the scoring library's settings
    Options,     // the options file, the structure file, XML pages the program reads
    Statistics,  // a statistics file
    UserList,    // Users.dat and its damaged copy
    Exercise,    // exercise files and sound lists
    Voice,       // a learner's voice file, the model voices' cache
    History,     // an attempt history
    AboutText,   // a course's masked about text
    SoundBase,   // a sound base
    Sound,       // WAV, SF6 and raw mu-law sounds
    CourseFile,  // any file of a course only looked into (the start of each, by qrv-course check)
    Page,        // a file served to the course's pages
    Script,      // drive scripts, manifests, course files a tool reads
};

// How large a file of the kind may be, in bytes.
size_t BoundOf(FileKind kind);

// The error of a file that is no regular file, and of one larger than its
// kind may be; their messages say which and the bound.
std::error_code NotARegularFile();
std::error_code TooLargeFor(FileKind kind);

// Opens path for reading (close-on-exec, positioned at 0); -1 with the
// reason when it is no regular file, larger than its kind may be, or a
// link out of its state folder (that reads as no such file).
int OpenBoundedFile(const std::string& path, FileKind kind, std::error_code& error);

// Reads the whole file as OpenBoundedFile opens it; false with the reason.
bool ReadBoundedFile(const std::string& path, FileKind kind, std::string& contents, std::error_code& error);
bool ReadBoundedFile(const std::string& path, FileKind kind, std::string& contents);

// Whether path is a file OpenBoundedFile would open; why says why not.
bool CanReadBounded(const std::string& path, FileKind kind, std::error_code& why);

// Who hears of each refused file (one line: the path, "refused" and why);
// called on the thread that installed it, lines of other threads reach it
// through the main loop. nullptr: standard error only.
void ReportRefusedFiles(std::function<void(const std::string&)> reporter);

}  // namespace qrv
