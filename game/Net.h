// The network object of a lock-step match (host and client derive from it) and what both sides
// share: the wire's constants and sizes, the error flags and their report, the input words
// and the players' ports, and the waits on the peer with their deadlines.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/brkInput.h"

struct BRENK_SOCKET;

// Four ASCII letters as the little-endian word they travel as.
constexpr uint32_t netTag(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
           uint32_t(uint8_t(t[3])) << 24;
}

// The constant words: they only prove that the peer speaks this protocol.
inline constexpr uint32_t kNetCheckWord = netTag("VfCk");
inline constexpr uint32_t kNetGreeting = netTag("VfHi");
inline constexpr uint32_t kNetReply = netTag("VfOk");
inline constexpr uint32_t kNetStartWord = netTag("VfGo");
inline constexpr uint32_t kNetEndWord = netTag("VfBy");
inline constexpr uint32_t kNetProtocolVersion = 0;

// Messages and frame packets.
inline constexpr uint8_t kNetInputTag = 0xAB;    // input message: tag, the sender's input word
inline constexpr uint8_t kNetStopAckTag = 0xE3;  // stop acknowledgement: tag, four zero bytes
inline constexpr uint32_t kNetMessageSize = 5;
inline constexpr uint8_t kNetFrame = '4';
inline constexpr uint8_t kNetBehind = 'G';  // a frame, and the client is behind: speed up
inline constexpr uint8_t kNetStop = 0x87;
inline constexpr uint32_t kNetMaxClients = 1;  // the mode dialogs take one challenger
inline constexpr uint32_t netPacketSize(uint32_t clients) { return 4 * clients + 5; }
inline constexpr uint32_t kNetPlayers = kNetMaxClients + 1;
// Frame packets a side may hold beyond the input delay.
inline constexpr uint32_t kNetSpareFrames = 16;
// The longest start wait a client accepts, in milliseconds.
inline constexpr uint32_t kNetMaxStartWait = 2000;

// Error flags, in the order they are reported (the first one present wins).
inline constexpr uint32_t kNetErrProtocol = 1u << 0;
inline constexpr uint32_t kNetErrDisconnected = 1u << 1;
inline constexpr uint32_t kNetErrResources = 1u << 2;
inline constexpr uint32_t kNetErrFull0 = 1u << 3;
inline constexpr uint32_t kNetErrFull1 = 1u << 4;
inline constexpr uint32_t kNetErrFull2 = 1u << 5;
inline constexpr uint32_t kNetErrFull3 = 1u << 6;
inline constexpr uint32_t kNetErrEmpty0 = 1u << 7;
inline constexpr uint32_t kNetErrEmpty1 = 1u << 8;
inline constexpr uint32_t kNetErrEmpty3 = 1u << 9;

// The message of the first flag present (CP932), or null for none.
const char* netErrorMessage(uint32_t flags);
// Nothing for no flag; otherwise the fatal error with the first flag's message.
void netReport(uint32_t flags);

// How long a side waits on its peer, in milliseconds. Tests shorten them.
struct NetDeadlines {
    uint32_t check = 10000;         // each transfer of the connection check
    uint32_t beforeMatch = 60000;   // delay, player index, seed, handshake, start: device and
                                    // renderer creation on the other side can be slow
    uint32_t inMatch = 10000;       // frame packets, input messages, the orderly end
};
void netSetDeadlines(const NetDeadlines& deadlines);
const NetDeadlines& netDeadlines();

// Rounds up to a whole unit as "add 0.99999994 and truncate" does, in double precision (in
// single precision 16.0 would round up to 17).
uint32_t netRoundUp(double value);
// The average of the connection check's round trips in whole milliseconds.
uint32_t netAverageRoundTrip(uint64_t totalMs, uint32_t count);
// The input delay in frames for a round trip: 60 frames a second, the latency rounded up to a
// whole frame, plus 2.
uint32_t netDelayFrames(uint32_t roundTripMs);

// Little-endian words in byte buffers.
void netPutWord(uint8_t* out, uint32_t value);
uint32_t netWord(const uint8_t* in);

// What the program does while a side waits on its peer: window messages; a close request
// ends the run as a closed window (by the quit exception).
class NetPump {
public:
    virtual ~NetPump() = default;
    virtual void pump() = 0;
};

// One wait on the peer: a deadline on the millisecond clock, and the pump every few
// milliseconds while it lasts.
class NetWait {
public:
    NetWait(NetPump* pump, uint32_t deadlineMs);
    // Yields once (and pumps when due); false once the deadline has passed.
    bool next();

private:
    NetPump* pump_;
    uint32_t start_;
    uint32_t limit_;
    uint32_t lastPump_;
};

enum class NetMove { Done, Lost, Stopped };
// Moves exactly n bytes over the socket, calling `between` after every call that left bytes to
// move: Lost on a socket error, Stopped when `between` said no.
NetMove netSendExact(BRENK_SOCKET* socket, const void* data, uint32_t n, const std::function<bool()>& between);
NetMove netRecvExact(BRENK_SOCKET* socket, void* data, uint32_t n, const std::function<bool()>& between);

// A player's port in a network match reads that player's word in the current frame packet.
struct NetPortRecord {
    const uint32_t* state;  // the network object's state word
    const uint8_t* word;    // four bytes, little-endian
};
// 16 digital buttons; while frames run, button i is bit i of the word, before that 0.0;
// polling does nothing (the words come with the packets).
BRENK_INPUT_PORT netPlayerPort(const NetPortRecord* record);

class Net {
public:
    static constexpr uint32_t kRunning = 0x1;       // frames are being exchanged
    static constexpr uint32_t kNoLocalInput = 0x2;  // the local word is not sent

    Net(NetPump* pump, const BRENK_INPUT_PORT& localPort);
    virtual ~Net() = default;
    Net(const Net&) = delete;
    Net& operator=(const Net&) = delete;

    virtual void close() {}
    // Frames of delay caused by latency (the delay less its two fixed frames).
    virtual int getSyncDelay() { return -1; }
    virtual int getPlayerIndex() { return -1; }
    // The shared random seed: the host sends it, the client receives it.
    virtual uint32_t exchangeSeed() { return 0; }
    virtual void handshake() {}
    virtual void standby() {}
    // Waits for the common start moment after the first frame.
    virtual void start() {}
    // The orderly end of a network match.
    virtual void stop() {}
    // Once a frame: blocks until this frame's packet with every player's word is here.
    virtual void exchange() {}
    virtual bool getInputPort(BRENK_INPUT_PORT* /*out*/, int /*player*/) { return false; }

    // The rate correction the frame loop applies: 0, +2 or -2 frames a second.
    int adjust() const { return adjust_; }
    uint32_t state() const { return state_; }

protected:
    // The local port polled into an input word: bit k for button k at 0.5 or above.
    uint32_t localWord();
    NetWait waitBeforeMatch() { return NetWait(pump_, netDeadlines().beforeMatch); }
    NetWait waitInMatch() { return NetWait(pump_, netDeadlines().inMatch); }

    NetPump* pump_;
    int adjust_ = 0;
    uint32_t state_ = 0;
    BRENK_INPUT_PORT localPort_;
    uint32_t buttonCount_;
};
