/*
 * Decides between GPU and software drawing and turns the decision into environment variables for
 * the caller to set. ChooseRendering and RendererVariables work on what they are handed, the facts
 * and the userSet question, and leave the environment alone; HasRenderNode is the part that looks
 * at the system.
 */
#include "platform/renderer_choice.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace qrv {

namespace {

struct Toolkit {
    std::vector<const char*> own;  // the variables by which a user chooses its renderer
    RendererVariable software;
};

const std::vector<Toolkit>& Toolkits() {
    static const std::vector<Toolkit> toolkits{
        {{"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_FORCE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"},
         {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}},
        {{"GSK_RENDERER"}, {"GSK_RENDERER", "cairo"}},
    };
    return toolkits;
}

}  // namespace

Rendering ChooseRendering(const DisplayFacts& facts) {
    if (!facts.gpuRenderNode || facts.x11WithoutDri3) return Rendering::Software;
    return Rendering::Gpu;
}

std::vector<RendererVariable> RendererVariables(Rendering rendering,
                                                const std::function<bool(const char*)>& userSet) {
    std::vector<RendererVariable> variables;
    if (rendering == Rendering::Gpu) return variables;  // both toolkits' defaults
    for (const Toolkit& toolkit : Toolkits()) {
        bool chosen = false;
        // One variable set by the user is enough to leave its toolkit out: with GSK_RENDERER set,
        // software rendering still returns the WebKit variable.
        for (const char* name : toolkit.own) chosen = chosen || userSet(name);
        if (!chosen) variables.push_back(toolkit.software);
    }
    return variables;
}

bool HasRenderNode(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, "renderD", 7) != 0) continue;
        // Opened for reading and writing because a node may be listed and yet denied to this
        // account; the search then goes on to the next one.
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
