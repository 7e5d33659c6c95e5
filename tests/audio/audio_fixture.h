// Shared set-up of the audio suites: the hand-stepped sound output, and a capture of the
// debug log lines the audio code writes.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/DsndManager.h"
#include "base/DData.h"
#include "os/msgbox/msgbox.h"
#include "os/sound/stepped.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wave_writers.h"

class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        os::sound::SteppedOutput::install();
        os::setDebugOutputHook([this](std::string_view text) { log.emplace_back(text); });
    }
    void TearDown() override {
        os::setDebugOutputHook({});
        os::sound::SteppedOutput::uninstall();
    }
    bool logged(const std::string& text) const {
        for (const std::string& line : log)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // A stream over a file written into the temp folder.
    bool openFile(noxl::DData& stream, const std::string& name, const std::vector<uint8_t>& bytes) {
        return stream.Open(dir.write(name, bytes).c_str());
    }
    static os::sound::SteppedOutput& output() { return *os::sound::SteppedOutput::current(); }

    testsupport::TempDir dir;
    std::vector<std::string> log;
};
