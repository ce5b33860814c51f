#include "platform/renderer_choice.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace qrv {

PageRenderer ChooseRenderer(const DisplayFacts& facts) {
    if (facts.userChose) return PageRenderer::AsUserChose;
    if (!facts.gpuRenderNode || facts.x11WithoutDri3) return PageRenderer::SharedMemory;
    return PageRenderer::GpuBuffers;
}

bool HasRenderNode(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, "renderD", 7) != 0) continue;
        int fd = open((folder + "/" + entry->d_name).c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) continue;
        close(fd);
        found = true;
        break;
    }
    closedir(dir);
    return found;
}

}  // namespace qrv
