// Where the program's own installed files lie. Each is found from the
// running program file, so one build serves every prefix it is installed
// under (`cmake --install build --prefix P`, the Debian package) and the
// build tree, which is laid out the same way.
#pragma once

#include <string>

namespace qrv {

// "0.1": the release, from the project's version.
const char* ProgramVersion();
// Writes "NAME (Quorvane) VERSION" to standard output for --version.
int PrintVersion(const char* name);

// The folder of the running program file.
std::string ExecutableFolder();
// The program's private libraries (the scoring library in "Valuation").
std::string PrivateLibraryFolder();
// The message catalogues (LOCALE/LC_MESSAGES/quorvane.mo).
std::string LocaleFolder();
// The icon themes (hicolor/scalable/apps/...).
std::string IconFolder();
// The demo course installed with the program (it may be absent).
std::string DemoCourseFolder();

}  // namespace qrv
