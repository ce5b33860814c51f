/*
 * Joins the folder of the running program file with relative paths compiled in as macros and makes
 * the result absolute, so the installed folders move along with the program.
 */
#include "platform/install_dirs.h"

#include "platform/paths.h"
#include "qrv_build.h"

#include <cstdio>

namespace qrv {

namespace {

std::string BesideProgram(const char* relative) {
    return AbsolutePath(ExecutableFolder() + "/" + relative);
}

}  // namespace

const char* ProgramVersion() {
    return QRV_VERSION;
}

int PrintVersion(const char* name) {
    std::printf("%s (Quorvane) %s\n", name, QRV_VERSION);
    // Flushing here turns a failed write into the result 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

std::string ExecutableFolder() {
    return FolderOfPath(ProgramFile());
}

std::string PrivateLibraryFolder() {
    return BesideProgram(QRV_BIN_TO_PKGLIB);
}

std::string LocaleFolder() {
    // The compiler joins the two literals, so the macro must expand to a string literal.
    return BesideProgram(QRV_BIN_TO_DATA "/locale");
}

std::string IconFolder() {
    return BesideProgram(QRV_BIN_TO_DATA "/icons");
}

std::string DemoCourseFolder() {
    return BesideProgram(QRV_BIN_TO_DATA "/quorvane/demo-course");
}

}  // namespace qrv
