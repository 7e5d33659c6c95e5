// The sound device on the hand-stepped output: mix values, duplicates, ends, notifications
// and the buffer size limits.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "audio_fixture.h"
#include "os/sound/sound.h"
#include "os/sync/sync.h"

using namespace os::sound;

namespace {

// Opens a device on the stepped output for each test, plays buffers of known bytes and compares
// the exact stereo samples that come out. Sound advances only when a test steps the output, so
// events, positions and status can be checked between single frames. The fixture's base must
// install that output before the device is opened. The last tests use the null and SDL outputs
// instead, which run in real time, and wait for a stop event.
class MixerTest : public AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        device = openDevice();
        ASSERT_TRUE(device);
    }
    // Makes a buffer exactly as large as the bytes and fills it through a whole-buffer lock, which
    // reports the size in n. Returns null when the device refuses the size or format, so callers
    // that expect success check the result.
    std::unique_ptr<Buffer> buffer(const PcmFormat& format, const std::vector<uint8_t>& bytes, uint32_t flags = 0) {
        auto b = device->createBuffer(flags, static_cast<uint32_t>(bytes.size()), format);
        if (!b) return b;
        void* p = nullptr;
        uint32_t n = 0;
        EXPECT_TRUE(b->lock(0, 0, &p, &n, nullptr, nullptr, kLockEntireBuffer));
        std::memcpy(p, bytes.data(), n);
        b->unlock(p, n, nullptr, 0);
        return b;
    }
    // Clearing first makes the result hold just these frames, two samples each. Voices carry on
    // from where the previous call left them.
    std::vector<int16_t> mix(uint32_t frames) {
        output().clearCaptured();
        output().step(frames);
        return output().captured();
    }
    std::unique_ptr<Device> device;
};

using testsupport::sampleBytes;

TEST_F(MixerTest, MixValues) {
    struct Case {
        const char* what;
        PcmFormat format;
        std::vector<uint8_t> a, b;  // b empty: one buffer
        std::vector<int16_t> expected;
    };
    // 8-bit samples are unsigned around 128: 0xFF gives (255 - 128) * 256 = 32512 and 0x00 gives
    // -32768. At 11025 Hz each output frame advances half a source frame, so 0 and 1000 yield 0,
    // 500, 1000.
    const Case cases[] = {
        {"16-bit stereo copies", {2, 22050, 16}, sampleBytes({100, -200, 300, -400}), {}, {100, -200, 300, -400}},
        {"mono goes to both channels", {1, 22050, 16}, sampleBytes({1000, -1000}), {}, {1000, 1000, -1000, -1000}},
        {"8-bit widens", {1, 22050, 8}, {0xFF, 0x00, 0x80, 0x81}, {}, {32512, 32512, -32768, -32768, 0, 0, 256, 256}},
        {"saturates up and down", {2, 22050, 16}, sampleBytes({30000, -30000}), sampleBytes({30000, -30000}),
         {32767, -32768}},
        {"sum within range", {2, 22050, 16}, sampleBytes({1000, -5}), sampleBytes({-3000, 7}), {-2000, 2}},
        {"half rate interpolates", {1, 11025, 16}, sampleBytes({0, 1000, 2000, 3000}), {},
         {0, 0, 500, 500, 1000, 1000, 1500, 1500, 2000, 2000, 2500, 2500, 3000, 3000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = buffer(c.format, c.a);
        ASSERT_TRUE(a);
        std::unique_ptr<Buffer> b;
        if (!c.b.empty()) b = buffer(c.format, c.b);
        a->play(0);
        if (b) b->play(0);
        // Two expected samples make one frame: the 14 values of the half-rate case need 7 steps.
        const std::vector<int16_t> out = mix(static_cast<uint32_t>(c.expected.size() / 2));
        EXPECT_EQ(out, c.expected);
    }
}

TEST_F(MixerTest, NonLoopingStopsAtItsEndLoopingWraps) {
    auto once = buffer({1, 22050, 16}, sampleBytes({7, 8}));
    auto loop = buffer({1, 22050, 16}, sampleBytes({100, 200}));
    once->play(0);
    loop->play(kPlayLooping);
    uint32_t status = 0;
    ASSERT_TRUE(loop->getStatus(&status));
    EXPECT_EQ(status, kStatusPlaying | kStatusLooping);
    // Frames one and two add both buffers, 7 + 100 and 8 + 200. Then the first has ended and the
    // loop continues alone with 100 and 200.
    EXPECT_EQ(mix(4), (std::vector<int16_t>{107, 107, 208, 208, 100, 100, 200, 200}));
    once->getStatus(&status);
    EXPECT_EQ(status, 0u);
    uint32_t play = 1;
    once->getCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 0u);
    loop->stop();
    // A step with nothing playing still produces a frame, filled with zeros.
    EXPECT_EQ(mix(1), (std::vector<int16_t>{0, 0}));
}

TEST_F(MixerTest, LoopingBufferShorterThanOneMixStepWrapsInsideItself) {
    // One frame at 96000 Hz: every output frame steps more than four times round the buffer.
    os::Event start(false, false);
    // Four bytes, one stereo frame, is also the smallest size the device accepts.
    auto b = buffer({2, 96000, 16}, sampleBytes({321, -321}), kCtrlPositionNotify);
    ASSERT_TRUE(b);
    const Notification mark{0, &start};
    ASSERT_TRUE(b->setNotificationPositions(&mark, 1));
    b->play(kPlayLooping);
    // Play itself signals the mark at 0. A successful wait resets the event, so the later wait
    // proves a new pass.
    EXPECT_EQ(start.wait(0), os::kWaitObject0);
    EXPECT_EQ(mix(3), (std::vector<int16_t>{321, -321, 321, -321, 321, -321}));
    EXPECT_EQ(start.wait(0), os::kWaitObject0);  // passed 0 again
    uint32_t play = 1;
    ASSERT_TRUE(b->getCurrentPosition(&play, nullptr));
    EXPECT_EQ(play, 0u);
}

TEST_F(MixerTest, DuplicatesShareMemory) {
    auto original = buffer({2, 22050, 16}, sampleBytes({1, 2, 3, 4}));
    auto copy = device->duplicate(*original);
    ASSERT_TRUE(copy);
    EXPECT_EQ(device->bufferCount(), 2u);
    void* p = nullptr;
    uint32_t n = 0;
    // Only the first frame is rewritten, through the original; the duplicate must play 50, 60 and
    // then the untouched 3, 4.
    ASSERT_TRUE(original->lock(0, 4, &p, &n, nullptr, nullptr, 0));
    std::memcpy(p, sampleBytes({50, 60}).data(), 4);
    original->unlock(p, n, nullptr, 0);
    copy->play(0);
    EXPECT_EQ(mix(2), (std::vector<int16_t>{50, 60, 3, 4}));
    original.reset();  // the memory lives on with the duplicate
    // Positions are in bytes: 4 is the second stereo frame.
    copy->setCurrentPosition(4);
    copy->play(0);
    EXPECT_EQ(mix(1), (std::vector<int16_t>{3, 4}));
}

TEST_F(MixerTest, NotificationsAtStartAndHalf) {
    os::Event start(false, false), half(false, false);
    auto b = buffer({2, 22050, 16}, std::vector<uint8_t>(4 * 8, 0), kCtrlPositionNotify);
    // Offsets are in bytes, at 4 per frame: 16 is frame 4 of 8. Three frames bring the cursor to
    // 12, the fourth reaches the half mark, and four more wrap it to 0.
    const Notification marks[] = {{0, &start}, {16, &half}};
    ASSERT_TRUE(b->setNotificationPositions(marks, 2));
    b->play(kPlayLooping);
    EXPECT_EQ(start.wait(0), os::kWaitObject0);  // starting at 0 reaches 0
    EXPECT_EQ(half.wait(0), os::kWaitTimeout);
    mix(3);
    EXPECT_EQ(half.wait(0), os::kWaitTimeout);
    mix(1);
    EXPECT_EQ(half.wait(0), os::kWaitObject0);
    EXPECT_EQ(start.wait(0), os::kWaitTimeout);
    mix(4);  // the wrap to 0
    EXPECT_EQ(start.wait(0), os::kWaitObject0);
    // Positions are set while stopped, and only on buffers made for them.
    EXPECT_FALSE(b->setNotificationPositions(marks, 2));
    auto plain = buffer({2, 22050, 16}, std::vector<uint8_t>(32, 0));
    EXPECT_FALSE(plain->setNotificationPositions(marks, 2));
}

TEST_F(MixerTest, BufferSizeLimits) {
    const PcmFormat f{1, 22050, 8};
    // The size bounds are tested on both sides of the minimum, just above the maximum and at the
    // largest 32-bit value. The last two cases have a valid size but three channels or a zero
    // rate.
    EXPECT_FALSE(device->createBuffer(0, 3, f));
    EXPECT_TRUE(device->createBuffer(0, 4, f));
    EXPECT_FALSE(device->createBuffer(0, kMaxBufferBytes + 1, f));
    EXPECT_FALSE(device->createBuffer(0, 0xFFFFFFFFu, f));
    EXPECT_FALSE(device->createBuffer(0, 64, {3, 22050, 16}));
    EXPECT_FALSE(device->createBuffer(0, 64, {2, 0, 16}));
}

TEST_F(MixerTest, LockRegionsWrap) {
    auto b = buffer({1, 22050, 16}, std::vector<uint8_t>(16, 0));
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // Eight bytes from offset 12 of a 16-byte buffer split into 12 to 15 and 0 to 3, so the first
    // pointer lies 12 bytes past the second.
    ASSERT_TRUE(b->lock(12, 8, &p1, &n1, &p2, &n2, 0));
    EXPECT_EQ(n1, 4u);
    EXPECT_EQ(n2, 4u);
    EXPECT_EQ(static_cast<uint8_t*>(p1) - static_cast<uint8_t*>(p2), 12);
    // An offset equal to the buffer size is refused, and so is a length above it.
    EXPECT_FALSE(b->lock(16, 1, &p1, &n1, &p2, &n2, 0));
    EXPECT_FALSE(b->lock(0, 17, &p1, &n1, &p2, &n2, 0));
}

TEST(SoundDevice, MissingDeviceIsNull) {
    // Passing true makes the stepped output act as a machine without a sound device.
    SteppedOutput::install(true);
    EXPECT_FALSE(openDevice());
    SteppedOutput::uninstall();
}

} // namespace

namespace {

// The real-time outputs: a short buffer played once ends and says so (the wait is a bound,
// not a measurement).
void playsToTheEnd(OutputFactory factory) {
    // The factory is needed only while the device opens. It is reset before the first assertion,
    // since a failed one returns early and would leave it installed for later tests.
    installOutputFactory(factory);
    std::unique_ptr<Device> device = openDevice();
    installOutputFactory(nullptr);
    ASSERT_TRUE(device);
    // 441 frames last 20 ms, far below the ten-second limit of the wait.
    auto b = device->createBuffer(kCtrlPositionNotify, 441 * 4, {2, 22050, 16});
    ASSERT_TRUE(b);
    os::Event stopped(false, false);
    // This mark stands for the stop itself instead of a byte offset, so the event fires when the
    // buffer runs out.
    const Notification end{kNotifyOnStop, &stopped};
    ASSERT_TRUE(b->setNotificationPositions(&end, 1));
    ASSERT_TRUE(b->play(0));
    EXPECT_EQ(stopped.wait(10000), os::kWaitObject0);
    uint32_t status = 1;
    b->getStatus(&status);
    EXPECT_EQ(status, 0u);
}

TEST(SoundOutputs, NullOutputAdvancesInRealTime) { playsToTheEnd(&makeNullOutput); }

// SDL's dummy driver pulls in real time without a sound card.
TEST(SoundOutputs, SdlOutputPullsTheMix) {
    // Must be set before playsToTheEnd opens the device, which is when SDL picks its driver.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    playsToTheEnd(&makeSdlOutput);
}

} // namespace
