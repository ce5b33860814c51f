#include "platform/renderer_choice.h"

#include "test_support.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

TEST(RendererChoice, SoftwareWhereGpuBuffersCannotBeShown) {
    struct Case {
        bool node, noDri3, user;
        PageRenderer expected;
    };
    const Case cases[] = {
        {true, false, false, PageRenderer::GpuBuffers},
        {false, false, false, PageRenderer::SharedMemory},  // no GPU (virtual machine, container)
        {true, true, false, PageRenderer::SharedMemory},    // Xvfb, VNC on a machine with a GPU
        {false, true, false, PageRenderer::SharedMemory},
        {false, true, true, PageRenderer::AsUserChose},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseRenderer({c.node, c.noDri3, c.user}), c.expected)
            << c.node << c.noDri3 << c.user;
}

TEST(RendererChoice, RenderNodeMustBeOpenable) {
    test::TempFolder folder;
    EXPECT_FALSE(HasRenderNode(folder.File("missing")));
    EXPECT_FALSE(HasRenderNode(folder.Path()));
    folder.Write("card0", "");
    EXPECT_FALSE(HasRenderNode(folder.Path()));  // a card node alone is not a render node
    folder.Write("renderD128", "");
    EXPECT_TRUE(HasRenderNode(folder.Path()));
}

}  // namespace
}  // namespace qrv
