// Sound-effect groups: "prp" parsing, voice choice and stealing, keys and emitters, over a
// folder pack in a temp folder and the hand-stepped device.
#include "audio/LSeManager.h"
#include "audio_fixture.h"
#include "base/LMessage.h"
#include "base/lfm.h"
#include "os/msgbox/recording.h"

using namespace testsupport;
using noxl::rcptr;

namespace {

// Plays sound-effect groups from small "prp" texts and checks slots, voices, keys and reference
// counts after each step. A test writes a group text to the temp folder, loads it through the
// registered pack, then drives the manager with Play, StopKey and Update; the output advances only
// when stepped by hand. The packs, application folder and message mode are global, so setup and
// teardown both reset them. Loads share one group name, so a test that needs new text must first
// unload the old group or release the manager.
class SeTest : public AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        lfmClearPack();
        oldMode = lGetMessageMode();
        lSetMessageMode(kLMessageBox);
        lfmSetApplicationFolder((dir.path() + "/").c_str());
        pack = lfmRegistPack("");
        // A failed assertion here ends SetUp and skips the test body, but TearDown still runs.
        ASSERT_TRUE(manager.Create(nullptr));
        se.SetSoundManager(rcptr<noxl::DsndManager>::View(&manager));
        se.SetVelocityFactor(60.0f);
        se.SetPack(pack);
        // Four frames of a constant tone.
        dir.write("se/a.wav", wave16(1, 22050, {1000, 1000, 1000, 1000}));
    }
    void TearDown() override {
        // The effects play through the sound manager, so they are released before it.
        se.Release();
        manager.Release();
        lfmClearPack();
        lfmSetApplicationFolder("");
        lSetMessageMode(oldMode);
        AudioTest::TearDown();
    }
    // Overwrites the same file on each call. LoadGroup takes the name without its extension and
    // returns a group already loaded under that name, with one more reference.
    LSeManager::_GROUPINFO* load(const std::string& text) {
        dir.write("se/g.prp", text);
        return se.LoadGroup("se/g");
    }
    // Bit 0 of the state marks a voice that is in the active list.
    static bool active(const LSeManager::_VOICEINFO& v) { return v.state & 1; }
    uint32_t activeCount() const {
        uint32_t n = 0;
        for (auto* v = se.GetActiveHead(); v; v = v->activeNext) ++n;
        return n;
    }

    // Declared before se, so it is destroyed after it.
    noxl::DsndManager manager;
    LSeManager se;
    int pack = 0;
    int oldMode = 1;
};

TEST_F(SeTest, SlotsFromHeaders) {
    // The slot count is the highest @se number plus one, even for a number in mid-line: "@se0
    // name=a @se5" gives 6. Slots without a header of their own take the @prop or built-in count
    // but get no voices.
    struct Case {
        const char* what;
        const char* text;
        uint32_t slots;
        std::vector<uint32_t> counts;   // per slot
        std::vector<bool> voiced;       // per slot: voices were made
    } cases[] = {
        {"@se0 and @se3 give four slots", "@se0 name=a count=2\r\n@se3 name=a\r\n", 4, {2, 1, 1, 1},
         {true, false, false, true}},
        {"a leading zero counts the slot but is not its header", "@se01 name=a count=2\n@se0 name=a\n", 2, {1, 1},
         {true, false}},
        {"@prop defaults", "@prop count=3 priority=5\r@se1 name=a\r", 2, {3, 3}, {false, true}},
        {"blanks and case", "  @SE0\tName = a  COUNT= 2\n", 1, {2}, {true}},
        {"negative counts are ignored", "@se0 name=a count=-4\n", 1, {1}, {true}},
        {"tokens after a header count too", "@se0 name=a @se5\n@se2 @se4\n", 6, {1, 1, 1, 1, 1, 1},
         {true, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LSeManager::_GROUPINFO* g = load(c.text);
        ASSERT_TRUE(g);
        ASSERT_EQ(g->slotCount, c.slots);
        for (uint32_t j = 0; j < c.slots; ++j) {
            SCOPED_TRACE(j);
            EXPECT_EQ(g->slots[j].count, c.counts[j]);
            EXPECT_EQ(bool(g->slots[j].voices), c.voiced[j]);
        }
        // The count must reach 0 here, or the next case would get this group back instead of its
        // own text.
        EXPECT_EQ(se.UnloadGroup(g), 0u);
    }
}

TEST_F(SeTest, Flags) {
    LSeManager::_GROUPINFO* g = load(
        "@prop flags=stop\n"
        "@se0 name=a flags=slave\n"
        "@se1 name=a flags=\"3d slave STOP odd\"\n"
        "@se2 name=a\n"
        "@se3 name=a flags=\"voice\"\n");
    // A slot's own flags replace the @prop ones rather than adding to them, so stop is gone here
    // too.
    EXPECT_EQ(g->slots[0].flags, 0u);  // slave without 3d
    // Flag words match in any case, and the unknown "odd" adds no bit.
    EXPECT_EQ(g->slots[1].flags, LSeManager::kFlag3d | LSeManager::kFlagSlave | LSeManager::kFlagStop);
    EXPECT_EQ(g->slots[2].flags, LSeManager::kFlagStop);
    EXPECT_EQ(g->slots[3].flags, 0u);
    // The priority when neither @prop nor the slot gives one.
    EXPECT_EQ(g->slots[2].priority, 0xFFFFFFFFu);
}

TEST_F(SeTest, FourPlaysStealVoiceZero) {
    LSeManager::_GROUPINFO* g = load("@se0 name=a count=3\n");
    LSeManager::_SEINFO& slot = g->slots[0];
    for (int i = 0; i < 3; ++i) se.Play(g, nullptr, 0, nullptr);
    // The newest voice is at the head: plays one to three took voices 0, 1 and 2.
    EXPECT_EQ(se.GetActiveHead(), &slot.voices[2]);
    se.Play(g, nullptr, 0, nullptr);
    // With all three voices busy the fourth play takes the oldest, voice 0, and moves it to the
    // head, so the active count stays 3.
    EXPECT_EQ(se.GetActiveHead(), &slot.voices[0]);
    EXPECT_EQ(activeCount(), 3u);
    EXPECT_EQ(g->references, 4u);  // the load and three active voices
    // Ended voices stay active until Update retires them.
    output().step(8);
    EXPECT_EQ(activeCount(), 3u);
    se.Update();
    EXPECT_EQ(activeCount(), 0u);
    // Each retired voice gave back its reference, leaving the one from the load.
    EXPECT_EQ(g->references, 1u);
}

TEST_F(SeTest, OutOfRangeSlotsPlayNothing) {
    LSeManager::_GROUPINFO* g = load("@se0 name=a\n@se2 name=missing\n");
    se.Play(g, nullptr, -1, nullptr);
    // The slots are 0 to 2, so 3 is the first index past the end.
    se.Play(g, nullptr, 3, nullptr);
    se.Play(g, nullptr, 1, nullptr);  // no name
    se.Play(g, nullptr, 2, nullptr);  // no file
    se.Play(nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(activeCount(), 0u);
    // A slot whose sound can't be loaded ends with a count of 0.
    EXPECT_EQ(g->slots[2].count, 0u);
    se.Play(g, nullptr, 0, nullptr);
    EXPECT_EQ(activeCount(), 1u);
    // The voice sounds.
    output().step(1);
    EXPECT_EQ(output().captured(), (std::vector<int16_t>{1000, 1000}));
}

TEST_F(SeTest, StopKeyStopsStopVoicesAndDetachesSlaves) {
    LSeManager::_GROUPINFO* g = load("@se0 name=a flags=stop\n@se1 name=a flags=\"3d slave\"\n");
    // Floats 0 to 2 are the position and 6 to 8 the velocity.
    float emitter[9] = {1, 2, 3, 0, 0, 0, 0.5f, 0, -1};
    int owner = 0;
    se.Play(g, emitter, 0, &owner);
    se.Play(g, emitter, 1, &owner);
    // Both voices have the same owner, so they share one key.
    ASSERT_EQ(se.GetKeyCount(), 1u);
    LSeManager::_VOICEINFO& slave = g->slots[1].voices[0];
    EXPECT_EQ(slave.position[0], 1.0f);
    se.StopKey(&owner);
    EXPECT_FALSE(active(g->slots[0].voices[0]));
    EXPECT_TRUE(active(slave));
    // The slave must drop its pointer, since the owner's emitter may be gone after StopKey.
    EXPECT_EQ(slave.emitter, nullptr);
    se.Update();  // moves on with its last velocity
    // One Update adds the velocity once: x is 1 + 0.5 = 1.5 and z is 3 - 1 = 2.
    EXPECT_EQ(slave.position[0], 1.5f);
    EXPECT_EQ(slave.position[2], 2.0f);
}

TEST_F(SeTest, KeyCompaction) {
    LSeManager::_GROUPINFO* g = load("@se0 name=a count=3 flags=stop\n");
    int k1 = 0, k2 = 0, k3 = 0;
    se.Play(g, nullptr, 0, &k1);
    se.Play(g, nullptr, 0, &k2);
    se.Play(g, nullptr, 0, &k3);
    ASSERT_EQ(se.GetKeyCount(), 3u);
    se.StopKey(&k1);
    ASSERT_EQ(se.GetKeyCount(), 2u);
    // The last key fills the gap, so key order is not kept: k3 moves from index 2 to 0.
    EXPECT_EQ(se.GetKey(0).owner, &k3);
    // Voices store their key's index, so the move must also rewrite it in the moved key's voices.
    EXPECT_EQ(se.GetKey(0).first->key, 0);
    EXPECT_EQ(se.GetKey(1).owner, &k2);
    se.StopKey(&k2);
    se.StopKey(&k3);
    EXPECT_EQ(se.GetKeyCount(), 0u);
    EXPECT_EQ(activeCount(), 0u);
}

TEST_F(SeTest, LoadTwiceUnloadTwice) {
    LSeManager::_GROUPINFO* g = load("@se0 name=a\n");
    // Group names match in any case, so this adds a reference instead of a second group.
    EXPECT_EQ(se.LoadGroup("SE/G"), g);
    EXPECT_EQ(g->references, 2u);
    EXPECT_EQ(se.UnloadGroup(g), 1u);
    EXPECT_EQ(se.GetGroupCount(), 1u);
    EXPECT_EQ(manager.GetDataList().GetCount(), 1);
    EXPECT_EQ(se.UnloadGroup(g), 0u);
    EXPECT_EQ(se.GetGroupCount(), 0u);
    EXPECT_EQ(manager.GetDataList().GetCount(), 0);  // the sound went with its last voice
}

TEST_F(SeTest, OutOfRangeNumbersAreFatalNamingTheFile) {
    // The long numbers don't fit in 32 bits, and the last not even in 64, so they must be caught
    // rather than wrap into range.
    const char* texts[] = {"@se99999999999 name=a\n", "@se4096 name=a\n", "@se0 name=a count=100000\n",
                           "@se0 name=a count=99999999999999999999\n"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // Made anew for each text, so the box count below covers one load.
        os::RecordingMessageBox rec;
        EXPECT_THROW(load(text), LExceptGame);
        const auto boxes = rec.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find("g.prp"), std::string::npos);
        se.Release();
        // Set again after Release so that the next load has a sound manager.
        se.SetSoundManager(rcptr<noxl::DsndManager>::View(&manager));
    }
    // 4095 is the highest slot number accepted; 4096 was refused above.
    EXPECT_TRUE(load("@se4095\n"));
}

TEST_F(SeTest, DamagedGroupFilesLoadOrEndClearly) {
    // Every prefix and many single-byte changes of a group file: it loads, or ends the run
    // with a message; nothing reads outside the text (the sanitizer build checks).
    const std::string good = "@prop count=2 flags=\"3d stop\"\r\n@se0 name=a priority=3\r\n@se2 name=\"a\" count=1\n";
    std::vector<std::string> texts;
    // The bound is inclusive, so both the empty and the whole text are tried: 78 prefixes of 77
    // bytes.
    for (size_t cut = 0; cut <= good.size(); ++cut) texts.push_back(good.substr(0, cut));
    for (size_t i = 0; i < good.size(); ++i)
        for (char c : {'\0', '"', '\\', '9', ' ', '\x81'}) {
            std::string t = good;
            t[i] = c;
            texts.push_back(t);
        }
    os::RecordingMessageBox rec;
    for (const std::string& t : texts) {
        try {
            LSeManager::_GROUPINFO* g = load(t);
            se.Play(g, nullptr, 0, nullptr);
            // The recorder's address serves only as an owner key. Slot 2 may not exist in a
            // damaged group, and then nothing plays.
            se.Play(g, nullptr, 2, &rec);
            se.Update();
            se.StopKey(&rec);
        } catch (const LExceptGame&) {
        }
        // Runs after a throw as well, so no group carries over to the next text.
        se.Release();
        se.SetSoundManager(rcptr<noxl::DsndManager>::View(&manager));
    }
    EXPECT_EQ(se.GetGroupCount(), 0u);
}

} // namespace
