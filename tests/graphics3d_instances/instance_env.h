// The instance suites' world: the renderer over the recording fake device, models written
// from dgomake descriptions, and object instances of them.
#pragma once
#include <string>

#include "graphics3d/L3DInstance.h"
#include "tests/graphics3d_renderer/renderer_env.h"
#include "tools/dgomake/DgoModel.h"

namespace insttest {

// The model of a dgomake description.
noxl::rcptr<L3DObjectData> modelOf(const std::string& description);
dgo::Model describedModel(const std::string& description);

// One part "p" with one triangle material "m" (texture "m.png"), and the given lines after
// the material (bones, shaders, ...), then the rest of the description.
std::string onePart(const std::string& partLines, const std::string& rest);

class InstanceTest : public rendertest::RendererTest {
protected:
    void TearDown() override;
    // The renderer, made when it is not yet.
    void ensureRenderer();
    // The renderer (made first when it is not) and an instance of the description's model.
    noxl::rcptr<L3DObjectInstance> instanceOf(const std::string& description);
    noxl::rcptr<L3DObjectInstance> instanceOf(const dgo::Model& m, const L3D_OBJINST_DESC& desc = L3D_OBJINST_DESC());
    // The instance playing its animation of that name from frame 0.
    void play(L3DObjectInstance& instance, const char* anim, bool reset = true);

    noxl::rcptr<L3DObjectData> model;
    noxl::rcptr<L3DObjectInstance> instance;
};

} // namespace insttest
