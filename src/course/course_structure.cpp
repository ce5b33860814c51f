/*
 * Reads the course outline from an indented text file and turns one of its lines into the path of
 * a page file. Load fills the list of lines, and a line's position in that list is the index the
 * other methods pass around. A name goes through FindStructureLine to an index, then through
 * StructurePath to a "/"-joined path of its ancestors, which FindPageFile completes with the
 * pane's folder and an extension.
 */
#include "course/course_structure.h"

#include "platform/bounded_file.h"
#include "platform/code_page.h"
#include "platform/paths.h"
#include "platform/text_lines.h"
#include "shell/phon_var.h"
#include "shell/text_utils.h"

#include <sstream>

namespace qrv {

bool CourseStructure::Load(const std::string& path) {
    lines_.clear();
    error_.clear();
    std::string bytes;
    if (!FileExists(path) || !ReadBoundedFile(path, FileKind::Options, bytes)) return false;
    std::istringstream file(bytes);
    // Line by line, so that a file without line breaks stops at its first long line.
    std::string text, line;
    // Counts the lines already accepted, so the line that is too long is number + 1. The lines_
    // list is filled only after the whole file was read, and stays empty on this failure.
    int number = 0;
    for (LineRead read; (read = ReadLine(file, line)) != LineRead::End;) {
        if (read == LineRead::TooLong) {
            error_ = path + ": " + TooLongLine(number + 1);
            return false;
        }
        ++number;
        text += line;
        text += '\n';
    }
    if (file.bad()) return false;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    // A single invalid byte anywhere sends the whole text through the code page, not just its
    // line.
    if (!IsValidUtf8(text)) text = SystemCodePage().ToUtf8(text);
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines_.push_back(line);
    }
    return true;
}

int CourseStructure::Depth(const std::string& line) {
    int depth = 0;
    while (depth < static_cast<int>(line.size()) &&
           (line[static_cast<size_t>(depth)] == '\t' || line[static_cast<size_t>(depth)] == ' '))
        ++depth;
    return depth;
}

int CourseStructure::FindStructureLine(const std::string& name) const {
    const std::string wanted = TPhonVar::UpperText(Trim(name));
    for (size_t i = 0; i < lines_.size(); ++i)
        if (TPhonVar::UpperText(Trim(lines_[i])) == wanted) return static_cast<int>(i);
    return -1;
}

// Walks back from the line, each time to the nearest earlier line of smaller depth, so siblings
// and their children are passed over. With "Unit", "\tLesson", "\t\tText", index 2 gives
// "Unit/Lesson/Text". An index out of range, such as the -1 for an unknown name, gives an empty
// path.
std::string CourseStructure::StructurePath(int index) const {
    if (index < 0 || index >= static_cast<int>(lines_.size())) return {};
    int depth = Depth(lines_[static_cast<size_t>(index)]);
    std::string prefix;
    int i = index;
    while (depth > 0 && i > 0) {
        int j = i - 1;
        while (j >= 0 && Depth(lines_[static_cast<size_t>(j)]) >= depth) --j;
        if (j < 0) break;
        prefix = Trim(lines_[static_cast<size_t>(j)]) + "/" + prefix;
        i = j;
        depth = Depth(lines_[static_cast<size_t>(j)]);
    }
    return prefix + Trim(lines_[static_cast<size_t>(index)]);
}

PageFile FindPageFile(const TPhonVar& store, const std::string& name, PaneKind pane) {
    auto folderPath = [&](const std::string& file) {
        switch (pane) {
            case PaneKind::Content: return store.TextPath(file);
            case PaneKind::Structure: return store.NavigatePath(file);
            case PaneKind::Top: return store.TopPath(file);
        }
        return store.TextPath(file);
    };
    PageFile result;
    std::vector<std::string> extensions = SplitText(store.options.DefTextExt, ";");
    if (extensions.empty()) {
        result.path = folderPath(name);
        result.found = FileExists(result.path);
        return result;
    }
    // The extension replaces what follows the last "." of the file name.
    size_t slash = name.find_last_of("/\\");
    size_t dot = name.rfind('.');
    // A dot in a folder name is not an extension: "a.b/page" stays whole.
    std::string stem = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                           ? name.substr(0, dot)
                           : name;
    // The first extension whose file exists wins. When none does, path holds the last one tried
    // and found stays false.
    for (const std::string& extension : extensions) {
        result.path = folderPath(stem + extension);
        if (FileExists(result.path)) {
            result.found = true;
            return result;
        }
    }
    return result;
}

}  // namespace qrv
