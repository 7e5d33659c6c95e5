// Shared helpers of the script suite: the platform core started once, a log capture whose
// hook returns (so fatal reports fall through to their fallbacks), scripts compiled with
// tools/sqc at test time, and a fixture with one host and one VM.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/brkLog.h"
#include "script/ScriptHost.h"
#include "script/ScriptVM.h"
#include "tests/support/log/log_capture.h"
#include "tests/support/temp_dir.h"

namespace scripttest {

using testsupport::LogCapture;
using testsupport::LogLine;

std::u16string u16(const std::string& utf8);
std::string u8(const std::u16string& text);

// Compiles source into dir/<name>.cnut with tools/sqc (the name may hold folders); returns
// the script's path without the extension. A failed compilation fails the test.
std::u16string compile(const testsupport::TempDir& dir, const std::string& name, const std::string& source);

class ScriptFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Compiles and runs a script with init; returns init's result.
    ScriptObject runScript(const std::string& source, const std::string& name = "test");
    std::u16string script(const std::string& name, const std::string& source);

    testsupport::TempDir dir;
    LogCapture log;
    ScriptHost host;
    ScriptVM* vm = nullptr;
};

} // namespace scripttest
