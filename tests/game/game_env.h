// Shared set-up of the game suite: the platform core started, the scripted dialog back end for
// the whole run, and per test a temporary executable folder with recorded message boxes and a
// log hook that turns fatal reports into the quit exception.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "os/d3d9/fake_direct3d9.h"
#include "os/dialog/scripted.h"
#include "os/input/test_input.h"
#include "os/msgbox/recording.h"
#include "tests/support/temp_dir.h"

namespace gametest {

os::dialog::ScriptedBackend& dialogs();

// Compiles Squirrel source into the compiled-closure stream the game loads.
std::vector<uint8_t> compileScript(const std::string& source);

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

    testsupport::TempDir dir;
    os::input::TestInput input;
    os::d3d9::FakeDirect3D9 d3d;
    std::unique_ptr<os::RecordingMessageBox> boxes;
};

} // namespace gametest
