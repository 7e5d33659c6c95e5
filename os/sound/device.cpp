// The software mixer behind every sound buffer, and the device that owns it.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "os/sound/sound.h"
#include "os/sync/sync.h"

namespace os::sound {

// These limits make a frame 1, 2 or 4 bytes, so createBuffer and setCurrentPosition can divide by
// frameBytes().
bool PcmFormat::valid() const {
    return (channels == 1 || channels == 2) && (bits == 8 || bits == 16) && rate > 0;
}

// Held jointly by the device, its mixers and the state of each buffer, so a buffer may outlive its
// Device and still find the lock it needs.
struct DeviceCore {
    std::mutex lock;
    PcmFormat format = Device::defaultFormat();
    // Plain pointers that own nothing: the Buffer constructor adds one and the destructor takes it
    // out, both under the lock.
    std::vector<BufferState*> buffers;
    std::vector<int32_t> sum;  // one mix of interleaved stereo, reused
    uint32_t lockFaults = 0;   // locks still to refuse, as for a lost buffer (tests)
};

// The play state changes only under core->lock. Format, flags, frame count and memory size stay
// fixed once the buffer is created, which is why they can be read without it.
struct BufferState {
    std::shared_ptr<DeviceCore> core;
    std::shared_ptr<std::vector<uint8_t>> memory;  // shared by duplicates
    PcmFormat format;
    uint32_t flags = 0;
    uint32_t frames = 0;    // whole frames in the memory
    bool playing = false;
    bool looping = false;
    uint64_t position = 0;  // frame index in the high 32 bits, fraction in the low
    std::vector<Notification> notifications;

    uint32_t size() const { return static_cast<uint32_t>(memory->size()); }
    // Drops the fraction: at frame 10.5 of a 16-bit stereo buffer the result is 40.
    uint32_t byteOffset() const { return static_cast<uint32_t>(position >> 32) * format.frameBytes(); }
    void fireAt(uint32_t offset) {
        for (const Notification& n : notifications)
            if (n.offset == offset && n.event) n.event->set();
    }
    // Offsets in (from, to]; with `wrapped`, in (from, end) and [0, to].
    void firePassed(uint32_t from, uint32_t to, bool wrapped, bool wholeLap) {
        for (const Notification& n : notifications) {
            if (n.offset == kNotifyOnStop || !n.event) continue;
            // With 1000 bytes, from 900 to 100 wrapped hits 950 and 50 but not 500. The start is
            // left out because play() or the previous mix has already dealt with it.
            const bool hit = wholeLap || (wrapped ? (n.offset > from || n.offset <= to) : (n.offset > from && n.offset <= to));
            if (hit) n.event->set();
        }
    }
    void fireStop() {
        for (const Notification& n : notifications)
            if (n.offset == kNotifyOnStop && n.event) n.event->set();
    }
    // One channel of one frame as a 16-bit value.
    int32_t sample(uint32_t frame, uint32_t channel) const {
        const uint8_t* p = memory->data() + size_t(frame) * format.frameBytes();
        // Mono answers for both output channels.
        if (format.channels == 1) channel = 0;
        // Unsigned 8-bit is silent at 128: 0 becomes -32768 and 255 becomes 32512.
        if (format.bits == 8) return (int32_t(p[channel]) - 128) << 8;
        p += channel * 2;
        return int16_t(uint16_t(p[0] | p[1] << 8));
    }
    void mixInto(int32_t* sum, uint32_t outFrames, uint32_t outRate);
};

// Linear interpolation between neighbouring frames; a buffer at the mix rate is copied
// sample for sample. A non-looping buffer stops at its end and goes back to 0.
void BufferState::mixInto(int32_t* sum, uint32_t outFrames, uint32_t outRate) {
    // A 32.32 fixed-point advance per output frame. 11025 into 22050 gives half a frame,
    // 0x80000000; equal rates give exactly one frame, so a whole position never gains a fraction.
    const uint64_t step = (uint64_t(format.rate) << 32) / outRate;
    const uint64_t length = uint64_t(frames) << 32;
    const uint32_t fromByte = byteOffset();
    uint64_t laps = 0;
    bool ended = false;
    for (uint32_t i = 0; i < outFrames; ++i) {
        const uint32_t frame = static_cast<uint32_t>(position >> 32);
        const int32_t frac = static_cast<int32_t>((position & 0xFFFFFFFFu) >> 16);
        uint32_t next = frame + 1;
        // The last frame blends into the first when looping, and otherwise into itself, so no read
        // goes past the memory.
        if (next >= frames) next = looping ? 0 : frame;
        for (uint32_t c = 0; c < 2; ++c) {
            const int32_t s0 = sample(frame, c);
            const int32_t s1 = frac ? sample(next, c) : s0;
            // The difference of two samples times a 16-bit fraction can exceed 32 bits, hence the
            // 64-bit product. Adding to the sum lets buffers overlap; render clips afterwards.
            sum[2 * i + c] += s0 + static_cast<int32_t>((int64_t(s1 - s0) * frac) >> 16);
        }
        position += step;
        if (position >= length) {
            if (!looping) {
                // Output frames after the end receive nothing from this buffer.
                ended = true;
                break;
            }
            // A buffer shorter than one step is passed several times over.
            laps += position / length;
            position %= length;
        }
    }
    if (ended) {
        // Ending at size() covers each offset after the start, since registered offsets are
        // smaller than the size. The stop event follows once the state is reset.
        firePassed(fromByte, size(), false, false);
        playing = false;
        looping = false;
        position = 0;
        fireStop();
        return;
    }
    // Two or more laps pass over each offset. A single lap that ends beyond its start hits them
    // all through the wrapped test.
    firePassed(fromByte, byteOffset(), laps > 0, laps > 1);
}

void Mixer::render(int16_t* out, uint32_t frames) {
    // Held for the whole mix, so a buffer cannot be destroyed, moved or stopped halfway through.
    // Notification events are therefore set with the lock held.
    std::lock_guard<std::mutex> guard(core_->lock);
    std::vector<int32_t>& sum = core_->sum;
    // Clears the previous mix while keeping the vector's capacity.
    sum.assign(size_t(frames) * 2, 0);
    for (BufferState* b : core_->buffers)
        if (b->playing) b->mixInto(sum.data(), frames, core_->format.rate);
    // Clipping waits until all buffers are added: 30000 + 10000 becomes 32767, while 30000 + 10000
    // - 20000 stays an exact 20000.
    for (size_t i = 0; i < sum.size(); ++i) out[i] = static_cast<int16_t>(std::clamp(sum[i], -32768, 32767));
}

PcmFormat Mixer::format() const {
    std::lock_guard<std::mutex> guard(core_->lock);
    return core_->format;
}

Buffer::Buffer(std::shared_ptr<BufferState> state) : state_(std::move(state)) {
    std::lock_guard<std::mutex> guard(state_->core->lock);
    state_->core->buffers.push_back(state_.get());
}

// Once the pointer is out of the list no mix can reach this state. The guard ends with the body,
// before state_ lets go of what may be the last reference to the core and its mutex.
Buffer::~Buffer() {
    std::lock_guard<std::mutex> guard(state_->core->lock);
    auto& list = state_->core->buffers;
    list.erase(std::remove(list.begin(), list.end(), state_.get()), list.end());
}

bool Buffer::lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                  uint32_t* secondBytes, uint32_t flags) {
    std::lock_guard<std::mutex> guard(state_->core->lock);
    // The count belongs to the device, so a lock on any of its buffers uses one up, even a call
    // whose arguments would be refused.
    if (state_->core->lockFaults != 0) {
        --state_->core->lockFaults;
        return false;
    }
    const uint32_t size = state_->size();
    if (flags & kLockFromWriteCursor) offset = state_->byteOffset();
    // Tested after the write cursor flag, so the entire buffer wins when both are set.
    if (flags & kLockEntireBuffer) {
        offset = 0;
        bytes = size;
    }
    if (!first || !firstBytes || bytes == 0 || bytes > size || offset >= size) return false;
    uint8_t* base = state_->memory->data();
    // In a 1000-byte buffer, 300 bytes from offset 900 give 100 in the first region and 200 at the
    // base in the second.
    const uint32_t n1 = std::min(bytes, size - offset);
    *first = base + offset;
    *firstBytes = n1;
    if (second) *second = bytes > n1 ? base : nullptr;
    if (secondBytes) *secondBytes = bytes - n1;
    // A caller that passes no second pointer gets false for a range that wraps, although the first
    // region has been filled in.
    return second || bytes == n1;
}

bool Buffer::unlock(void* first, uint32_t, void*, uint32_t) {
    // Taking the lock orders the caller's writes before every later mix of them.
    std::lock_guard<std::mutex> guard(state_->core->lock);
    const uint8_t* base = state_->memory->data();
    const uint8_t* p = static_cast<const uint8_t*>(first);
    // Only the first pointer is checked, for lying inside this buffer; the byte counts and the
    // second region are ignored.
    return p >= base && p < base + state_->size();
}

bool Buffer::play(uint32_t flags) {
    std::lock_guard<std::mutex> guard(state_->core->lock);
    // On a buffer already playing, only the looping mode changes; the position stays and no event
    // fires.
    state_->looping = (flags & kPlayLooping) != 0;
    if (!state_->playing) {
        state_->playing = true;
        // firePassed leaves out its starting offset, so an event placed exactly there has to be
        // set here.
        state_->fireAt(state_->byteOffset());
    }
    return true;
}

bool Buffer::stop() {
    std::lock_guard<std::mutex> guard(state_->core->lock);
    if (state_->playing) {
        // The position is kept, so a later play() resumes here, unlike a buffer that ran to its
        // end and went back to 0.
        state_->playing = false;
        state_->fireStop();
    }
    state_->looping = false;
    return true;
}

bool Buffer::getCurrentPosition(uint32_t* play, uint32_t* write) {
    std::lock_guard<std::mutex> guard(state_->core->lock);
    // The mix has a single cursor, so play and write positions are the same. It moves one rendered
    // block at a time.
    const uint32_t at = state_->byteOffset();
    if (play) *play = at;
    if (write) *write = at;
    return true;
}

bool Buffer::setCurrentPosition(uint32_t offset) {
    std::lock_guard<std::mutex> guard(state_->core->lock);
    if (offset >= state_->size()) return false;
    // In 16-bit stereo, offset 7 gives frame 1. A 10-byte buffer has 2 whole frames, so offset 9
    // is held to frame 1 rather than the incomplete third.
    const uint32_t frame = std::min(offset / state_->format.frameBytes(), state_->frames - 1);
    state_->position = uint64_t(frame) << 32;
    return true;
}

bool Buffer::getStatus(uint32_t* status) {
    if (!status) return false;
    std::lock_guard<std::mutex> guard(state_->core->lock);
    *status = state_->playing ? kStatusPlaying | (state_->looping ? kStatusLooping : 0) : 0;
    return true;
}

bool Buffer::restore() { return true; }

bool Buffer::setNotificationPositions(const Notification* list, uint32_t count) {
    std::lock_guard<std::mutex> guard(state_->core->lock);
    if (!(state_->flags & kCtrlPositionNotify) || state_->playing || (count && !list)) return false;
    // The complete list is checked before any of it is stored, so a refusal keeps the old one. A
    // count of 0 clears it.
    for (uint32_t i = 0; i < count; ++i)
        if (list[i].offset != kNotifyOnStop && list[i].offset >= state_->size()) return false;
    // The entries are copied but the events are not owned: each must live until the list is
    // replaced or the buffer is gone.
    state_->notifications.assign(list, list + count);
    return true;
}

const PcmFormat& Buffer::format() const { return state_->format; }
uint32_t Buffer::size() const { return state_->size(); }
uint32_t Buffer::flags() const { return state_->flags; }

Device::Device(std::unique_ptr<Output> output) : core_(std::make_shared<DeviceCore>()), output_(std::move(output)) {}

Device::~Device() {
    if (started_) output_->close();
}

bool Device::start() {
    if (started_) return true;
    // A failed open leaves started_ false, so start() can be tried again.
    started_ = output_ && output_->open(Mixer(core_), primaryFormat());
    return started_;
}

bool Device::setCooperativeLevel(void*, uint32_t) { return true; }

bool Device::setPrimaryFormat(const PcmFormat& format) {
    if (format.channels != 2 || format.bits != 16 || format.rate == 0) return false;
    const PcmFormat old = primaryFormat();
    // Channels and bits are fixed by the test above, so only the rate can differ.
    if (old.rate == format.rate) return true;
    // Closed without holding the core lock: close() waits for a running render, and render needs
    // that lock, so holding it would deadlock.
    if (started_) output_->close();
    {
        std::lock_guard<std::mutex> guard(core_->lock);
        core_->format = format;
    }
    if (started_ && !output_->open(Mixer(core_), format)) {
        {
            std::lock_guard<std::mutex> guard(core_->lock);
            core_->format = old;
        }
        // Goes back to the old format; started_ then records whether that reopening worked, while
        // the caller still gets false.
        started_ = output_->open(Mixer(core_), old);
        return false;
    }
    return true;
}

PcmFormat Device::primaryFormat() const {
    std::lock_guard<std::mutex> guard(core_->lock);
    return core_->format;
}

std::unique_ptr<Buffer> Device::createBuffer(uint32_t flags, uint32_t bytes, const PcmFormat& format) {
    if (!format.valid() || bytes < kMinBufferBytes || bytes > kMaxBufferBytes) return nullptr;
    auto state = std::make_shared<BufferState>();
    try {
        // Silence is 0x80 for unsigned 8-bit samples and 0 for 16-bit ones.
        state->memory = std::make_shared<std::vector<uint8_t>>(bytes, format.bits == 8 ? 0x80 : 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    state->core = core_;
    state->format = format;
    state->flags = flags;
    // Rounds down, so leftover bytes count in size() but are never mixed.
    state->frames = bytes / format.frameBytes();
    return std::unique_ptr<Buffer>(new Buffer(std::move(state)));
}

std::unique_ptr<Buffer> Device::duplicate(const Buffer& original) {
    const BufferState& from = *original.state_;
    // Memory shared across devices would be mixed under two different locks.
    if (from.core != core_) return nullptr;
    auto state = std::make_shared<BufferState>();
    state->core = core_;
    state->memory = from.memory;
    state->format = from.format;
    // Without the flag, setNotificationPositions refuses the copy.
    state->flags = from.flags & ~kCtrlPositionNotify;
    state->frames = from.frames;
    return std::unique_ptr<Buffer>(new Buffer(std::move(state)));
}

void Device::failNextLocks(uint32_t count) {
    std::lock_guard<std::mutex> guard(core_->lock);
    // Replaces any remaining count rather than adding to it; 0 ends the failures.
    core_->lockFaults = count;
}

uint32_t Device::bufferCount() const {
    std::lock_guard<std::mutex> guard(core_->lock);
    return static_cast<uint32_t>(core_->buffers.size());
}

namespace {
// Read and written without a lock, so install a factory before other threads open devices.
OutputFactory installedFactory = nullptr;
}

void installOutputFactory(OutputFactory factory) { installedFactory = factory; }

std::unique_ptr<Device> openDevice() {
    std::unique_ptr<Output> output;
    // An installed factory takes precedence over the environment variable, and any value other
    // than "null" selects SDL.
    if (installedFactory) {
        output = installedFactory();
    } else {
        const char* choice = std::getenv("ENGINE_AUDIO");
        output = choice && std::strcmp(choice, "null") == 0 ? makeNullOutput() : makeSdlOutput();
    }
    if (!output) return nullptr;
    auto device = std::make_unique<Device>(std::move(output));
    if (!device->start()) return nullptr;
    return device;
}

} // namespace os::sound
