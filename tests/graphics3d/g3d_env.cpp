/*
 * Sets up and takes down what a test runs in, and builds the adapter and filtered call lists that
 * tests ask for.
 */
#include "tests/graphics3d/g3d_env.h"

using namespace os::d3d9;

namespace g3dtest {

void G3dTest::SetUp() {
    oldMode_ = lGetMessageMode();
    lSetMessageMode(kLMessageBox);
    os::window::CreateInfo info;
    info.titleUtf8 = "graphics3d test";
    info.width = 640;
    info.height = 480;
    info.opengl = false;
    window = os::window::create(info);
    ASSERT_NE(window, nullptr);
}

void G3dTest::TearDown() {
    // Taken down in reverse order of making: the device goes before the engine state it was
    // created from, and the window last of the three because the device was created on it.
    device.Destroy();
    l3dTerm();
    os::window::destroy(window);
    lSetMessageMode(oldMode_);
    lShowPendingMessages();
}

FakeDirect3D9::Adapter G3dTest::capableAdapter(const std::string& name) {
    return FakeDirect3D9::capable(name, 7, {{640, 480}, {800, 600}});
}

void G3dTest::initEngine() { l3dInit(&fake); }

std::vector<std::string> callsStartingWith(RecordingDevice* d, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& c : d->calls())
        if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
}

} // namespace g3dtest
