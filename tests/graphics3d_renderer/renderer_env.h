// The renderer suites' world: the graphics3d fake device, and the shader archive as the build
// put it into the data folder.
#pragma once
#include <string>
#include <vector>

#include "base/DData.h"
#include "graphics3d/L3DRenderer.h"
#include "tests/graphics3d/g3d_env.h"

namespace rendertest {

// The built "sys/renderer.csa".
std::string archivePath();

class RendererTest : public g3dtest::G3dTest {
protected:
    void TearDown() override;
    // Creates the renderer over the device (made first when it is not) from the archive at path.
    void createRenderer(const std::string& path = archivePath(),
                        const noxl::rcptr<noxl::DsndManager>& sound = nullptr);

    noxl::rcptr<L3DRenderer> renderer = noxl::rcptr<L3DRenderer>::Make();
};

} // namespace rendertest
