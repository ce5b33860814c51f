// Shared by the fuzz targets: message boxes answered silently, and a private
// folder (in memory where there is one) for readers that take a file name.
#pragma once

#include "platform/message_box.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace qrv::fuzz {

class SilentBoxes : public MessageBoxes {
public:
    BoxResult Show(const MessageBoxRequest&) override { return BoxResult::Ok; }
};

inline void SilenceBoxes() {
    static SilentBoxes boxes;
    static ScopedBoxes installed(boxes);
}

inline const std::string& Folder() {
    // Never freed: the clean-up at exit still needs it.
    static const std::string& folder = *[] {
        std::string pattern = std::filesystem::exists("/dev/shm") ? "/dev/shm/qrv-fuzz-XXXXXX"
                                                                   : "/tmp/qrv-fuzz-XXXXXX";
        auto* made = new std::string(::mkdtemp(pattern.data()) ? pattern : std::string("/tmp"));
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Folder(), ignored);
        });
        return made;
    }();
    return folder;
}

// Writes the input to a file of that name in the private folder.
inline std::string WriteInput(const std::string& name, const uint8_t* data, size_t size) {
    std::string path = Folder() + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
    return path;
}

inline std::string Text(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace qrv::fuzz
