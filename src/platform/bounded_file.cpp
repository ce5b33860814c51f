/*
 * Opens and reads files within limits of type and size, and passes refusals to a reporter.
 * OpenBoundedFile is the gate: it asks ConfinementOf how to open the path, then checks the open
 * descriptor, and ReadBoundedFile and CanReadBounded build on it. The reasons come from an error
 * category whose values index the table of kinds. The report function, its thread and the lines
 * already said are shared under one mutex and set by ReportRefusedFiles.
 */
#include "platform/bounded_file.h"

#include "platform/confined_folders.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>

namespace qrv {

namespace {

constexpr size_t kMiB = size_t{1} << 20;

struct KindRow {
    FileKind kind;
    size_t bound;
    const char* name;
};

// A file of each kind as real courses and learners have them, with room to
// spare; what is larger is no such file (a device, a runaway writer).
constexpr KindRow kKinds[] = {
    {FileKind::Settings, 1 * kMiB, "a settings file"},
    {FileKind::Options, 16 * kMiB, "an options, structure or page file"},
    {FileKind::Statistics, 32 * kMiB, "a statistics file"},
    {FileKind::UserList, 4 * kMiB, "a user list"},
    {FileKind::Exercise, 4 * kMiB, "an exercise file"},
    {FileKind::Voice, 1 * kMiB, "a voice file"},
    {FileKind::History, 4 * kMiB, "an attempt history"},
    {FileKind::AboutText, 1 * kMiB, "an about text"},
    {FileKind::SoundBase, 64 * kMiB, "a sound base"},
    {FileKind::Sound, 256 * kMiB, "a sound file"},
    {FileKind::CourseFile, 4096 * kMiB, "a course file"},
    {FileKind::Page, 256 * kMiB, "a page file"},
    {FileKind::Script, 16 * kMiB, "a script or manifest"},
};

// The result must refer into kKinds, because TooLargeFor works out the row's index from its
// address. A kind without a row gets the first one.
const KindRow& RowOf(FileKind kind) {
    for (const KindRow& row : kKinds)
        if (row.kind == kind) return row;
    return kKinds[0];
}

// Values: 1 no regular file; 100 + the kind's index, larger than it may be.
class FileReadCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "file read"; }
    std::string message(int value) const override {
        if (value < 100) return "not a regular file (a pipe, a device, a socket or a folder)";
        // Statistics is the third row, so its value is 102 and the text reads "larger than the 32
        // MiB a statistics file may be". The modulo keeps a value past the table's end inside it.
        const KindRow& row = kKinds[static_cast<size_t>(value - 100) % std::size(kKinds)];
        return "larger than the " + std::to_string(row.bound / kMiB) + " MiB " + row.name + " may be";
    }
};

// One static object, since error codes compare their categories by address; OpenBoundedFile uses
// that to tell its own refusals from system errors.
const FileReadCategory& Category() {
    static const FileReadCategory category;
    return category;
}

std::error_code LastError() {
    return std::error_code(errno, std::generic_category());
}

struct Reporter {
    std::mutex mutex;
    std::function<void(const std::string&)> report;
    // The thread that installed the report function; lines from other threads go through an idle
    // source.
    std::thread::id owner;
    std::set<std::string> said;  // a file read again and again (the settings) is named once
};

Reporter& Refusals() {
    static Reporter reporter;
    return reporter;
}

// Set while a refusal is being said: saying it may read a file again (the
// console's code page comes from the settings), which must not say it anew.
thread_local bool g_reporting = false;

// Calls the report function at once on the owner's thread, and through the main loop from others.
// The function is copied out and called without the mutex, so other threads are not held up while
// it runs.
void Refused(const std::string& path, const std::string& why) {
    if (g_reporting) return;
    Reporter& r = Refusals();
    std::function<void(const std::string&)> report;
    bool here = false;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        report = r.report;
        here = r.owner == std::this_thread::get_id();
    }
    if (!report) return;
    const std::string line = path + ": refused, " + why;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        // The key is the path together with the reason, so a file refused later for a different
        // reason is reported again.
        if (!r.said.insert(line).second) return;
    }
    if (here) {
        g_reporting = true;
        report(line);
        g_reporting = false;
        return;
    }
    auto* posted = new std::string(line);
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            // Fetched anew when the loop gets here, because the function may have been replaced or
            // removed since the line was posted.
            std::function<void(const std::string&)> report;
            {
                std::lock_guard<std::mutex> lock(Refusals().mutex);
                report = Refusals().report;
            }
            if (report) {
                g_reporting = true;
                report(*static_cast<std::string*>(data));
                g_reporting = false;
            }
            return G_SOURCE_REMOVE;
        },
        posted, [](gpointer data) { delete static_cast<std::string*>(data); });
}

// "a/b.ini" gives "a", "b.ini" gives "." and "/b.ini" gives "/".
std::string FolderPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// In a state folder the name is opened in its folder (itself inside) without
// following a link; a link that stays inside is opened where it ends.
int OpenInStateFolder(const std::string& path, const std::string& real, int flags) {
    // Links among the parent folders are resolved here and judged by where they end; a link in the
    // last name is left to O_NOFOLLOW below.
    const std::string folder = RealPathOf(FolderPart(path));
    if (!IsInsideFolder(folder, real)) {
        errno = ENOENT;
        return -1;
    }
    const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    int fd = ::openat(dir, name.c_str(), flags | O_NOFOLLOW);
    // close may change errno, which both decides the next step and is read by the caller through
    // LastError.
    const int saved = errno;
    ::close(dir);
    // ELOOP says that the last name is itself a link, the one case that goes on below; success and
    // other errors are final.
    if (fd >= 0 || saved != ELOOP) {
        errno = saved;
        return fd;
    }
    const std::string end = RealPathOf(path);
    if (!IsInsideFolder(end, real)) {
        errno = ENOENT;
        return -1;
    }
    // The links in end are already resolved, so O_NOFOLLOW turns down a last name that has become
    // a link since.
    fd = ::open(end.c_str(), flags | O_NOFOLLOW);
    return fd;
}

}  // namespace

size_t BoundOf(FileKind kind) {
    return RowOf(kind).bound;
}

std::error_code NotARegularFile() {
    return std::error_code(1, Category());
}

std::error_code TooLargeFor(FileKind kind) {
    return std::error_code(100 + static_cast<int>(&RowOf(kind) - kKinds), Category());
}

void ReportRefusedFiles(std::function<void(const std::string&)> reporter) {
    Reporter& r = Refusals();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.report = std::move(reporter);
    r.owner = std::this_thread::get_id();
    // Forgets the lines already said, so a new reporter hears again of a file that is refused
    // again.
    r.said.clear();
}

// A descriptor returned here belongs to the caller, who must close it; -1 comes with error set.
int OpenBoundedFile(const std::string& path, FileKind kind, std::error_code& error) {
    error.clear();
    // Non-blocking: a pipe opens at once, and is then refused.
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = -1;
    const std::optional<Confinement> within = ConfinementOf(path);
    if (within && within->kind == ConfinedKind::State) {
        if (HiddenByConfinement(path)) {
            // The report gives the true reason, while the caller sees a missing file and can treat
            // it like one.
            Refused(path, "a link out of the program's own folder");
            error = std::make_error_code(std::errc::no_such_file_or_directory);
            return -1;
        }
        fd = OpenInStateFolder(path, within->real, flags);
    } else {
        // Outside the state folders links are followed as usual; type and size are still checked
        // below.
        fd = ::open(path.c_str(), flags);
    }
    if (fd < 0) {
        error = LastError();
        return -1;
    }
    struct stat info {};
    // The descriptor is examined, not the path, so the file judged is the one that will be read
    // even if the name changes meanwhile. A file of exactly the bound passes: a settings file may
    // have 1048576 bytes, but not one more.
    if (::fstat(fd, &info) != 0)
        error = LastError();
    else if (S_ISDIR(info.st_mode))
        error = std::make_error_code(std::errc::is_a_directory);
    else if (!S_ISREG(info.st_mode))
        error = NotARegularFile();
    else if (static_cast<uint64_t>(info.st_size) > BoundOf(kind))
        error = TooLargeFor(kind);
    if (error) {
        ::close(fd);
        // Refusals by type or size are reported; a failed fstat only goes back to the caller.
        if (error.category() == Category() || error == std::errc::is_a_directory)
            Refused(path, error.message());
        return -1;
    }
    // O_NONBLOCK was needed for the opening alone, so the caller gets a descriptor in the ordinary
    // blocking mode.
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

bool ReadBoundedFile(const std::string& path, FileKind kind, std::string& contents, std::error_code& error) {
    contents.clear();
    const int fd = OpenBoundedFile(path, kind, error);
    if (fd < 0) return false;
    struct stat info {};
    // One allocation of the file's size, rather than doubling up to it.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) contents.reserve(static_cast<size_t>(info.st_size));
    // contents never grows past this, so the subtraction below cannot wrap. With 10 bytes of room
    // left, a read of 10 is appended and a read of 11 is refused.
    const size_t bound = BoundOf(kind);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = LastError();
            break;
        }
        if (n == 0) break;
        // A file that grows while it is read.
        if (static_cast<size_t>(n) > bound - contents.size()) {
            error = TooLargeFor(kind);
            Refused(path, error.message());
            break;
        }
        contents.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!error) return true;
    // Drops what was read before the failure, so false comes with empty contents.
    contents.clear();
    return false;
}

bool ReadBoundedFile(const std::string& path, FileKind kind, std::string& contents) {
    std::error_code ignored;
    return ReadBoundedFile(path, kind, contents, ignored);
}

bool CanReadBounded(const std::string& path, FileKind kind, std::error_code& why) {
    // The answer comes from a real opening, so a refusal is reported here just as it is when
    // reading.
    const int fd = OpenBoundedFile(path, kind, why);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace qrv
