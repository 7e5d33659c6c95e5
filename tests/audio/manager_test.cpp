// The sound manager, static sounds and voices on the hand-stepped device.
#include "audio/DsndManager.h"
#include "audio_fixture.h"

using namespace testsupport;
using noxl::DsndBuffer;
using noxl::DsndData;
using noxl::DsndManager;
using noxl::rcptr;

namespace {

class ManagerTest : public AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        ASSERT_TRUE(manager.Create(nullptr));
    }
    rcptr<DsndBuffer> load(const char* name, const Bytes& file) {
        noxl::DData stream;
        EXPECT_TRUE(openFile(stream, "s.wav", file));
        return manager.CreateBuffer(name, stream, 0, 0);
    }
    Bytes tone() { return wave16(2, 22050, {100, 200, 300, 400, 500, 600}); }
    DsndManager manager;
};

TEST_F(ManagerTest, CreateTwiceKeepsTheFirstDevice) {
    os::sound::Device* first = manager.GetDevice();
    EXPECT_FALSE(manager.Create(nullptr));
    EXPECT_EQ(manager.GetDevice(), first);
    EXPECT_EQ(manager.GetFlags(), DsndManager::kHasDevice);
    EXPECT_TRUE(logged("[Dsnd] Create mode"));
}

TEST_F(ManagerTest, NoDeviceMeansSilence) {
    DsndManager silent;
    os::sound::SteppedOutput::install(true);
    EXPECT_FALSE(silent.Create(nullptr));
    noxl::DData stream;
    ASSERT_TRUE(openFile(stream, "s.wav", tone()));
    EXPECT_FALSE(silent.CreateBuffer("a", stream, 0, 0));
    EXPECT_FALSE(silent.Release());
}

TEST_F(ManagerTest, SecondBufferByNameDoesNotReadItsStream) {
    rcptr<DsndBuffer> a = load("Se/Hit", tone());
    ASSERT_TRUE(a);
    noxl::DData unopened;  // reading it would fail
    rcptr<DsndBuffer> b = manager.CreateBuffer("se/hit", unopened, 0, 0);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->GetData(), a->GetData());
    EXPECT_EQ(manager.GetDataList().GetCount(), 1);
    EXPECT_FALSE(manager.CreateBufferFromLoaded("other", 0, 0));
    // Both voices play the decoded sound.
    b->PlayVoice(0);
    output().step(3);
    EXPECT_EQ(output().captured(), (std::vector<int16_t>{100, 200, 300, 400, 500, 600}));
}

TEST_F(ManagerTest, VoicesShareTheFirstVoicesMemory) {
    rcptr<DsndBuffer> first = load("x", tone());
    rcptr<DsndBuffer> second = manager.CreateBufferFromLoaded("x", 3, 0);
    rcptr<DsndBuffer> third = manager.CreateBufferFromLoaded("X", 0, 0);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(second->GetFlags(), 0u);  // neither 3D nor voice management is granted
    EXPECT_EQ(manager.GetDevice()->bufferCount(), 3u);
    // Releasing the first voice keeps the sound listed and playable through the others.
    EXPECT_TRUE(first->Release());
    EXPECT_FALSE(first->Release());
    EXPECT_EQ(manager.GetDataList().GetCount(), 1);
    third->PlayVoice(0);
    output().step(1);
    EXPECT_EQ(output().captured(), (std::vector<int16_t>{100, 200}));
    // The last voice takes the sound out; the next request reads the file again.
    second->Release();
    third->Release();
    EXPECT_EQ(manager.GetDataList().GetCount(), 0);
    EXPECT_FALSE(manager.CreateBufferFromLoaded("x", 0, 0));
    EXPECT_TRUE(load("x", tone()));
}

TEST_F(ManagerTest, PickVoice) {
    rcptr<DsndBuffer> v = load("p", tone());
    uint32_t index = 7;
    EXPECT_TRUE(v->_PickVoice(&index));  // stopped
    EXPECT_EQ(index, 0u);
    v->PlayVoice(0);
    index = 7;
    EXPECT_TRUE(v->_PickVoice(&index));  // playing once: the largest cursor of one
    EXPECT_EQ(index, 0u);
    EXPECT_TRUE(v->IsPlaying());
    v->GetVoice(0)->stop();
    v->PlayFlags(0) = 1;
    v->PlayVoice(0);
    index = 7;
    EXPECT_FALSE(v->_PickVoice(&index));  // looping voices are never taken
    EXPECT_EQ(index, 7u);
    v->Release();
    EXPECT_FALSE(v->IsPlaying());
    EXPECT_FALSE(v->_PickVoice(&index));
}

TEST_F(ManagerTest, UnreadableSoundGivesNullAndALogLine) {
    EXPECT_FALSE(load("bad", Bytes(40, 1)));
    EXPECT_TRUE(logged("[DsndData] Can't read wave data \""));
    EXPECT_EQ(manager.GetDataList().GetCount(), 0);
    // Too small for a sound buffer: the sound loads, the voice is null.
    EXPECT_FALSE(load("tiny", wave16(1, 22050, {1})));
}

TEST_F(ManagerTest, CloseOfASoundHeldOnlyByTheManager) {
    // The sound is held by the manager's list alone; Close releases the last voice, which
    // unlists the sound while Close is still running.
    rcptr<DsndBuffer> v = load("c", tone());
    DsndData* data = v->GetData();
    v.Release();  // the voice list still holds the voice
    ASSERT_EQ(manager.GetDataList().GetCount(), 1);
    EXPECT_TRUE(data->Close());
    EXPECT_EQ(manager.GetDataList().GetCount(), 0);
}

TEST_F(ManagerTest, ReleaseClosesEverything) {
    rcptr<DsndBuffer> a = load("a", tone()), b = load("b", tone()), c = load("c", tone());
    a->PlayVoice(0);
    EXPECT_TRUE(manager.Release());
    EXPECT_EQ(manager.GetDataList().GetCount(), 0);
    EXPECT_EQ(manager.GetFlags(), 0u);
    EXPECT_FALSE(a->IsPlaying());
    EXPECT_FALSE(a->GetData());
    EXPECT_FALSE(manager.Release());
    EXPECT_TRUE(manager.Create(nullptr));  // and again
}

} // namespace
