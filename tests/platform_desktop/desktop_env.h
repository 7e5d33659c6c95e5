// Shared set-up of the desktop platform suite: the core started once, the scripted dialog back
// end for the whole run, and per test a temporary executable folder (settings and log file),
// the in-memory input devices, a fake adapter list and recorded message boxes.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "os/d3d9/fake_direct3d9.h"
#include "os/dialog/scripted.h"
#include "os/input/test_input.h"
#include "os/msgbox/recording.h"
#include "tests/support/temp_dir.h"

namespace desktoptest {

os::dialog::ScriptedBackend& dialogs();

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // brkMswInit with the back ends as the test has set them up.
    void start();
    std::string iniPath() const;
    std::string logPath() const;
    std::string readText(const std::string& path) const;
    void writeIni(const std::string& text) const;

    testsupport::TempDir dir;
    os::input::TestInput input;
    os::d3d9::FakeDirect3D9 d3d;
    std::unique_ptr<os::RecordingMessageBox> boxes;
    bool withInput = true, withD3d = true;
};

} // namespace desktoptest
