// Shared set-up of the game suite: the platform core started, the scripted dialog back end for
// the whole run, and per test a temporary executable folder with recorded message boxes and a
// log hook that turns fatal reports into the quit exception.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/Match.h"
#include "game/Stage.h"
#include "os/d3d9/fake_direct3d9.h"
#include "os/dialog/scripted.h"
#include "os/input/test_input.h"
#include "os/msgbox/recording.h"
#include "script/ScriptHost.h"
#include "tests/support/temp_dir.h"

namespace gametest {

os::dialog::ScriptedBackend& dialogs();

// Compiles Squirrel source into the compiled-closure stream the game loads.
std::vector<uint8_t> compileScript(const std::string& source);

// A stage as the match holds it: the match's own stage over the script host of the match's
// base (no System), so its natives find it as the match's; the test fills in the rest of the
// context before setUp.
struct StageRig {
    StageRig() : host(*baseHost(match)) {
        context.host = &host;
        context.match = &match;
    }
    void setUp(const char16_t* folder) { stage.setup(context, host.internFolder(folder)); }
    static ScriptHost* baseHost(tz::Engine& m) {
        static_cast<::Engine&>(m).setup(nullptr);
        return m.scriptHost();
    }

    tz::Engine match;
    ScriptHost& host;
    tz::StageContext context;
    tz::Stage& stage = match.stage();
};

class GameTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The back ends the desktop platform picks up in brkMswInit.
    void installDevices();
    // Writes <name>.cnut compiled from source into the executable folder.
    void writeScript(const std::string& name, const std::string& source);
    std::string besideExe(const char* extension) const;
    std::string readText(const std::string& path) const;
    // Level-0 reports seen by the hook.
    int fatalCount() const;
    // The pack registry as the game sets it up: one pack, the platform file system behind
    // it (cleared again by TearDown). Returns the pack.
    int registerPack();

    testsupport::TempDir dir;
    os::input::TestInput input;
    os::d3d9::FakeDirect3D9 d3d;
    std::unique_ptr<os::RecordingMessageBox> boxes;
};

} // namespace gametest
