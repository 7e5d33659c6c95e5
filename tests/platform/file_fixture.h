// A temp folder as the module folder, with every pack unmounted afterwards.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "os/text/cp932.h"
#include "platform/brkFile.h"
#include "tests/support/temp_dir.h"

class PlatformFileTest : public ::testing::Test {
protected:
    void SetUp() override { _brkFileSetModuleFolder(os::utf8ToUtf16(dir.path()).c_str()); }
    void TearDown() override {
        brkFileUnmountAll();
        _brkFileSetModuleFolder(nullptr);
    }
    std::u16string path(const std::string& name) const { return os::utf8ToUtf16(dir.file(name)); }

    // Reads the whole handle under the file section.
    static std::string readAll(BRENK_FILE* f, uint64_t chunk = 4096) {
        std::string out;
        std::string buf(chunk, '\0');
        brkFileEnter();
        for (;;) {
            uint64_t got = 0;
            if (brkFileRead(chunk, buf.data(), f, &got) < 0 || got == 0) break;
            out.append(buf.data(), got);
        }
        brkFileLeave();
        return out;
    }

    testsupport::TempDir dir;
};
