// The demo as a player runs it: the game binary from its own copy of the run folder with the
// executable and "res.dat" only, the loose data folder left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "os/text/cp932.h"
#include "platform/brkCore.h"
#include "platform/brkFile.h"
#include "tests/support/game_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string readEntry(const std::string& name) {
    BRENK_FILE* f = brkFileOpen(BRENK_FILE_READ, os::utf8ToUtf16(name).c_str(), 0);
    if (!f) return "<none>";
    std::string out;
    char buffer[4096];
    brkFileEnter();
    for (uint64_t got = 0; brkFileRead(sizeof buffer, buffer, f, &got) >= 0 && got > 0;) out.append(buffer, got);
    brkFileLeave();
    brkFileClose(f);
    return out;
}

// The pack's entry count: the big-endian word at 16 of the header, each byte stored XORed
// with the low byte of its offset.
uint32_t packEntryCount(const std::string& path) {
    const std::vector<uint8_t> bytes = testsupport::readFile(path);
    if (bytes.size() < 20) return 0;
    uint32_t count = 0;
    for (size_t i = 16; i < 20; ++i) count = count << 8 | uint8_t(bytes[i] ^ i);
    return count;
}

// What the build wrote into the data folder, as its list names it, is in the pack as it is
// now (a rule that writes content without the pack depending on it leaves the pack behind),
// and nothing else is: not a file an earlier build left in the folder.
TEST(DemoPack, HoldsWhatTheBuildWroteAsItIsAndNothingElse) {
    brkCoreInit();
    // Nothing on disk beside the module folder: every file is found in the pack or not at all.
    testsupport::TempDir empty;
    _brkFileSetModuleFolder(os::utf8ToUtf16(empty.path() + "/").c_str());
    ASSERT_EQ(brkFileMountPackPath(os::utf8ToUtf16(GAME_RUN_FOLDER "/res.dat").c_str()), BRENK_OK);
    std::ifstream list(GAME_PACK_LIST);
    ASSERT_TRUE(list) << GAME_PACK_LIST;
    std::set<std::string> listed;
    for (std::string name; std::getline(list, name);) {
        if (name.empty()) continue;
        listed.insert(name);
        const auto bytes = testsupport::readFile((fs::path(GAME_RUN_FOLDER) / name).string());
        EXPECT_EQ(readEntry(name), std::string(bytes.begin(), bytes.end())) << name;
    }
    EXPECT_EQ(packEntryCount(GAME_RUN_FOLDER "/res.dat"), listed.size());
    for (const char* folder : {"sys", "tz"})
        for (const auto& e : fs::recursive_directory_iterator(fs::path(GAME_RUN_FOLDER) / folder)) {
            const std::string name = fs::relative(e.path(), GAME_RUN_FOLDER).generic_string();
            if (e.is_regular_file() && !listed.count(name)) {
                EXPECT_EQ(readEntry(name), "<none>") << name;
            }
        }
    // The start needs at least these.
    for (const char* name : {"sys/config.cnut", "sys/renderer.csa", "tz/sys/main.cnut", "tz/sys/effect/effdef.dat",
                             "tz/sys/effect/effdata.dat", "tz/stage/clock/main.dgo", "tz/stage/clock/main.cnut",
                             "tz/stage/clock/effdata.dat", "tz/stage/clock/intro.ogg", "tz/stage/clock/loop.ogg",
                             "tz/se/systemclock.prp", "tz/se/chime.wav"})
        EXPECT_TRUE(listed.count(name)) << name;
    brkFileUnmountAll();
    _brkFileSetModuleFolder(nullptr);
}

TEST(DemoRun, PlaysThreeThousandFramesFromThePackAlone) {
    testsupport::TempDir dir;
    testsupport::copyRunFolder(GAME_RUN_FOLDER, dir.path(), {"res.dat"});
    ASSERT_FALSE(fs::exists(dir.file("sys")));
    ASSERT_FALSE(fs::exists(dir.file("tz")));
    dir.write("answers.txt", std::string(testsupport::kStartAnswers));
    testsupport::GameRunOptions options({"--answers", "answers.txt", "--frames", "3000"});
    options.timeoutSeconds = 600;
    const testsupport::GameResult r = testsupport::runGame(dir.path(), options);
    testsupport::expectOrderlyEnd(r);
    // The settings were saved by the configuration window's start button.
    EXPECT_TRUE(fs::exists(dir.file("game.ini")));
}

} // namespace
