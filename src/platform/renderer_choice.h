// How page pictures reach the screen. WebKit's default hands GPU buffers
// (DMA-BUF) from the web process to the window; without a GPU render node,
// or on an X server that cannot take such buffers (Xvfb, most VNC and remote
// desktops), the web process dies at its first page and every pane stays
// blank. There the pages are drawn in software into shared memory instead.
#pragma once

#include <string>

namespace qrv {

struct DisplayFacts {
    bool gpuRenderNode = false;   // an openable /dev/dri/renderD* node
    bool x11WithoutDri3 = false;  // an X display without the DRI3 extension
    bool userChose = false;       // the user set WebKit's own renderer variables
};

enum class PageRenderer { GpuBuffers, SharedMemory, AsUserChose };

PageRenderer ChooseRenderer(const DisplayFacts& facts);

// True when folder holds a render node this process may open.
bool HasRenderNode(const std::string& folder = "/dev/dri");

}  // namespace qrv
