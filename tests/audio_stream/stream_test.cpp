// Playlists and streams with their refill thread, on the hand-stepped sound output.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "audio/DsndList.h"
#include "audio/DsndManager.h"
#include "audio/DsndStream.h"
#include "os/sound/stepped.h"
#include "tests/support/mpeg_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wave_writers.h"

using namespace testsupport;
using noxl::DsndList;
using noxl::DsndManager;
using noxl::DsndStream;
using noxl::rcptr;

namespace {

constexpr uint32_t kSecond = 22050;  // output frames per second, and source frames below

// An 8-bit mono WAVE at 22050 Hz: one source byte per output frame.
Bytes wave8(uint8_t value, uint32_t count) {
    return waveFile(pcmFormatBody(1, kSecond, 8), Bytes(count, value));
}
int16_t mixed8(uint8_t value) { return int16_t((int(value) - 128) << 8); }

// Waits for a condition the refill thread brings about; false after five seconds.
bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 5000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        os::sound::SteppedOutput::install();
        ASSERT_TRUE(manager.Create(nullptr));
    }
    void TearDown() override {
        manager.Release();
        os::sound::SteppedOutput::uninstall();
    }
    bool add(DsndList& list, const Bytes& file, int32_t loops) {
        noxl::DData stream;
        if (!stream.Open(dir.write("e" + std::to_string(files++) + ".wav", file).c_str())) return false;
        return list.Add(stream, loops);
    }
    rcptr<DsndStream> streamOf(std::initializer_list<std::pair<Bytes, int32_t>> entries) {
        rcptr<DsndList> list = rcptr<DsndList>::Make();
        for (const auto& [file, loops] : entries) EXPECT_TRUE(add(*list, file, loops));
        return manager.CreateStream(list);
    }
    // Mixes one second; returns its left channel.
    std::vector<int16_t> second() {
        output().clearCaptured();
        output().step(kSecond);
        std::vector<int16_t> left;
        for (size_t i = 0; i < output().captured().size(); i += 2) left.push_back(output().captured()[i]);
        return left;
    }
    static os::sound::SteppedOutput& output() { return *os::sound::SteppedOutput::current(); }
    static bool idle(DsndStream& s) { return s.GetControl() == DsndStream::kIdle; }

    TempDir dir;
    int files = 0;
    DsndManager manager;
};

TEST(Playlist, LoopCountsAndFormats) {
    os::sound::SteppedOutput::install();
    TempDir dir;
    auto add = [&](DsndList& list, const Bytes& file, int32_t loops) {
        noxl::DData stream;
        EXPECT_TRUE(stream.Open(dir.write("w.wav", file).c_str()));
        return list.Add(stream, loops);
    };
    // A count of 2 plays three times in the first pass, once after Reset.
    DsndList twice;
    ASSERT_TRUE(add(twice, wave8(1, 10), 2));
    twice.Reset();
    EXPECT_TRUE(twice.Next());
    EXPECT_TRUE(twice.Next());
    EXPECT_FALSE(twice.Next());
    EXPECT_FALSE(twice.GetCurrent());
    twice.Reset();
    EXPECT_TRUE(twice.GetCurrent());
    EXPECT_FALSE(twice.Next());

    // Two single entries run out after the second; another rate is refused.
    DsndList pair;
    ASSERT_TRUE(add(pair, wave16(2, 22050, {1, 2}), 0));
    EXPECT_FALSE(add(pair, wave16(2, 44100, {1, 2}), 0));
    EXPECT_EQ(pair.GetCount(), 1);
    ASSERT_TRUE(add(pair, wave16(2, 22050, {3, 4}), 0));
    EXPECT_FALSE(add(pair, Bytes{'n', 'o', 'p', 'e'}, 0));
    pair.Reset();
    EXPECT_TRUE(pair.Next());
    EXPECT_FALSE(pair.Next());
    EXPECT_FALSE(pair.GetCurrent());
    EXPECT_FALSE(pair.Next());
    os::sound::SteppedOutput::uninstall();
}

// On an output that mixes on a thread of its own, in real time: the refill thread's writes
// reach the mix (the sanitizer build checks that they are ordered), and a short entry ends
// by itself. The wait is a bound, not a measurement.
TEST(RealTimeStream, PlaysToItsNaturalEnd) {
    os::sound::installOutputFactory(&os::sound::makeNullOutput);
    {
        TempDir dir;
        DsndManager manager;
        ASSERT_TRUE(manager.Create(nullptr));
        rcptr<DsndList> list = rcptr<DsndList>::Make();
        noxl::DData file;
        ASSERT_TRUE(file.Open(dir.write("short.wav", wave8(200, 2000)).c_str()));
        ASSERT_TRUE(list->Add(file, 0));
        rcptr<DsndStream> s = manager.CreateStream(list);
        ASSERT_TRUE(s);
        s->Play();
        EXPECT_TRUE(eventually([&] { return s->GetControl() == DsndStream::kIdle; }));
        EXPECT_EQ(s->GetRefills(), 1u);
        manager.Release();
    }
    os::sound::installOutputFactory(nullptr);
}

TEST_F(StreamTest, EmptyPlaylistGivesNoStream) {
    EXPECT_FALSE(manager.CreateStream(rcptr<DsndList>::Make()));
    EXPECT_FALSE(manager.CreateStream(nullptr));
    EXPECT_EQ(manager.GetStreamList().GetCount(), 0);
}

TEST_F(StreamTest, ShortEntryEndsAtTheSecondNotificationPaddedWithSilence) {
    rcptr<DsndStream> s = streamOf({{wave8(200, 100), 0}});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetBuffer()->size(), 2 * kSecond);
    s->Play();
    // The notification at 0 fires as play starts: the staged (silent) second goes to the
    // second half.
    ASSERT_TRUE(eventually([&] { return s->GetRefills() == 1; }));
    const std::vector<int16_t> first = second();
    ASSERT_EQ(first.size(), kSecond);
    for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(first[i], mixed8(200)) << i;
    // 8-bit silence is 0x80, which mixes to 0.
    for (uint32_t i = 100; i < kSecond; ++i) ASSERT_EQ(first[i], 0) << i;
    // Reaching the half is the second notification: the thread ends there.
    ASSERT_TRUE(eventually([&] { return idle(*s); }));
    EXPECT_EQ(s->GetRefills(), 1u);
    uint32_t status = 1;
    ASSERT_TRUE(s->GetBuffer()->getStatus(&status));
    EXPECT_EQ(status & os::sound::kStatusPlaying, 0u);
}

TEST_F(StreamTest, IntroductionOnceThenTheMainPartUntilStop) {
    rcptr<DsndStream> s = streamOf({{wave8(200, 100), 0}, {wave8(50, 30), -1}});
    ASSERT_TRUE(s);
    s->Play();
    std::vector<int16_t> heard;
    for (int sec = 0; sec < 4; ++sec) {
        ASSERT_TRUE(eventually([&] { return s->GetRefills() == uint32_t(sec + 1); })) << sec;
        const std::vector<int16_t> part = second();
        heard.insert(heard.end(), part.begin(), part.end());
    }
    for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(heard[i], mixed8(200)) << i;
    for (size_t i = 100; i < heard.size(); ++i) ASSERT_EQ(heard[i], mixed8(50)) << i;
    EXPECT_FALSE(idle(*s));
    s->Play();  // running: nothing happens
    s->Stop();
    EXPECT_TRUE(idle(*s));
    s->Stop();  // idle: returns at once
}

TEST_F(StreamTest, VariableBitrateMpegWithoutHeaderPlaysToItsEnd) {
    // Eight seconds whose first frame has the highest bitrate: all eight are heard, then silence.
    const std::string path = dir.file("vbr.mp3");
    ASSERT_TRUE(writeHeaderlessVbr(path));
    rcptr<DsndList> list = rcptr<DsndList>::Make();
    noxl::DData file;
    ASSERT_TRUE(file.Open(path.c_str()));
    ASSERT_TRUE(list->Add(file, 0));
    rcptr<DsndStream> s = manager.CreateStream(list);
    ASSERT_TRUE(s);
    s->Play();
    std::vector<int16_t> heard;
    for (uint32_t sec = 0; sec < 11; ++sec) {
        ASSERT_TRUE(eventually([&] { return s->GetRefills() >= sec + 1 || idle(*s); })) << sec;
        const std::vector<int16_t> part = second();
        heard.insert(heard.end(), part.begin(), part.end());
    }
    EXPECT_TRUE(eventually([&] { return idle(*s); }));
    size_t last = heard.size();
    while (last > 0 && heard[last - 1] == 0) --last;
    EXPECT_GT(last, 7 * kSecond + kSecond * 9 / 10);
    EXPECT_LT(last, 8 * kSecond + kSecond / 10);
}

TEST_F(StreamTest, SixteenBitEntriesPadWithZero) {
    rcptr<DsndStream> s = streamOf({{wave16(1, kSecond, {-5, -5, -5}), 0}});
    ASSERT_TRUE(s);
    s->Play();
    ASSERT_TRUE(eventually([&] { return s->GetRefills() == 1; }));
    const std::vector<int16_t> first = second();
    EXPECT_EQ(first[2], -5);
    EXPECT_EQ(first[3], 0);
    EXPECT_EQ(first[kSecond - 1], 0);
}

TEST_F(StreamTest, SilentLoopingEntryEndsInsteadOfSpinning) {
    rcptr<DsndStream> s = streamOf({{wave8(9, 0), -1}});
    ASSERT_TRUE(s);
    s->Play();
    ASSERT_TRUE(eventually([&] { return s->GetRefills() == 1; }));
    second();
    EXPECT_TRUE(eventually([&] { return idle(*s); }));
    s->Stop();
    EXPECT_TRUE(s->Close());
}

TEST_F(StreamTest, FailingLocksEndTheThreadAndPlayReturns) {
    rcptr<DsndStream> s = streamOf({{wave8(200, 50000), 0}});
    ASSERT_TRUE(s);
    manager.GetDevice()->failNextLocks(2);
    s->Play();
    EXPECT_TRUE(eventually([&] { return idle(*s); }));
    // The next Play works again.
    s->Play();
    EXPECT_FALSE(idle(*s));
    s->Stop();
    EXPECT_TRUE(idle(*s));
}

TEST_F(StreamTest, PlayAfterANaturalEndThenAnImmediateStopAndClose) {
    rcptr<DsndStream> s = streamOf({{wave8(200, 10), 0}});
    ASSERT_TRUE(s);
    for (int round = 0; round < 3; ++round) {
        s->Play();
        ASSERT_TRUE(eventually([&] { return s->GetRefills() == 1; }));
        second();
        ASSERT_TRUE(eventually([&] { return idle(*s); }));
    }
    // An end signal left from the earlier thread must not let Play return before the new
    // thread runs: Stop then waits for it, and Close frees nothing under it.
    s->Play();
    EXPECT_FALSE(idle(*s));
    s->Stop();
    EXPECT_TRUE(idle(*s));
    EXPECT_TRUE(s->Close());
    EXPECT_FALSE(s->Close());
    EXPECT_EQ(manager.GetStreamList().GetCount(), 0);
}

TEST_F(StreamTest, CloseOfARunningStreamHeldOnlyByTheManager) {
    // Close takes the stream out of the manager's list, which held its last handle.
    DsndStream* s = streamOf({{wave8(1, 100), -1}}).get();
    ASSERT_TRUE(s);
    s->Play();
    EXPECT_TRUE(s->Close());
    EXPECT_EQ(manager.GetStreamList().GetCount(), 0);
}

TEST_F(StreamTest, DroppingOrReleasingRunningStreamsStopsTheirThreads) {
    {
        rcptr<DsndStream> s = streamOf({{wave8(1, 100), -1}});
        ASSERT_TRUE(s);
        s->Play();
        ASSERT_TRUE(s->Close());  // the list held the other handle: this one keeps it alive
        EXPECT_TRUE(idle(*s));
    }
    {
        // Opened outside the manager and destroyed while its thread runs.
        rcptr<DsndList> list = rcptr<DsndList>::Make();
        ASSERT_TRUE(add(*list, wave8(1, 100), -1));
        DsndStream own;
        ASSERT_TRUE(own.Open(&manager, list));
        own.Play();
        EXPECT_FALSE(idle(own));
    }
    rcptr<DsndStream> a = streamOf({{wave8(1, 100), -1}});
    rcptr<DsndStream> b = streamOf({{wave16(2, kSecond, {1, 2, 3, 4}), -1}});
    ASSERT_TRUE(a && b);
    a->Play();
    b->Play();
    a = nullptr;  // the manager's list still holds it
    EXPECT_EQ(manager.GetStreamList().GetCount(), 2);
    EXPECT_TRUE(manager.Release());
    EXPECT_EQ(manager.GetStreamList().GetCount(), 0);
    EXPECT_FALSE(b->IsOpen());
    EXPECT_FALSE(manager.Release());
}

} // namespace
