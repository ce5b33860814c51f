// Arbitrary bytes as a course structure file: load, every path, a look-up.
#include "course/course_structure.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qrv::fuzz::SilenceBoxes();
    qrv::CourseStructure structure;
    if (!structure.Load(qrv::fuzz::WriteInput("struct.kvt", data, size))) return 0;
    const int count = static_cast<int>(structure.Lines().size());
    // Starts at -1 and runs up to count itself, so one index on either side of the lines is asked
    // for too, unless the limit of 2000 ends the loop first on a long structure.
    for (int i = -1; i <= count && i < 2000; ++i) (void)structure.StructurePath(i);
    if (count > 0) (void)structure.FindStructureLine(structure.Lines()[static_cast<size_t>(count) / 2]);
    (void)structure.FindStructureLine("Урок 1");
    return 0;
}
