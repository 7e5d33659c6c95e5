// The sprite suites' world: a System with a recording 3D device over the fake Direct3D, the
// renderer from the built shader archive, a configured video mode, the scripted fonts, and the
// texts of fatal reports (platform log and L library) read back.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "base/LMessage.h"
#include "game/Config.h"
#include "game/Sprite.h"
#include "game/System.h"
#include "os/d3d9/recording_device.h"
#include "os/font/scripted.h"
#include "os/window/window.h"
#include "tests/game/game_env.h"

namespace gametest {

class SpriteTest : public GameTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // The device: 32-bit alpha textures, or only the 16-bit 4-4-4-4 kind when fourBit.
    void createSystem(bool fourBit = false, uint32_t videoWidth = 640, uint32_t videoHeight = 480);
    os::d3d9::RecordingDevice* recording() { return fake.lastDevice; }
    // The draws of one sprite pass inside a scene.
    std::vector<os::d3d9::RecordingDevice::DrawRecord> drawPass(tz::SpriteManager& manager);
    // Runs f, which must end with a fatal report; its text (UTF-8), "" when none came.
    template <class F>
    std::string fatal(F&& f) {
        clearReports();
        try {
            f();
        } catch (const LExceptGame&) {
            return lastFatal();
        }
        ADD_FAILURE() << "no fatal error";
        return std::string();
    }
    void clearReports();
    std::string lastFatal();
    std::vector<std::string> warnings() const;

    os::d3d9::FakeDirect3D9 fake;
    os::window::Window* window = nullptr;
    std::unique_ptr<tz::System> system;
    tz::Config config;
    os::font::ScriptedFonts fonts;
    int pack = 0;
};

} // namespace gametest
