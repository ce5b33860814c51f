// Arbitrary bytes as a sound base manifest, built by the sbf tool itself
// (its main under another name) and listed and checked again when it builds.
#include "fuzz_support.h"

int SbfMain(int argc, char** argv);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string manifest = qrv::fuzz::WriteInput("manifest.tsv", data, size);
    std::string base = qrv::fuzz::Folder() + "/out.sbf";
    std::remove(base.c_str());
    char tool[] = "sbf", build[] = "build", list[] = "list", check[] = "check";
    char* buildArgs[] = {tool, build, manifest.data(), base.data(), nullptr};
    if (SbfMain(4, buildArgs) != 0) return 0;
    char* listArgs[] = {tool, list, base.data(), nullptr};
    char* checkArgs[] = {tool, check, base.data(), nullptr};
    (void)SbfMain(3, listArgs);
    (void)SbfMain(3, checkArgs);
    return 0;
}
