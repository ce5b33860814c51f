// Arbitrary bytes as the exercise file that "#_addExss=" counts the tasks of.
#include "course/course_window.h"
#include "platform/xml_file.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pugi::xml_document document;
    if (!qrv::LoadXmlBuffer(document, std::string(reinterpret_cast<const char*>(data), size))) return 0;
    if (qrv::CountTasks(document) < 0) __builtin_trap();
    return 0;
}
