// The graphics3d suites' world: a fake Direct3D with adapters the test describes, the engine's
// adapter table over it, a window under SDL's dummy driver, and the message boxes recorded so
// that fatal errors can be read back.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/LMessage.h"
#include "graphics3d/L3DAdapter.h"
#include "graphics3d/L3DDevice.h"
#include "os/d3d9/d3d9.h"
#include "os/d3d9/fake_direct3d9.h"
#include "os/msgbox/recording.h"
#include "os/window/window.h"

namespace g3dtest {

// The fake with a hook over the texture-format checks, which the fake otherwise answers
// without regard to the display format; every texture-format query is kept.
class HookedFake : public os::d3d9::FakeDirect3D9 {
public:
    bool checkDeviceFormat(uint32_t adapter, os::d3d9::Format adapterFormat, uint32_t usage,
                           os::d3d9::ResourceType type, os::d3d9::Format format) override {
        if (type == os::d3d9::RTYPE_TEXTURE && usage == 0) {
            textureQueries.push_back(format);
            if (refuse && refuse(adapterFormat, format)) return false;
        }
        return FakeDirect3D9::checkDeviceFormat(adapter, adapterFormat, usage, type, format);
    }
    std::function<bool(os::d3d9::Format adapterFormat, os::d3d9::Format format)> refuse;
    std::vector<os::d3d9::Format> textureQueries;
};

class G3dTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A capable adapter with 640x480 and 800x600 full-screen modes in 16 and 32 bits.
    static os::d3d9::FakeDirect3D9::Adapter capableAdapter(const std::string& name = "Fake GPU");
    // l3dInit over the fake.
    void initEngine();
    // initEngine with one capable adapter (changed by `edit` first), then the device.
    template <class Edit>
    void createDevice(Edit&& edit, uint32_t bits = 0, uint32_t w = 0, uint32_t h = 0,
                      uint32_t request = kL3DWantWindow | kL3DWantMipmap) {
        fake.adapters.push_back(capableAdapter());
        edit(fake.adapters.back());
        initEngine();
        device.Create(window, 0, bits, w, h, request);
    }
    void createDevice() {
        createDevice([](os::d3d9::FakeDirect3D9::Adapter&) {});
    }
    os::d3d9::RecordingDevice* recording() { return fake.lastDevice; }

    // Runs f, which must end with a fatal error; returns the message (UTF-8).
    template <class F>
    std::string fatal(F&& f) {
        rec.clear();
        try {
            f();
        } catch (const LExceptGame&) {
            auto boxes = rec.boxes();
            if (boxes.size() == 1) return boxes[0].text;
            ADD_FAILURE() << boxes.size() << " boxes for one fatal error";
            return std::string();
        }
        ADD_FAILURE() << "no fatal error";
        return std::string();
    }
    // The debug output since the last clear (UTF-8).
    std::string logText() const { return rec.debugText(); }

    os::RecordingMessageBox rec;
    HookedFake fake;
    os::window::Window* window = nullptr;
    L3DDevice device;

private:
    int oldMode_ = 0;
};

// The lines of the recorded device calls that start with the prefix.
std::vector<std::string> callsStartingWith(os::d3d9::RecordingDevice* d, const std::string& prefix);

} // namespace g3dtest
