/*
 * Turns dgomake descriptions into loaded models and live instances for the suites. Text is parsed
 * to a dgo::Model, written out as model bytes and read back by the loader, so tests run on loaded
 * data. The fixture then creates the instance, making the renderer first if needed.
 */
#include "tests/graphics3d_instances/instance_env.h"

#include "tests/graphics3d_model/model_env.h"
#include "tools/dgomake/DgoDescription.h"

using noxl::rcptr;

namespace insttest {

dgo::Model describedModel(const std::string& description) { return dgo::parseDescription(description); }

rcptr<L3DObjectData> modelOf(const std::string& description) {
    return loadModelBytes(dgo::writeModel(describedModel(description)));
}

std::string onePart(const std::string& partLines, const std::string& rest) {
    // This line is ten characters with its newline; OptionListsAndNameFilters cuts it off with
    // substr(10) to supply its own header.
    return "model one\n"
           "part p\n"
           "  color 0xFFFFFFFF\n"
           "  uv 0 0\n"
           "  material m \"m.png\"\n"
           "    position 0 0 0\n"
           "    position 1 0 0\n"
           "    position 0 1 0\n"
           "    normal 0 0 1\n"
           "    vertex 0 0 0 0\n"
           "    vertex 1 0 0 0\n"
           "    vertex 2 0 0 0\n"
           "    triangle 0 1 2\n" +
           partLines + "\n" + rest;
}

void InstanceTest::TearDown() {
    instance.Release();
    model.Release();
    RendererTest::TearDown();
}

rcptr<L3DObjectInstance> InstanceTest::instanceOf(const std::string& description) {
    return instanceOf(describedModel(description));
}

void InstanceTest::ensureRenderer() {
    // A renderer the test already created, perhaps on a device with special caps, is kept.
    if (!renderer->device) createRenderer();
}

rcptr<L3DObjectInstance> InstanceTest::instanceOf(const dgo::Model& m, const L3D_OBJINST_DESC& desc) {
    ensureRenderer();
    // Each call replaces both members, so the fixture holds just the latest pair.
    model = loadModelBytes(dgo::writeModel(m));
    instance = renderer->CreateObjectInstance(model, desc);
    return instance;
}

void InstanceTest::play(L3DObjectInstance& i, const char* anim, bool reset) {
    rcptr<L3DAnimData> a = i.FindAnim(anim);
    // A failed assertion leaves only play(); the calling test runs on.
    ASSERT_TRUE(a) << anim;
    i.SetAnim(i.GetAnimInstance(a), reset ? 1 : 0);
}

} // namespace insttest
