// The sound device: software sound buffers mixed by our own mixer into the primary format
// and handed to an output back end (SDL2 audio, a null output that advances in real time, or
// a hand-stepped output for tests). Buffers hold PCM of 8 or 16 bits, 1 or 2 channels, any
// rate; duplicates share their memory. Positions are byte offsets into the buffer.
//
// Threads: every call may come from any thread; the device's one lock guards all buffer
// state against the output thread. Memory handed out by Buffer::lock is written without the
// lock, as with the hardware this stands in for: callers write only where the mix is not, and
// Buffer::unlock hands the written bytes to the mix.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace os {
class Event;
}

namespace os::sound {

struct PcmFormat {
    uint16_t channels = 0;
    uint32_t rate = 0;   // frames per second
    uint16_t bits = 0;   // 8 (unsigned) or 16 (signed little-endian)

    uint32_t frameBytes() const { return uint32_t(channels) * bits / 8; }
    // 1 or 2 channels, 8 or 16 bits, a rate above 0.
    bool valid() const;
};

// Buffer creation flags (the values the callers store).
inline constexpr uint32_t kCtrlPositionNotify = 0x100;
inline constexpr uint32_t kLocSoftware = 0x8;
inline constexpr uint32_t kGlobalFocus = 0x8000;
inline constexpr uint32_t kGetCurrentPosition2 = 0x10000;
// play flags
inline constexpr uint32_t kPlayLooping = 1;
// status bits
inline constexpr uint32_t kStatusPlaying = 1;
inline constexpr uint32_t kStatusBufferLost = 2;
inline constexpr uint32_t kStatusLooping = 4;
// lock flags
inline constexpr uint32_t kLockFromWriteCursor = 1;
inline constexpr uint32_t kLockEntireBuffer = 2;
// A notification offset that fires when the buffer stops.
inline constexpr uint32_t kNotifyOnStop = 0xFFFFFFFFu;
// Buffer sizes the device accepts, in bytes.
inline constexpr uint32_t kMinBufferBytes = 4;
inline constexpr uint32_t kMaxBufferBytes = 0x0FFFFFFF;

struct Notification {
    uint32_t offset;   // byte offset, or kNotifyOnStop
    os::Event* event;  // set when the mix reaches the offset
};

struct DeviceCore;
struct BufferState;

class Buffer {
public:
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Up to two regions of the memory from `offset` (the second one after a wrap). With
    // kLockEntireBuffer the whole buffer is the first region. False for a range outside the
    // buffer or a zero length.
    bool lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
              uint32_t* secondBytes, uint32_t flags);
    bool unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes);
    // Starts from the current position (looping with kPlayLooping); a notification at that
    // position fires at once.
    bool play(uint32_t flags);
    bool stop();
    bool getCurrentPosition(uint32_t* play, uint32_t* write);
    // Byte offset, cut down to a whole frame; false past the end.
    bool setCurrentPosition(uint32_t offset);
    bool getStatus(uint32_t* status);
    // Buffers are never lost here; restoring always succeeds.
    bool restore();
    // Only for buffers made with kCtrlPositionNotify, and only while stopped. Offsets must lie
    // inside the buffer (or be kNotifyOnStop).
    bool setNotificationPositions(const Notification* list, uint32_t count);

    const PcmFormat& format() const;
    uint32_t size() const;
    uint32_t flags() const;

private:
    friend class Device;
    explicit Buffer(std::shared_ptr<BufferState> state);
    std::shared_ptr<BufferState> state_;
};

// What renders the mix: the output thread of a back end calls Mixer::render.
class Mixer {
public:
    explicit Mixer(std::shared_ptr<DeviceCore> core) : core_(std::move(core)) {}
    // Mixes `frames` frames of the primary format (interleaved 16-bit) into `out`, advancing
    // every playing buffer and firing the notifications it passes.
    void render(int16_t* out, uint32_t frames);
    PcmFormat format() const;

private:
    std::shared_ptr<DeviceCore> core_;
};

// An output back end: opened by the device, it pulls mixed frames from the mixer.
class Output {
public:
    virtual ~Output() = default;
    // Starts pulling from the mixer at the given format; false when no output exists.
    virtual bool open(const Mixer& mixer, const PcmFormat& format) = 0;
    // Stops pulling; no render call is running or follows once it returns.
    virtual void close() = 0;
    virtual std::string description() const = 0;
    virtual std::string module() const = 0;
};

class Device {
public:
    // The primary format until setPrimaryFormat changes it.
    static PcmFormat defaultFormat() { return {2, 22050, 16}; }

    explicit Device(std::unique_ptr<Output> output);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Opens the output; false when it has no device.
    bool start();
    std::string description() const { return output_->description(); }
    std::string module() const { return output_->module(); }

    // Nothing to arrange with other programs here; accepted for any window.
    bool setCooperativeLevel(void* window, uint32_t level);
    // 16-bit stereo at any rate; the output is reopened at the new format.
    bool setPrimaryFormat(const PcmFormat& format);
    PcmFormat primaryFormat() const;
    // A silent software buffer of `bytes` bytes (whole frames, kMinBufferBytes to
    // kMaxBufferBytes) in the given format; null when refused.
    std::unique_ptr<Buffer> createBuffer(uint32_t flags, uint32_t bytes, const PcmFormat& format);
    // A second buffer over the same memory, stopped at position 0, without notifications.
    std::unique_ptr<Buffer> duplicate(const Buffer& original);
    // Buffers that exist now (for tests and the log).
    uint32_t bufferCount() const;
    // The next `count` buffer locks fail as they would on a lost buffer (for tests).
    void failNextLocks(uint32_t count);

private:
    std::shared_ptr<DeviceCore> core_;
    std::unique_ptr<Output> output_;
    bool started_ = false;
};

// Back ends. Which one the game uses is chosen once, by opening the device through
// openDevice(); tests install their own factory.
std::unique_ptr<Output> makeSdlOutput();
std::unique_ptr<Output> makeNullOutput();

using OutputFactory = std::unique_ptr<Output> (*)();
// The factory openDevice uses; null restores the default (SDL audio, or the null output when
// the environment variable ENGINE_AUDIO is "null").
void installOutputFactory(OutputFactory factory);
// A started device over the installed back end, or null when there is no audio device.
std::unique_ptr<Device> openDevice();

} // namespace os::sound
