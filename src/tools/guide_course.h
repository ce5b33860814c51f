// The course of the course authors' guide, file by file, as its blocks
// stand (made at build time from docs/course-authors.md).
#pragma once

#include <string_view>
#include <vector>

namespace qrv {

struct GuideFile {
    std::string_view path;  // relative to the course folder, "/" separated
    std::string_view text;
};
const std::vector<GuideFile>& GuideCourseFiles();

}  // namespace qrv
