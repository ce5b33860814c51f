// How pictures reach the screen, for the pages (WebKit) and for the window
// around them (GTK's renderer, GSK). WebKit's default hands GPU buffers
// (DMA-BUF) from the web process to the window; without a GPU render node,
// or on an X server that cannot take such buffers (Xvfb, most VNC and remote
// desktops), the web process dies at its first page and every pane stays
// blank. GTK's default draws with GL, which there runs in software
// (llvmpipe): slower to start than its own software renderer, and it holds
// memory that grows as the pictures change. On such displays both draw in
// software: the pages into shared memory, the window with cairo.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qrv {

struct DisplayFacts {
    bool gpuRenderNode = false;   // an openable /dev/dri/renderD* node
    bool x11WithoutDri3 = false;  // an X display without the DRI3 extension
};

enum class Rendering { Gpu, Software };

// The one decision for both toolkits.
Rendering ChooseRendering(const DisplayFacts& facts);

struct RendererVariable {
    std::string name, value;
    bool operator==(const RendererVariable&) const = default;
};

// The environment variables that carry a choice to WebKit and to GTK; a
// toolkit whose own renderer variables the user set (userSet says, by
// name) is left as the user chose.
std::vector<RendererVariable> RendererVariables(Rendering rendering,
                                                const std::function<bool(const char*)>& userSet);

// True when folder holds a render node this process may open.
bool HasRenderNode(const std::string& folder = "/dev/dri");

// Looks at the display GTK is going to open, chooses, and sets the
// variables. Call it before GTK initialises: GTK and WebKit read them once.
void UseWorkingRenderers();

}  // namespace qrv
