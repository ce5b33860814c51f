#include "platform/renderer_choice.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <set>

namespace qrv {
namespace {

const RendererVariable kPagesInSoftware{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"};
const RendererVariable kWindowInSoftware{"GSK_RENDERER", "cairo"};

// One table decides for the pages and for the window: both draw in
// software, or both keep their GPU defaults; only a toolkit whose own
// variable the user set is left out.
TEST(RendererChoice, PagesAndWindowFollowOneTable) {
    struct Case {
        bool node, noDri3;
        std::set<std::string> userSet;
        std::vector<RendererVariable> expected;
    };
    const Case cases[] = {
        {true, false, {}, {}},                                       // a GPU the display can take buffers from
        {false, false, {}, {kPagesInSoftware, kWindowInSoftware}},  // no GPU (virtual machine, container)
        {true, true, {}, {kPagesInSoftware, kWindowInSoftware}},    // Xvfb, VNC on a machine with a GPU
        {false, true, {}, {kPagesInSoftware, kWindowInSoftware}},
        {false, true, {"GSK_RENDERER"}, {kPagesInSoftware}},
        {false, true, {"WEBKIT_DISABLE_DMABUF_RENDERER"}, {kWindowInSoftware}},
        {false, true, {"WEBKIT_FORCE_DMABUF_RENDERER"}, {kWindowInSoftware}},
        {false, true, {"WEBKIT_DISABLE_COMPOSITING_MODE", "GSK_RENDERER"}, {}},
        {true, false, {"GSK_RENDERER"}, {}},
    };
    for (const Case& c : cases) {
        const Rendering rendering = ChooseRendering({c.node, c.noDri3});
        EXPECT_EQ(rendering, c.node && !c.noDri3 ? Rendering::Gpu : Rendering::Software);
        auto userSet = [&](const char* name) { return c.userSet.count(name) > 0; };
        EXPECT_EQ(RendererVariables(rendering, userSet), c.expected)
            << c.node << c.noDri3 << c.userSet.size();
    }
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
