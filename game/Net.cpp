/*
 * Carries the number work, the waits and the socket loops that both ends of a lock-step match
 * build on. One loop moves bytes in either direction and asks a callback after each short
 * transfer; with a NetWait behind that callback, window messages are pumped and the deadline is
 * checked while the peer is silent. Buttons travel as one word: localWord() packs the local
 * device, and a port from netPlayerPort() reads the bits back out of packet bytes.
 */
#include "game/Net.h"

#include <cmath>

#include "base/LMessage.h"
#include "game/NetMessages.h"
#include "os/bytes/byte_cursor.h"
#include "os/clock/clock.h"
#include "platform/brkSocket.h"
#include "platform/brkTimer.h"

namespace {

NetDeadlines g_deadlines;

// Pumping costs a trip through the window system; a wait does it this often.
constexpr uint32_t kPumpEveryMs = 5;

// 0.001 as a single-precision constant, the product in double precision: 50 ms is then a
// little above 3 frames and gives a delay of 6.
constexpr double kSecondsPerMs = static_cast<double>(0.001f);

uint32_t buttonValue(void* device, uint32_t index) {
    const auto* record = static_cast<const NetPortRecord*>(device);
    // Limiting index to 31 keeps index / 8 within the word's four bytes; button 10 is bit 2 of
    // byte 1.
    if (!(*record->state & Net::kRunning) || index >= 32) return 0;
    return (record->word[index / 8] >> (index % 8)) & 1u;
}

void noPoll(void*) {}
uint32_t sixteen(void*) { return 16; }
uint32_t digital(void*, uint32_t) { return 0; }
float portValue(void* device, uint32_t index) { return buttonValue(device, index) ? 1.0f : 0.0f; }

// A call that moves 0 bytes without an error is no failure: `between` decides whether to try
// again. After Lost or Stopped some bytes may already have moved, so the stream can stand in the
// middle of a word.
NetMove moveExact(bool sending, BRENK_SOCKET* socket, uint8_t* data, uint32_t n,
                  const std::function<bool()>& between) {
    uint32_t moved = 0;
    for (;;) {
        uint32_t bytes = 0;
        BRENK_RESULT r = sending ? brkSocketSend(n - moved, socket, &bytes, data + moved)
                                 : brkSocketRecv(n - moved, data + moved, socket, &bytes);
        if (r < 0) return NetMove::Lost;
        moved += bytes;
        if (moved >= n) return NetMove::Done;
        if (!between()) return NetMove::Stopped;
    }
}

} // namespace

const char* netErrorMessage(uint32_t flags) {
    using Message = const char* (*)();
    // The position is the flag's bit number, so the order must follow the kNetErr constants: flags
    // 0x82 give entry 1, NetDisconnected, before entry 7.
    static const Message messages[] = {
        tz::msg::NetProtocol,     tz::msg::NetDisconnected, tz::msg::NetResources,    tz::msg::NetBufferFull0,
        tz::msg::NetBufferFull1,  tz::msg::NetBufferFull2,  tz::msg::NetBufferFull3,  tz::msg::NetBufferEmpty0,
        tz::msg::NetBufferEmpty1, tz::msg::NetBufferEmpty3,
    };
    for (uint32_t i = 0; i < sizeof messages / sizeof messages[0]; ++i)
        if (flags & (1u << i)) return messages[i]();
    return nullptr;
}

void netReport(uint32_t flags) {
    if (const char* message = netErrorMessage(flags)) lFatalError("%s", message);
}

void netSetDeadlines(const NetDeadlines& deadlines) { g_deadlines = deadlines; }
const NetDeadlines& netDeadlines() { return g_deadlines; }

uint32_t netRoundUp(double value) {
    // The negated test also sends NaN to 0.
    if (!(value > 0.0)) return 0;
    double up = std::trunc(value + 0.99999994);
    // Clamped before the cast, which is undefined for a double outside the integer's range.
    return up >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(up);
}

uint32_t netAverageRoundTrip(uint64_t totalMs, uint32_t count) {
    return count ? netRoundUp(static_cast<double>(totalMs) * (1.0 / count)) : 0;
}

uint32_t netDelayFrames(uint32_t roundTripMs) {
    // The sum is 64-bit so that a clamped 0xFFFFFFFF plus 2 does not wrap to a tiny delay; 0 ms
    // gives 2 frames, 16 ms gives 3.
    uint64_t frames = uint64_t(netRoundUp(static_cast<double>(roundTripMs) * 60.0 * kSecondsPerMs)) + 2;
    return frames > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(frames);
}

void netPutWord(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t netWord(const uint8_t* in) { return os::ByteCursor(in, 4).U32(); }

NetWait::NetWait(NetPump* pump, uint32_t deadlineMs) : pump_(pump), limit_(deadlineMs) {
    start_ = lastPump_ = brkTimerNow();
}

bool NetWait::next() {
    os::clockYield();
    uint32_t now = brkTimerNow();
    if (pump_ && now - lastPump_ >= kPumpEveryMs) {
        lastPump_ = now;
        pump_->pump();
        now = brkTimerNow();
    }
    // The unsigned difference stays right when the millisecond clock wraps, and the second reading
    // above counts the time pump() took.
    return now - start_ < limit_;
}

NetMove netSendExact(BRENK_SOCKET* socket, const void* data, uint32_t n, const std::function<bool()>& between) {
    return moveExact(true, socket, static_cast<uint8_t*>(const_cast<void*>(data)), n, between);
}

NetMove netRecvExact(BRENK_SOCKET* socket, void* data, uint32_t n, const std::function<bool()>& between) {
    return moveExact(false, socket, static_cast<uint8_t*>(data), n, between);
}

BRENK_INPUT_PORT netPlayerPort(const NetPortRecord* record) {
    BRENK_INPUT_PORT port{};
    // The port keeps this pointer, so the record must outlive it.
    port.device = const_cast<NetPortRecord*>(record);
    port.poll = noPoll;
    port.buttonCount = sixteen;
    port.buttonFlag = digital;
    port.buttonValue = portValue;
    return port;
}

Net::Net(NetPump* pump, const BRENK_INPUT_PORT& localPort) : pump_(pump), localPort_(localPort) {
    buttonCount_ = localPort_.buttonCount ? localPort_.buttonCount(localPort_.device) : 0;
}

uint32_t Net::localWord() {
    if (localPort_.poll) localPort_.poll(localPort_.device);
    uint32_t word = 0;
    // Shifting 1u by 32 or more is undefined, so further buttons are dropped.
    const uint32_t count = buttonCount_ < 32 ? buttonCount_ : 32;
    for (uint32_t k = 0; k < count && localPort_.buttonValue; ++k)
        if (localPort_.buttonValue(localPort_.device, k) >= 0.5f) word |= 1u << k;
    return word;
}
