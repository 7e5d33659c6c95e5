// The stage music: the player's playlist and stream on the hand-stepped output, the stage
// natives that drive it, and the "bgmMute" setting. The playlist reads a source by its
// content, so 8-bit WAVE pieces (one byte a frame at the output rate) stand in for the Ogg
// Vorbis files: their levels tell the pieces apart in the mix.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio/DsndList.h"
#include "audio/DsndManager.h"
#include "audio/DsndStream.h"
#include "game/BgmPlayer.h"
#include "game/Stage.h"
#include "game/System.h"
#include "os/sound/stepped.h"
#include "platform/brkMsw.h"
#include "script/ScriptHost.h"
#include "tests/game/game_env.h"
#include "tests/support/wave_writers.h"

namespace {

using testsupport::Bytes;

constexpr uint32_t kSecond = 22050;  // output frames a second, and source frames of a piece
constexpr char16_t kFolder[] = u"tz/stage/clock/";

Bytes piece(const std::vector<uint8_t>& levels) {
    return testsupport::waveFile(testsupport::pcmFormatBody(1, kSecond, 8), Bytes(levels.begin(), levels.end()));
}
Bytes constant(uint8_t level, uint32_t frames) { return piece(std::vector<uint8_t>(frames, level)); }
int16_t mixed(uint8_t level) { return int16_t((int(level) - 128) << 8); }

// Waits for what the refill thread brings about; false after five seconds.
bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 5000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

class Bgm : public gametest::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        pack = registerPack();
        os::sound::SteppedOutput::install();
        ASSERT_TRUE(manager.Create(nullptr));
    }
    void TearDown() override {
        manager.Release();
        os::sound::SteppedOutput::uninstall();
        GameTest::TearDown();
    }
    void music(const std::string& name, const Bytes& file) { dir.write("tz/stage/clock/" + name + ".ogg", file); }
    // Plays from the stage folder; what listen hears counts from here.
    void play(tz::BgmPlayer& player, const char16_t* intro, const char16_t* main, bool repeat) {
        player.play(intro, main, kFolder, repeat);
        secondsMixed_ = 0;
    }
    // The left channel of the next `seconds` seconds, each mixed once the stream has refilled
    // for it (the refill thread stages one second ahead).
    std::vector<int16_t> listen(tz::BgmPlayer& player, int seconds) {
        std::vector<int16_t> heard;
        for (int s = 0; s < seconds; ++s) {
            const uint32_t want = ++secondsMixed_;
            if (player.stream()) eventually([&] { return player.stream()->GetRefills() >= want || idle(player); });
            output().clearCaptured();
            output().step(kSecond);
            const std::vector<int16_t>& mix = output().captured();
            for (size_t i = 0; i < mix.size(); i += 2) heard.push_back(mix[i]);
        }
        return heard;
    }
    static bool idle(tz::BgmPlayer& player) {
        return !player.stream() || player.stream()->GetControl() == noxl::DsndStream::kIdle;
    }
    static os::sound::SteppedOutput& output() { return *os::sound::SteppedOutput::current(); }

    int pack = 0;
    noxl::DsndManager manager;

private:
    uint32_t secondsMixed_ = 0;
};

TEST_F(Bgm, AnEmptyIntroAndARepeatingMainPieceLoopTheMainPieceFromItsStart) {
    // 301 frames of distinct levels: a repeat from anywhere but the start would show.
    std::vector<uint8_t> levels;
    for (uint32_t i = 0; i < 301; ++i) levels.push_back(uint8_t(10 + i % 230));
    music("loop", piece(levels));
    tz::BgmPlayer player(&manager, false, pack);
    play(player, u"", u"loop", true);
    ASSERT_TRUE(player.playlist());
    EXPECT_EQ(player.playlist()->GetCount(), 1);
    EXPECT_EQ(player.playlist()->GetFirst()->loopCount, -1);
    ASSERT_TRUE(player.stream());
    const std::vector<int16_t> heard = listen(player, 3);
    ASSERT_EQ(heard.size(), 3 * kSecond);
    for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], mixed(levels[i % levels.size()])) << i;
    EXPECT_FALSE(idle(player)) << "it repeats for ever";
    player.stop();
    EXPECT_FALSE(player.stream());
    EXPECT_FALSE(player.playlist());
    EXPECT_EQ(manager.GetStreamList().GetCount(), 0);
}

TEST_F(Bgm, AnIntroWithoutAMainPiecePlaysOnceAndFallsSilent) {
    music("intro", constant(200, 100));
    tz::BgmPlayer player(&manager, false, pack);
    play(player, u"intro", u"", true);
    ASSERT_TRUE(player.stream());
    EXPECT_EQ(player.playlist()->GetFirst()->loopCount, 0);
    const std::vector<int16_t> heard = listen(player, 3);
    for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], i < 100 ? mixed(200) : 0) << i;
    EXPECT_TRUE(eventually([&] { return idle(player); }));
}

TEST_F(Bgm, MutedMusicOpensBothPiecesAndIsNeverHeard) {
    music("intro", constant(200, 100));
    music("loop", constant(50, 300));
    tz::BgmPlayer player(&manager, true, pack);
    play(player, u"intro", u"loop", true);
    ASSERT_TRUE(player.playlist());
    EXPECT_EQ(player.playlist()->GetCount(), 2);
    EXPECT_FALSE(player.stream());
    EXPECT_EQ(manager.GetStreamList().GetCount(), 0);
    for (int16_t s : listen(player, 2)) ASSERT_EQ(s, 0);
}

TEST_F(Bgm, PlayingAgainRestartsFromTheNewIntro) {
    music("intro", constant(200, 100));
    music("loop", constant(50, 300));
    music("intro2", constant(120, 100));
    music("loop2", constant(30, 300));
    tz::BgmPlayer player(&manager, false, pack);
    play(player, u"intro", u"loop", true);
    const std::vector<int16_t> first = listen(player, 1);
    EXPECT_EQ(first[0], mixed(200));
    EXPECT_EQ(first[kSecond - 1], mixed(50));
    play(player, u"intro2", u"loop2", true);
    EXPECT_EQ(manager.GetStreamList().GetCount(), 1) << "the first stream was stopped and let go";
    const std::vector<int16_t> heard = listen(player, 2);
    for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], i < 100 ? mixed(120) : mixed(30)) << i;
}

TEST_F(Bgm, MissingOrMismatchedPiecesAreSkipped) {
    music("intro", constant(200, 100));
    music("stereo", testsupport::wave16(2, kSecond, {1, 2, 3, 4}));
    tz::BgmPlayer player(&manager, false, pack);
    // Two missing files: silence, and nothing to stream.
    play(player, u"none", u"alsoNone", true);
    EXPECT_FALSE(player.stream());
    EXPECT_EQ(player.playlist()->GetCount(), 0);
    // A main piece in another format than the intro is refused; the intro still plays.
    play(player, u"intro", u"stereo", true);
    EXPECT_EQ(player.playlist()->GetCount(), 1);
    ASSERT_TRUE(player.stream());
    const std::vector<int16_t> heard = listen(player, 2);
    for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], i < 100 ? mixed(200) : 0) << i;
    EXPECT_EQ(fatalCount(), 0);
}

TEST_F(Bgm, TheStageNativesPlayFromTheStageFolderAndStop) {
    music("loop", constant(50, 300));
    writeScript("tz/stage/clock/main", R"(
bgmPlay("", "loop", false);
function work() { suspend(); bgmStop(); }
)");
    tz::BgmPlayer player(&manager, false, pack);
    gametest::StageRig rig;
    rig.context.bgm = &player;
    rig.setUp(u"tz/stage/clock");
    tz::Stage& stage = rig.stage;
    ASSERT_EQ(fatalCount(), 0);
    ASSERT_TRUE(player.stream());
    EXPECT_EQ(player.playlist()->GetFirst()->loopCount, 0) << "repeat false plays the main piece once";
    stage.update();
    EXPECT_TRUE(player.stream());
    stage.update();
    EXPECT_FALSE(player.stream());
    EXPECT_FALSE(player.playlist());
    stage.teardown();
}

// "bgmMute" as System::init reads it: at most ten characters of the debug section, "true"
// compared ignoring case as the platform folds case. Full-width letters fold only among
// themselves, so full-width "true" is not "true" and does not mute.
TEST_F(Bgm, MuteSettingIsTrueInAnyAsciiCaseOnly) {
    struct Row {
        const char* line;  // the debug section's line, or empty for no key
        bool muted;
    } rows[] = {
        {"bgmMute=true", true},        {"bgmMute=TRUE", true},      {"bgmMute=tRuE", true},
        {"bgmMute=ＴＲＵＥ", false},   {"bgmMute=ｔｒｕｅ", false}, {"bgmMute=1", false},
        {"bgmMute=yes", false},        {"bgmMute=", false},         {"", false},
        {"bgmMute=truetruetrue", false},  // cut to ten characters it is still not "true"
        {"bgmMute=true1", false},
    };
    for (const Row& r : rows) {
        dir.write(besideExe("ini").substr(dir.path().size() + 1), "[debug]\r\n" + std::string(r.line) + "\r\n");
        brkMswInit();
        char16_t value[11] = {};
        tz::System::readDebugSetting(u"bgmMute", value, 11);
        EXPECT_EQ(tz::systemSettingIsTrue(value), r.muted) << r.line;
        brkMswExit();
    }
}

} // namespace
