// The files a course installation must hold, and the sound base's name, as
// the main window finds them; also read by the course tool's check.
#pragma once

#include <string>
#include <vector>

namespace qrv {

class TPhonVar;
struct TOptions;

// The shared page files and the about page, without which the main window
// does not open (absolute paths).
std::vector<std::string> RequiredCourseFiles(const TPhonVar& store);

// "/StartUp/BaseFile", or "/StartUp/BaseName" + "_" + language + ".sbf";
// relative to the program's folder.
std::string SoundBaseName(const TOptions& options, const std::string& language);

}  // namespace qrv
