/*
 * Opens the archive stream and creates the renderer over the fixture's device, which is made first
 * if absent; teardown releases the renderer before the base fixture cleans up.
 */
#include "tests/graphics3d_renderer/renderer_env.h"

namespace rendertest {

std::string archivePath() { return RENDERER_ARCHIVE; }

void RendererTest::TearDown() {
    renderer.Release();
    G3dTest::TearDown();
}

void RendererTest::createRenderer(const std::string& path, const noxl::rcptr<noxl::DsndManager>& sound) {
    if (!device.device) createDevice();
    noxl::DData archive;
    ASSERT_TRUE(archive.Open(path.c_str())) << path;
    renderer->Create(noxl::rcptr<L3DDevice>::View(&device), sound, archive);
}

} // namespace rendertest
