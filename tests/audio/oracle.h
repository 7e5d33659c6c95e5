// Independent decoders (sox, vorbis-tools) as oracles: run a command line, read the PCM
// samples of a WAVE file.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

inline bool haveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// The 16-bit samples of a PCM WAVE file's "data" chunk (empty when there is none).
inline std::vector<int16_t> wavSamples(const std::string& path) {
    const std::vector<uint8_t> b = testsupport::readFile(path);
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const uint32_t size = b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16 | uint32_t(b[at + 7]) << 24;
        if (std::string(b.begin() + at, b.begin() + at + 4) == "data") {
            std::vector<int16_t> out;
            for (size_t i = at + 8; i + 1 < b.size() && i + 1 < at + 8 + size; i += 2)
                out.push_back(static_cast<int16_t>(b[i] | b[i + 1] << 8));
            return out;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

#define REQUIRE_TOOL(name)                                                                     \
    if (!haveTool(name)) GTEST_SKIP() << name << " is missing (scripts/deps.sh installs it)"
