/*
 * Runs the hosting side of a network match: the main thread exchanges the start-up words itself,
 * then a relay thread takes over the socket and the game reaches it through two locked rings.
 * exchange() pushes the host's word, the relay joins it with a client message into a packet, and a
 * later exchange() pops that packet into packet_, where the player ports point. Errors gather as
 * flags in the relay and are reported on the game thread. setup() has to come first because it
 * makes the rings, and stop() or close() joins the thread before the main thread uses the socket
 * again.
 */
#include "game/NetServer.h"

#include <cstring>
#include <ctime>

#include "os/clock/clock.h"
#include "game/NetMessages.h"
#include "platform/brkLog.h"
#include "platform/brkSocket.h"
#include "platform/brkTimer.h"

namespace {

constexpr uint32_t kRelayReceive = 200;
constexpr uint32_t kRelayFlush = 840;
// A client can run 180 messages ahead of the host; bytes beyond that are refused and end the relay
// with kNetErrFull1.
constexpr uint32_t kClientInBytes = 180 * kNetMessageSize;
// Room for 180 frame packets of one client each.
constexpr uint32_t clientOutBytes(uint32_t clients) { return 720 * clients + 900; }
constexpr uint32_t kRelayStack = 1u << 20;
constexpr BRENK_THREAD_PRIORITY kNormalPriority = 2;

// Shared by all servers, so a replacement stays in force for later starts until null restores
// brkThreadCreate.
NetServer::ThreadStart g_threadStart = brkThreadCreate;

// The capacity comes in 64 bits so that a product such as frames * packetSize is tested before it
// is narrowed; too large a value fails instead of wrapping to a small ring.
bool makeRing(BRENK_RING& ring, uint32_t elementSize, uint64_t capacity) {
    return capacity < 0xFFFFFFFFu && brkRingCreate(&ring, elementSize, static_cast<uint32_t>(capacity), nullptr);
}

// What has arrived from every client into its input queue.
bool relayReceive(NetRelay& r) {
    for (uint32_t i = 0; i < r.clientCount; ++i) {
        uint8_t chunk[kRelayReceive];
        uint32_t n = 0;
        if (brkSocketRecv(kRelayReceive, chunk, r.clients[i].socket, &n) < 0) {
            r.fail(kNetErrDisconnected);
            return false;
        }
        // The ring holds bytes, not messages, so a chunk may end inside a message; readers wait
        // until kNetMessageSize bytes are there.
        if (n && !brkRingPushAll(&r.clientIn[i], chunk, n)) {
            r.fail(kNetErrFull1);
            return false;
        }
    }
    return true;
}

// One send from the front of every client's output queue.
bool relayFlush(NetRelay& r) {
    for (uint32_t i = 0; i < r.clientCount; ++i) {
        uint8_t chunk[kRelayFlush];
        // Peeked rather than popped, because the socket may take less than it is offered: of 840
        // bytes with 300 sent, the other 540 stay at the front for the next call.
        const uint32_t n = brkRingPeek(&r.clientOut[i], chunk, kRelayFlush);
        if (n == 0) continue;
        uint32_t sent = 0;
        if (brkSocketSend(n, r.clients[i].socket, &sent, chunk) < 0) {
            r.fail(kNetErrDisconnected);
            return false;
        }
        brkRingDrop(&r.clientOut[i], sent);
    }
    return true;
}

bool relayOutEmpty(const NetRelay& r) {
    for (uint32_t i = 0; i < r.clientCount; ++i)
        if (brkRingCount(&r.clientOut[i]) != 0) return false;
    return true;
}

// Asked before relayBuild pops anything, so a late client leaves the host's word queued instead of
// losing it without its partner.
bool everyClientHasAMessage(const NetRelay& r) {
    for (uint32_t i = 0; i < r.clientCount; ++i)
        if (brkRingCount(&r.clientIn[i]) < kNetMessageSize) return false;
    return true;
}

// One frame packet from the host's oldest word and each client's oldest message: queued for
// the host and sent to every client. Flags found under a lock are only set there.
bool relayBuild(NetRelay& r) {
    // Layout: the tag in byte 0, the host's word in bytes 1 to 4, then four bytes for each client,
    // the first client's at 5 to 8.
    r.packet[0] = kNetFrame;
    {
        std::lock_guard<std::mutex> a(r.lockA);
        if (brkRingPop(&r.hostWords, r.packet + 1, 1) != 1) {
            r.fail(kNetErrEmpty0);
            return false;
        }
        // The count drops under the same lock as the pop, while exchange() raises it after its
        // push, so a nonzero count seen by the relay means that a word is really in the ring.
        r.hostWordsWaiting.fetch_sub(1);
    }
    for (uint32_t i = 0; i < r.clientCount; ++i) {
        uint8_t message[kNetMessageSize];
        if (brkRingPop(&r.clientIn[i], message, kNetMessageSize) != kNetMessageSize) {
            r.fail(kNetErrEmpty1);
            return false;
        }
        // Only input is valid during play; a stop acknowledgement is accepted in relayEndInOrder,
        // after the stop packets have gone out.
        if (message[0] != kNetInputTag) {
            r.fail(kNetErrProtocol);
            return false;
        }
        std::memcpy(r.packet + 5 + 4 * i, message + 1, 4);
    }
    {
        std::lock_guard<std::mutex> b(r.lockB);
        if (!brkRingPushAll(&r.hostPackets, r.packet, r.packetSize)) {
            r.fail(kNetErrFull3);
            return false;
        }
        r.hostPacketsReady.fetch_add(1);
    }
    // With a delay of 8 the limit is 4: one whole message waiting and two packets ready make 3, so
    // this client's copy is tagged kNetBehind. A partly received message does not count.
    for (uint32_t i = 0; i < r.clientCount; ++i) {
        // Behind: its waiting messages and the host's unused packets are below half the delay.
        const uint32_t ahead = brkRingCount(&r.clientIn[i]) / kNetMessageSize + r.hostPacketsReady.load();
        // The tag can differ between clients, so it is written into a copy and r.packet keeps the
        // kNetFrame tag.
        uint8_t copy[netPacketSize(kNetMaxClients)];
        std::memcpy(copy, r.packet, r.packetSize);
        copy[0] = ahead < r.delay / 2 ? kNetBehind : kNetFrame;
        if (!brkRingPushAll(&r.clientOut[i], copy, r.packetSize)) {
            r.fail(kNetErrFull2);
            return false;
        }
    }
    return true;
}

// Stop packets out, every client's acknowledgement in, the end word out; all within the
// relay's deadline.
void relayEndInOrder(NetRelay& r) {
    // Taken once, so both flushes, the acknowledgements and the end word share a single deadline
    // instead of getting one each.
    const uint32_t start = brkTimerNow();
    auto expired = [&] { return brkTimerNow() - start >= r.deadline; };
    auto flushAll = [&] {
        for (;;) {
            if (!relayFlush(r)) return false;
            if (relayOutEmpty(r)) return true;
            if (expired()) {
                r.fail(kNetErrDisconnected);
                return false;
            }
            os::clockYield();
        }
    };
    if (!flushAll()) return;
    // The stop tag is followed by zeros up to the full packet size, so the stream keeps its fixed
    // packet length to the end.
    uint8_t stop[netPacketSize(kNetMaxClients)] = {kNetStop};
    for (uint32_t i = 0; i < r.clientCount; ++i)
        if (!brkRingPushAll(&r.clientOut[i], stop, r.packetSize)) {
            r.fail(kNetErrFull2);
            return;
        }
    if (!flushAll()) return;
    // Input sent before the client saw the stop packet can still lie ahead of its acknowledgement,
    // so input messages are dropped until the acknowledgement turns up.
    for (uint32_t i = 0; i < r.clientCount; ++i) {
        for (;;) {
            if (brkRingCount(&r.clientIn[i]) >= kNetMessageSize) {
                uint8_t message[kNetMessageSize];
                brkRingPop(&r.clientIn[i], message, kNetMessageSize);
                if (message[0] == kNetStopAckTag) break;
                if (message[0] != kNetInputTag) {
                    r.fail(kNetErrProtocol);
                    return;
                }
                continue;
            }
            if (!relayReceive(r)) return;
            // Looked at again before the deadline, so a message brought in by the last receive
            // still counts.
            if (brkRingCount(&r.clientIn[i]) >= kNetMessageSize) continue;
            if (expired()) {
                r.fail(kNetErrDisconnected);
                return;
            }
            os::clockYield();
        }
    }
    // Four bare bytes rather than a packet. They may bypass the output ring because flushAll has
    // just emptied it, so nothing can be overtaken.
    uint8_t end[4];
    netPutWord(end, kNetEndWord);
    for (uint32_t i = 0; i < r.clientCount; ++i)
        if (netSendExact(r.clients[i].socket, end, 4, [&] {
                os::clockYield();
                return !expired();
            }) != NetMove::Done) {
            r.fail(kNetErrDisconnected);
            return;
        }
}

} // namespace

bool netRelayCreate(NetRelay& r, BRENK_SOCKET* socket, uint32_t roundTrip) {
    r.delay = netDelayFrames(roundTrip);
    r.deadline = netDeadlines().inMatch;
    r.clientCount = 1;
    r.clients[0] = {socket, roundTrip};
    r.packetSize = netPacketSize(r.clientCount);
    const uint64_t frames = uint64_t(r.delay) + kNetSpareFrames;
    // hostWords counts four-byte elements and so needs one per frame; the other rings count bytes.
    // If a later ring fails, those already made are left for netRelayDestroy.
    bool made = makeRing(r.hostWords, 4, frames) && makeRing(r.hostPackets, 1, frames * r.packetSize);
    for (uint32_t i = 0; i < r.clientCount && made; ++i)
        made = makeRing(r.clientIn[i], 1, kClientInBytes) && makeRing(r.clientOut[i], 1, clientOutBytes(r.clientCount));
    return made;
}

// The relay thread must have ended. Nulling the socket keeps a second call, from the destructor
// after an explicit close(), from closing it twice.
void netRelayDestroy(NetRelay& r) {
    for (uint32_t i = 0; i < r.clientCount; ++i) {
        if (r.clients[i].socket) brkSocketClose(r.clients[i].socket);
        r.clients[i].socket = nullptr;
        brkRingDestroy(&r.clientIn[i]);
        brkRingDestroy(&r.clientOut[i]);
    }
    brkRingDestroy(&r.hostWords);
    brkRingDestroy(&r.hostPackets);
}

bool netRelayPass(NetRelay& r) {
    // Sending comes before building, so a packet built in this pass leaves with the next one.
    if (!relayReceive(r) || !relayFlush(r)) return false;
    // A silent client is timed only while a host word is waiting for it; without one the clock is
    // disarmed.
    if (r.hostWordsWaiting.load() == 0) {
        r.waiting = false;
        return true;
    }
    if (everyClientHasAMessage(r)) {
        r.waiting = false;
        return relayBuild(r);
    }
    // The host waits for a packet that needs a client's message.
    const uint32_t now = brkTimerNow();
    // The first held-up pass starts the clock and later ones measure from it. The unsigned
    // difference survives a wrap of the timer: from 0xFFFFFFF0 to 0x10 is 32.
    if (!r.waiting) {
        r.waiting = true;
        r.waitingSince = now;
    } else if (now - r.waitingSince >= r.deadline) {
        r.fail(kNetErrDisconnected);
        return false;
    }
    return true;
}

uint32_t netRelayThread(void* relay) {
    auto& r = *static_cast<NetRelay*>(relay);
    bool going = true;
    while (going && !(r.control.load() & NetRelay::kStop)) {
        going = netRelayPass(r);
        os::clockYield();
    }
    // An error skips the orderly end, and so does close(), which sets kStop alone.
    if (going && (r.control.load() & NetRelay::kOrderlyEnd)) relayEndInOrder(r);
    r.finished.store(true);
    return 0;
}

void NetServer::setThreadStart(ThreadStart start) { g_threadStart = start ? start : brkThreadCreate; }

NetServer::NetServer(NetPump* pump, const BRENK_INPUT_PORT& localPort, BRENK_SOCKET* socket)
    : Net(pump, localPort) {
    relay_.clients[0].socket = socket;
    // The records point into packet_, player 0 at byte 1 and player 1 at byte 5, so each
    // exchange() changes what the ports read without binding them again.
    for (uint32_t i = 0; i < kNetPlayers; ++i) playerPorts_[i] = {&state_, packet_ + 1 + 4 * i};
}

// The thread works on relay_, so it has to be joined before that member is destroyed.
NetServer::~NetServer() { close(); }

bool NetServer::pushToClients(const void* bytes, uint32_t n) {
    for (uint32_t i = 0; i < relay_.clientCount; ++i)
        if (!brkRingPushAll(&relay_.clientOut[i], bytes, n)) {
            relay_.fail(kNetErrFull2);
            return false;
        }
    return true;
}

bool NetServer::flushClients(NetWait wait) {
    for (;;) {
        if (!relayFlush(relay_)) return false;
        if (relayOutEmpty(relay_)) return true;
        if (!wait.next()) {
            relay_.fail(kNetErrDisconnected);
            return false;
        }
    }
}

void NetServer::setup(uint32_t roundTrip) {
    // Read out first because netRelayCreate writes clients[0] anew.
    BRENK_SOCKET* socket = relay_.clients[0].socket;
    if (!netRelayCreate(relay_, socket, roundTrip)) relay_.fail(kNetErrResources);
    report();
    startWait_ = roundTrip / 2 + 101;
    for (uint32_t i = 0; i < relay_.clientCount; ++i) sendToClient(i, relay_.delay);
    // Index 0 is the host, so the first client becomes player 1. The client receives its delay
    // first and its index second.
    for (uint32_t i = 0; i < relay_.clientCount; ++i) sendToClient(i, i + 1);
}

void NetServer::sendToClient(uint32_t client, uint32_t word) {
    uint8_t bytes[4];
    netPutWord(bytes, word);
    NetWait wait = waitBeforeMatch();
    if (netSendExact(relay_.clients[client].socket, bytes, 4, [&] { return wait.next(); }) != NetMove::Done)
        relay_.fail(kNetErrDisconnected);
    report();
}

void NetServer::expectFromClients(uint32_t expected) {
    for (uint32_t i = 0; i < relay_.clientCount; ++i) {
        uint8_t bytes[4];
        NetWait wait = waitBeforeMatch();
        if (netRecvExact(relay_.clients[i].socket, bytes, 4, [&] { return wait.next(); }) != NetMove::Done)
            relay_.fail(kNetErrDisconnected);
        report();
        if (netWord(bytes) != expected) relay_.fail(kNetErrProtocol);
        report();
    }
}

void NetServer::queueForClients(uint32_t word) {
    uint8_t bytes[4];
    netPutWord(bytes, word);
    pushToClients(bytes, 4);
    report();
    flushClients(waitBeforeMatch());
    report();
}

void NetServer::close() {
    if (thread_) {
        // kStop without kOrderlyEnd: the relay leaves its loop without stop packets. The join must
        // precede netRelayDestroy, which frees what the thread uses.
        relay_.control.fetch_or(NetRelay::kStop);
        brkThreadJoin(thread_);
        thread_ = nullptr;
    }
    netRelayDestroy(relay_);
}

uint32_t NetServer::exchangeSeed() {
    const uint32_t seed = static_cast<uint32_t>(std::time(nullptr));
    queueForClients(seed);
    return seed;
}

// The client speaks first; the host answers only after the greeting has been read.
void NetServer::handshake() {
    expectFromClients(kNetGreeting);
    queueForClients(kNetReply);
}

void NetServer::standby() {
    if (!(state_ & kRunning)) state_ |= kNoLocalInput;
}

void NetServer::start() {
    if (state_ & kRunning) return;
    // Read before the relay exists, which would otherwise take these bytes for input messages.
    expectFromClients(kNetStartWord);
    // Clears what an earlier match left behind; a kStop still set from stop() would end the new
    // thread before its first pass.
    relay_.control.store(0);
    relay_.finished.store(false);
    relay_.waiting = false;
    relay_.hostWordsWaiting.store(0);
    brkRingClear(&relay_.hostWords);
    brkRingClear(&relay_.hostPackets);
    for (uint32_t i = 0; i < relay_.clientCount; ++i) {
        brkRingClear(&relay_.clientIn[i]);
        brkRingClear(&relay_.clientOut[i]);
    }
    relay_.hostPacketsReady.store(0);
    uint8_t empty[netPacketSize(kNetMaxClients)] = {kNetFrame};
    // These blank packets are the input delay: with a delay of 8 the first eight exchanges consume
    // them, and the host's first word comes back in the ninth.
    for (uint32_t i = 0; i < relay_.delay; ++i)
        if (!brkRingPushAll(&relay_.hostPackets, empty, relay_.packetSize)) {
            relay_.fail(kNetErrFull3);
            break;
        }
    // One, not the delay: the host trails the client, which the 'G' rule relies on.
    relay_.hostPacketsReady.store(1);
    for (uint32_t i = 0; i < relay_.clientCount; ++i) {
        // The client's wait starts about half its round trip after t0.
        uint8_t bytes[4];
        // For a round trip of 60 ms startWait_ is 30 + 101 = 131, and the word is 131 - 30 - 1 =
        // 100. A client that begins waiting 30 ms after t0 ends at 130, one millisecond before the
        // host.
        netPutWord(bytes, startWait_ - relay_.clients[i].roundTrip / 2 - 1);
        if (!brkRingPushAll(&relay_.clientOut[i], bytes, 4)) relay_.fail(kNetErrFull2);
    }
    report();
    const uint32_t t0 = brkTimerNow();
    // Has to finish before the thread starts, since both use the output rings and the socket.
    flushClients(waitBeforeMatch());
    report();
    if (g_threadStart(&thread_, netRelayThread, &relay_, kNormalPriority, kRelayStack) < 0) {
        thread_ = nullptr;
        relay_.fail(kNetErrResources);
    }
    report();
    const uint32_t elapsed = brkTimerNow() - t0;
    // Time spent flushing and starting the thread counts towards the wait; the test keeps the
    // subtraction from wrapping when that took longer.
    if (elapsed < startWait_) brkTimerWait(startWait_ - elapsed);
    state_ = (state_ | kRunning) & ~kNoLocalInput;
    brkLogf(BRENK_LOG_MES, tz::msg::kNetRunning, "NetServer::start", relay_.delay);
}

void NetServer::exchange() {
    if (!(state_ & kRunning)) return;
    uint8_t word[4];
    netPutWord(word, localWord());
    {
        std::lock_guard<std::mutex> a(relay_.lockA);
        if (brkRingPushAll(&relay_.hostWords, word, 1))
            relay_.hostWordsWaiting.fetch_add(1);
        else
            relay_.fail(kNetErrFull0);
    }
    report();
    NetWait wait = waitInMatch();
    // The count starts at 1 while the ring starts with `delay` packets, so this can wait although
    // packets are still queued: the host may not run further ahead of the relay.
    while (relay_.hostPacketsReady.load() == 0) {
        if (!wait.next()) relay_.fail(kNetErrDisconnected);
        // Reported in each round, so an error set by the relay thread shows during the wait and
        // not only at its deadline.
        report();
    }
    {
        std::lock_guard<std::mutex> b(relay_.lockB);
        if (brkRingCount(&relay_.hostPackets) < relay_.packetSize) {
            relay_.fail(kNetErrEmpty3);
        } else {
            brkRingPop(&relay_.hostPackets, packet_, relay_.packetSize);
            relay_.hostPacketsReady.fetch_sub(1);
        }
    }
    report();
}

void NetServer::stop() {
    if (!(state_ & kRunning)) return;
    state_ |= kNoLocalInput;
    // Both bits go in with one atomic step. If kStop came first, the thread could leave its loop
    // and test kOrderlyEnd before it was set.
    relay_.control.fetch_or(NetRelay::kStop | NetRelay::kOrderlyEnd);
    // The relay's own deadline bounds its end; the window is pumped meanwhile.
    NetWait wait(pump_, 0xFFFFFFFFu);
    while (!relay_.finished.load()) wait.next();
    brkThreadJoin(thread_);
    thread_ = nullptr;
    // The match is marked as over before the errors of its end are reported.
    state_ &= ~(kRunning | kNoLocalInput);
    report();
}

bool NetServer::getInputPort(BRENK_INPUT_PORT* out, int player) {
    // Player 0 is the host, so clientCount itself is still valid: with one client, 0 and 1 pass
    // and 2 is refused.
    if (player < 0 || static_cast<uint32_t>(player) > relay_.clientCount) return false;
    *out = netPlayerPort(&playerPorts_[player]);
    return true;
}
