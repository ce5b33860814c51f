// The course folder as the tool reads it, and a new course from the guide.
#include "platform/atomic_file.h"
#include "platform/code_page.h"
#include "platform/confined_folders.h"
#include "platform/paths.h"
#include "platform/translation.h"
#include "platform/xml_file.h"
#include "tools/course_tool.h"
#include "tools/guide_course.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qrv::course {

namespace {

// The line of a byte offset, for a parser's message.
int LineOfOffset(const std::string& path, ptrdiff_t offset) {
    std::string text;
    // Zero means the line is unknown, because the file could not be read or the offset is
    // negative; the CourseFolder constructor then leaves the number out of its message.
    if (!ReadBoundedFile(path, FileKind::Options, text) || offset < 0) return 0;
    const size_t end = std::min(text.size(), static_cast<size_t>(offset));
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(end), '\n'));
}

// A folder that cannot be listed counts as not empty, so NewCourse refuses it instead of writing
// into it. Hidden files count as content; just "." and ".." are passed over.
bool FolderIsEmpty(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    bool empty = true;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

// One pass over the input, so the ampersands it adds are not escaped again: a<b becomes a&lt;b.
// The bytes of multi-byte UTF-8 characters never equal these ASCII characters and pass through
// unchanged.
std::string XmlEscaped(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&apos;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

// The guide's course names itself in these places; a guide that loses one
// would make courses that all carry its title, so that is an error here.
void Replace(std::string& text, const std::string& path, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::logic_error("the guide's " + path + " no longer holds " + from + " for the title");
    // This changes the first occurrence alone.
    text.replace(at, from.size(), to);
}

// The key always goes into quorvane.xml, while the title's two places keep the guide's own text
// when no title is given. Both values are escaped first, since they land in an attribute or in
// element text: a title Tom & Ann is written as Tom &amp; Ann.
std::string Customised(const GuideFile& file, const std::string& title, const std::string& key) {
    std::string text(file.text);
    if (file.path == "quorvane.xml") {
        Replace(text, "quorvane.xml", "value=\"My Course\"", "value=\"" + XmlEscaped(key) + "\"");
        if (!title.empty())
            Replace(text, "quorvane.xml", "value=\"Мой курс\"", "value=\"" + XmlEscaped(title) + "\"");
    } else if (file.path == "Blanks/about.xml" && !title.empty()) {
        Replace(text, "Blanks/about.xml", "<p>Мой курс.</p>", "<p>" + XmlEscaped(title) + ".</p>");
    }
    return text;
}

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string folders = path;
    // With "/bin:/usr/bin" (13 characters) start runs 0, 5, 14, and 14 ends the loop. The last
    // folder has no colon after it, so its end is the end of the text.
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Runs the course's make-words.sh in the course folder with the tools'
// folder first on PATH; the reason it failed, or "".
std::string RunMakeWords(const std::string& folder, const std::string& tools) {
    const char* path = std::getenv("PATH");
    const std::string searched = tools + ":" + (path ? path : "/usr/bin:/bin");
    // These strings own the text that envp points into, so the vector must be complete before the
    // pointers are taken and must outlive the spawn.
    std::vector<std::string> environment;
    // The inherited PATH is dropped so that the child sees one PATH, the one built above.
    for (char** variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, "PATH=", 5) != 0) environment.emplace_back(*variable);
    environment.push_back("PATH=" + searched);
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    // The script is an argument to the shell, so it runs even without its execute bit. argv wants
    // writable characters, hence named strings and not literals.
    std::string shell = "/bin/sh", script = folder + "/make-words.sh";
    char* argv[] = {shell.data(), script.data(), nullptr};
    // What each word printed is not wanted here; what went wrong is.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is silenced; standard error stays the tool's own, so the script's
    // complaints reach the user.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int error = ::posix_spawn(&child, shell.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number, so errno is not consulted here.
    if (error != 0) return std::string("cannot run it: ") + std::strerror(error);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return std::string("cannot wait for it: ") + std::strerror(errno);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    return WIFEXITED(status) ? "it failed (exit " + std::to_string(WEXITSTATUS(status)) + ")"
                             : "it was ended by signal " + std::to_string(WTERMSIG(status));
}

// A lone "/" stays as it is, and "a//" becomes "a". An empty path stays empty, which lets callers
// still test for it.
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

CourseFolder::CourseFolder(const std::string& folder) : given_(WithoutTrailingSlashes(folder)) {
    if (folder.empty()) throw ECourseError("no course folder given");
    if (!DirectoryExists(given_))
        throw ECourseError(given_ + _(": no such course folder") +
                           (FileExists(given_) ? _(" (it is a file)") : ""));
    absolute_ = WithoutTrailingSlashes(AbsolutePath(given_));
    if (!FileExists(OptionsFile()))
        throw ECourseError(Shown(OptionsFile()) +
                           ": not found: this is not a course folder (qrv-course new makes one)");
    // The current directory is held as a descriptor so that LeaveFolder can return to it. If the
    // open fails the value is -1, and LeaveFolder then does nothing.
    previousDirectory_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The working directory belongs to the whole process: from here until LeaveFolder, relative
    // paths anywhere in the program start at the course folder.
    if (::chdir(absolute_.c_str()) != 0) {
        if (previousDirectory_ >= 0) ::close(previousDirectory_);
        throw ECourseError(given_ + ": cannot enter it: " + std::strerror(errno));
    }
    store_.SetInstallation(absolute_, "quorvane");
    const pugi::xml_parse_result parsed = LoadXmlFile(store_.Document(), OptionsFile());
    if (!parsed) {
        const int line = LineOfOffset(OptionsFile(), parsed.offset);
        const std::string why = Shown(OptionsFile()) + ":" + (line > 0 ? std::to_string(line) + ":" : "") +
                                " not well-formed XML: " + parsed.description();
        // A constructor that throws gets no destructor call, so the directory must be restored by
        // hand.
        LeaveFolder();
        throw ECourseError(why);
    }
    optionProblems_ = store_.ReadOptionsEach();
}

CourseFolder::~CourseFolder() {
    LeaveFolder();
}

void CourseFolder::LeaveFolder() {
    if (previousDirectory_ < 0) return;
    if (::fchdir(previousDirectory_) != 0) {
        // Nothing after this relies on the directory: the tool ends.
    }
    ::close(previousDirectory_);
    // Marks the descriptor as given back, so a second call returns at once.
    previousDirectory_ = -1;
}

std::string CourseFolder::Shown(const std::string& path) const {
    if (path == absolute_) return given_;
    // The slash test keeps a sibling from matching. With "c" given for /home/u/c, /home/u/c/x.xml
    // is shown as c/x.xml, but /home/u/cd/x.xml is left alone.
    if (path.size() > absolute_.size() && path.compare(0, absolute_.size(), absolute_) == 0 &&
        path[absolute_.size()] == '/')
        return given_ + path.substr(absolute_.size());
    return path;
}

bool CourseFolder::Holds(const std::string& path) const {
    const std::string root = RealPathOf(absolute_);
    // A link that points at nothing yet is where a write would go.
    std::string target = AbsolutePath(path);
    // Links are followed one at a time, with lstat looking at the link itself; a missing target or
    // a non-link ends the walk. The limit stops links that point at each other from looping
    // forever.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        std::vector<char> link(4096);
        const ssize_t n = ::readlink(target.c_str(), link.data(), link.size() - 1);
        if (n <= 0) return false;
        const std::string to(link.data(), static_cast<size_t>(n));
        // A relative link counts from the folder that holds the link, not from the working
        // directory.
        target = AbsolutePath(to[0] == '/' ? to : FolderOfPath(target) + "/" + to);
    }
    const std::string resolved = RealPathOf(target);
    // The course folder itself does not count as held, and a root that cannot be resolved holds
    // nothing.
    return !root.empty() && resolved != root && IsInsideFolder(resolved, root);
}

void NewCourse(const std::string& folderGiven, const std::string& title, std::ostream& out,
               CourseWords words) {
    const std::string folder = WithoutTrailingSlashes(folderGiven);
    if (folder.empty()) throw ECourseError("no course folder given");
    if (!title.empty()) {
        if (!IsValidUtf8(title)) throw ECourseError("the title is not UTF-8 text");
        // Unsigned, because where char is signed the bytes of non-ASCII letters would be negative
        // and fall below 32.
        for (unsigned char c : title)
            if (c < 32) throw ECourseError("the title holds a control character or a line break");
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) throw ECourseError(folder + ": exists and is not a folder");
        if (!FolderIsEmpty(folder))
            throw ECourseError(folder + ": is not empty: a new course goes into a new or empty folder");
    } else {
        if (std::string missing = MissingFolderOf(folder); !missing.empty())
            throw ECourseError(folder + ": cannot make it: " + missing);
        if (::mkdir(folder.c_str(), 0755) != 0)
            throw ECourseError(folder + ": cannot make it: " + std::strerror(errno));
    }
    // The settings key of the course: its title, or the folder's name.
    const std::string key =
        !title.empty() ? title : FileNameOfPath(WithoutTrailingSlashes(AbsolutePath(folder)));
    size_t written = 0;
    for (const GuideFile& file : GuideCourseFiles()) {
        // The parent folders are made for each file, so the order of the guide's files does not
        // matter.
        const std::string path = folder + "/" + std::string(file.path);
        if (std::error_code error = MakeFolders(FolderOfPath(path)))
            throw ECourseError(FolderOfPath(path) + ": cannot make it: " + error.message());
        if (std::error_code error = WriteFileAtomically(path, Customised(file, title, key)))
            throw ECourseError(path + ": cannot write it: " + error.message());
        if (path.size() > 3 && path.compare(path.size() - 3, 3, ".sh") == 0) ::chmod(path.c_str(), 0755);
        ++written;
    }
    // make-words.sh calls qrv-course by name: this one, as the guide says.
    const std::string tools = FolderOfPath(ProgramFile());
    // The printed command sets PATH only when qrv-course is not already found there, so that it
    // works as pasted.
    const std::string run = (OnPath("qrv-course") ? "" : "PATH=\"" + tools + ":$PATH\" ") +
                            std::string("sh \"") + folder + "/make-words.sh\"";
    if (words == CourseWords::Left) {
        out << folder << ": a new course, " << written << " files; make the words its pages ask for with\n  "
            << run << "\n";
        return;
    }
    // Flushed first so that text already in the stream is not overtaken by what the script writes
    // to standard error.
    out.flush();
    // The files stay in place when the words fail. Running the same command again would be refused
    // because the folder is no longer empty, so the message gives the command for the words alone.
    if (std::string why = RunMakeWords(folder, tools); !why.empty())
        throw ECourseError(folder + "/make-words.sh: " + why + "; the course is written (" +
                           std::to_string(written) + " files) without its words: make them with\n  " + run);
    out << folder << ": a new course, " << written << " files, its words made by make-words.sh (" << run
        << " makes them again).\nCheck it with: qrv-course check " << folder << "; play it: quorvane "
        << folder << "\n";
}

}  // namespace qrv::course
