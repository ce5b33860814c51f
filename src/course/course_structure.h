// The course structure file: one name a line, its depth the number of tabs
// and spaces it starts with.
#pragma once

#include <string>
#include <vector>

namespace qrv {

class TPhonVar;

enum class PaneKind { Content = 1, Structure = 2, Top = 3 };

class CourseStructure {
public:
    // False when the file cannot be read. Text that is not UTF-8 is taken
    // to be in the course's code page.
    bool Load(const std::string& path);
    // Why the last Load failed, when the file was there: "path: line N is longer than ...".
    const std::string& Error() const { return error_; }
    void SetLines(std::vector<std::string> lines) { lines_ = std::move(lines); }
    const std::vector<std::string>& Lines() const { return lines_; }

    int FindStructureLine(const std::string& name) const;
    std::string StructurePath(int index) const;

private:
    static int Depth(const std::string& line);
    std::vector<std::string> lines_;
    std::string error_;
};

struct PageFile {
    std::string path;
    bool found = false;
};
// The pane's folder path of name with each extension of "/StartUp/DefTextExt".
PageFile FindPageFile(const TPhonVar& store, const std::string& name, PaneKind pane);

}  // namespace qrv
