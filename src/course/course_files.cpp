/*
 * Builds the required files' paths and the sound base's name; a BaseFile in the options wins, and
 * the language then makes no difference.
 */
#include "course/course_files.h"

#include "shell/phon_var.h"

namespace qrv {

std::vector<std::string> RequiredCourseFiles(const TPhonVar& store) {
    return {store.RootPath("Common/main.js"), store.RootPath("Common/zvuki.xsl"),
            store.RootPath("Common/main.css"), store.BlankPath("about.xml")};
}

std::string SoundBaseName(const TOptions& options, const std::string& language) {
    return !options.BaseFile.empty() ? options.BaseFile : options.BaseName + "_" + language + ".sbf";
}

}  // namespace qrv
