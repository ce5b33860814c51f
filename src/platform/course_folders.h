// What course pages may read, and the addresses they read it by. Pages are
// served by the program under its own URI scheme instead of file:, from the
// folders given here only; the rest of the program keeps seeing file: forms.
#pragma once

#include <string>
#include <vector>

namespace qrv {

// "quorvane://course/home/..." for the file "/home/...": the path escaped as
// in a file: URI, so that relative links, XSL and "#_" fragments resolve as
// they would on disk, and every page is of one origin.
constexpr const char* kCourseScheme = "quorvane";
constexpr const char* kCourseUriPrefix = "quorvane://course";

bool IsCourseUri(const std::string& uri);
// "file://" URI of an absolute path, with its characters escaped.
std::string FileUri(const std::string& path);
// The course form of a file: URI; other URIs come back unchanged.
std::string CourseUriOfFileUri(const std::string& uri);
// The file: form of a course URI; other URIs come back unchanged.
std::string FileUriOfCourseUri(const std::string& uri);
std::string CourseUriOfPath(const std::string& path);

class CourseFolders {
public:
    // Absolute folders; one that does not exist yet counts once it does.
    void SetFolders(const std::vector<std::string>& folders);
    // Folders of the program's own files (a state folder, wherever it lies):
    // of what they hold only the working files pages show are served,
    // pictures and sounds; never statistics, user lists or voice files.
    void SetWorkingFolders(const std::vector<std::string>& folders);
    // Files never served, wherever they lie (the statistics file in use).
    void SetPrivateFiles(const std::vector<std::string>& files);
    // The folders that exist now, with their links resolved, each ending in "/".
    std::vector<std::string> Existing() const;

    // The file a course URI names, with links resolved, when it is a
    // regular file inside one of the folders; otherwise empty, and why says
    // why not.
    std::string FileOf(const std::string& uri, std::string& why) const;

private:
    std::vector<std::string> folders_, working_, private_;
};

// Whether a page's navigation to uri may go ahead at all: course, about:,
// data: and blob: addresses only.
bool PageMayOpen(const std::string& uri);

// Style sheets and scripts for the pages with their quoted "file://..."
// addresses (the program names its files so) in the course form.
std::string PageAddresses(const std::string& text);

// Whether a file of a working folder may be served: a picture or a sound
// by its extension.
bool IsWorkingFileForPages(const std::string& path);

// The MIME type a page file is served with, by its extension.
std::string PageMimeType(const std::string& path);

}  // namespace qrv
