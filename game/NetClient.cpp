/*
 * Plays the client's half of a match over one socket and two byte queues. Before the match, single
 * words are exchanged directly on the socket; setup() must precede start(), since it fixes the
 * delay and creates the queues that start() fills. From then on exchange() runs once a frame: it
 * queues and sends the local word, collects what has arrived and pops one packet into packet_,
 * which the players' ports read in place. Failures gather in errors_, which is not cleared here,
 * and report() raises them before the next step relies on the result.
 */
#include "game/NetClient.h"

#include "game/NetMessages.h"
#include "platform/brkLog.h"
#include "platform/brkSocket.h"
#include "platform/brkTimer.h"

namespace {

// The client's transfers, as the host's relay expects them.
constexpr uint32_t kSendChunk = 20;
// A packet is 9 bytes, so a full read holds nine packets and 3 bytes of a tenth; the receive queue
// joins the pieces.
constexpr uint32_t kReceiveChunk = 84;
// 900 bytes, the input messages of 180 frames.
constexpr uint32_t kSendQueueBytes = 180 * kNetMessageSize;

} // namespace

NetClient::NetClient(NetPump* pump, const BRENK_INPUT_PORT& localPort, BRENK_SOCKET* socket)
    : Net(pump, localPort), socket_(socket) {
    // Player 0 reads packet bytes 1 to 4, player 1 bytes 5 to 8. The records point into this
    // object, so the ports show a new frame as soon as packet_ is overwritten.
    for (uint32_t i = 0; i < kNetPlayers; ++i) playerPorts_[i] = {&state_, packet_ + 1 + 4 * i};
}

NetClient::~NetClient() { close(); }

bool NetClient::sendWord(uint32_t word) {
    uint8_t bytes[4];
    netPutWord(bytes, word);
    NetWait wait = waitBeforeMatch();
    return netSendExact(socket_, bytes, 4, [&] { return wait.next(); }) == NetMove::Done;
}

// The deadline runs from where the caller made the wait, so each word gets its own. On failure
// word keeps its old value.
bool NetClient::receiveWord(uint32_t& word, NetWait wait) {
    uint8_t bytes[4];
    if (netRecvExact(socket_, bytes, 4, [&] { return wait.next(); }) != NetMove::Done) return false;
    word = netWord(bytes);
    return true;
}

void NetClient::setup(uint32_t roundTrip) {
    clientCount_ = 1;
    uint32_t delay = 0, index = 0;
    if (!receiveWord(delay, waitBeforeMatch())) errors_ |= kNetErrDisconnected;
    report();
    // Both sides derive the delay from the same round trip.
    if (delay != netDelayFrames(roundTrip)) errors_ |= kNetErrProtocol;
    report();
    if (!receiveWord(index, waitBeforeMatch())) errors_ |= kNetErrDisconnected;
    report();
    if (index < 1 || index > kNetMaxClients) errors_ |= kNetErrProtocol;
    report();
    delay_ = delay;
    playerIndex_ = index;
    // Computed in 64 bits so that a huge delay fails the size test instead of wrapping; a delay of
    // 6 gives (6 + 16) x 9 = 198 bytes.
    const uint64_t receiveBytes = (uint64_t(delay_) + kNetSpareFrames) * packetSize_;
    if (receiveBytes >= 0xFFFFFFFFu || !brkRingCreate(&receiveQueue_, 1, static_cast<uint32_t>(receiveBytes), nullptr) ||
        !brkRingCreate(&sendQueue_, 1, kSendQueueBytes, nullptr))
        errors_ |= kNetErrResources;
    report();
}

void NetClient::close() {
    if (socket_) brkSocketClose(socket_);
    // Lets the destructor run close() again after an explicit call without closing the socket
    // twice.
    socket_ = nullptr;
    brkRingDestroy(&receiveQueue_);
    brkRingDestroy(&sendQueue_);
}

uint32_t NetClient::exchangeSeed() {
    uint32_t seed = 0;
    if (!receiveWord(seed, waitBeforeMatch())) errors_ |= kNetErrDisconnected;
    report();
    return seed;
}

void NetClient::handshake() {
    if (!sendWord(kNetGreeting)) errors_ |= kNetErrDisconnected;
    report();
    uint32_t reply = 0;
    if (!receiveWord(reply, waitBeforeMatch())) errors_ |= kNetErrDisconnected;
    report();
    if (reply != kNetReply) errors_ |= kNetErrProtocol;
    report();
}

void NetClient::standby() {
    if (state_ & kRunning) return;
    state_ |= kNoLocalInput;
    adjust_ = 0;
}

void NetClient::start() {
    if (state_ & kRunning) return;
    if (!sendWord(kNetStartWord)) errors_ |= kNetErrDisconnected;
    report();
    adjust_ = 0;
    // Cleared before the empty frames go in. The start wait below is read straight from the
    // socket, so it does not pass through this queue.
    brkRingClear(&receiveQueue_);
    brkRingClear(&sendQueue_);
    // The delay's empty frames: a word sampled in frame k acts in frame k + delay.
    uint8_t empty[netPacketSize(kNetMaxClients)] = {kNetFrame};
    for (uint32_t i = 0; i < delay_; ++i)
        if (!brkRingPushAll(&receiveQueue_, empty, packetSize_)) {
            errors_ |= kNetErrFull0;
            break;
        }
    report();
    uint32_t wait = 0;
    if (!receiveWord(wait, waitBeforeMatch())) errors_ |= kNetErrDisconnected;
    report();
    // Bounds how long a word from the peer can hold up this side.
    if (wait > kNetMaxStartWait) errors_ |= kNetErrProtocol;
    report();
    brkTimerWait(wait);
    // Set last: until this bit is on, exchange() returns at once and the ports read 0.
    state_ = (state_ | kRunning) & ~kNoLocalInput;
    brkLogf(BRENK_LOG_MES, tz::msg::kNetRunning, "NetClient::start", delay_);
}

void NetClient::sendQueued() {
    for (;;) {
        uint8_t chunk[kSendChunk];
        // Peeked, then dropped only as far as the socket took it: if 7 of 20 bytes go out, the
        // other 13 stay in front and the next call resumes in the middle of a message.
        const uint32_t n = brkRingPeek(&sendQueue_, chunk, kSendChunk);
        if (n == 0) return;
        uint32_t sent = 0;
        if (brkSocketSend(n, socket_, &sent, chunk) < 0) {
            errors_ |= kNetErrDisconnected;
            return;
        }
        brkRingDrop(&sendQueue_, sent);
        if (sent < n) return;
    }
}

void NetClient::receive() {
    for (;;) {
        uint8_t chunk[kReceiveChunk];
        uint32_t n = 0;
        if (brkSocketRecv(kReceiveChunk, chunk, socket_, &n) < 0) {
            errors_ |= kNetErrDisconnected;
            return;
        }
        if (n && !brkRingPushAll(&receiveQueue_, chunk, n)) {
            errors_ |= kNetErrFull0;
            return;
        }
        // A short read is taken as the end of what has arrived; a full one may have left more
        // behind.
        if (n < kReceiveChunk) return;
    }
}

void NetClient::exchange() {
    if (!(state_ & kRunning)) return;
    if (!(state_ & kNoLocalInput)) {
        uint8_t message[kNetMessageSize] = {kNetInputTag};
        netPutWord(message + 1, localWord());
        if (!brkRingPushAll(&sendQueue_, message, kNetMessageSize)) errors_ |= kNetErrFull1;
    }
    sendQueued();
    receive();
    // This frame's packet: the only wait of a running client.
    NetWait wait = waitInMatch();
    // An error from sendQueued() or receive() ends the loop at once instead of waiting out the
    // deadline.
    while (!errors_ && brkRingCount(&receiveQueue_) < packetSize_) {
        if (!wait.next()) {
            errors_ |= kNetErrDisconnected;
            break;
        }
        receive();
    }
    report();
    if (brkRingCount(&receiveQueue_) < packetSize_) errors_ |= kNetErrEmpty0;
    report();
    brkRingPop(&receiveQueue_, packet_, packetSize_);
    switch (packet_[0]) {
    case kNetFrame:
    case kNetBehind: break;
    case kNetStop: acknowledgeStop(); break;
    default: errors_ |= kNetErrProtocol; break;
    }
    report();
    // Judged on what is left after this frame's packet was popped: with fewer than 9 bytes the
    // client has run ahead of its supply and slows down, with 9 or more it keeps its rate. The
    // host's request to speed up takes precedence.
    if (packet_[0] == kNetBehind) adjust_ = 2;
    else adjust_ = brkRingCount(&receiveQueue_) < packetSize_ ? -2 : 0;
}

void NetClient::acknowledgeStop() {
    const uint8_t ack[kNetMessageSize] = {kNetStopAckTag};
    if (!brkRingPushAll(&sendQueue_, ack, kNetMessageSize)) {
        errors_ |= kNetErrFull1;
        return;
    }
    // The acknowledgement stands behind any input messages still queued, so the whole queue must
    // drain before the end word is awaited.
    NetWait wait = waitInMatch();
    for (;;) {
        sendQueued();
        if (errors_) return;
        if (brkRingCount(&sendQueue_) == 0) break;
        if (!wait.next()) {
            errors_ |= kNetErrDisconnected;
            return;
        }
    }
    // The end word, from what has arrived already and then from the socket; nothing else
    // follows the stop packet.
    uint8_t end[4];
    // receive() may have read part of the end word along with the stop packet: with 3 bytes
    // queued, only the last one comes from the socket.
    const uint32_t queued = brkRingPop(&receiveQueue_, end, 4);
    if (brkRingCount(&receiveQueue_) != 0) {
        errors_ |= kNetErrProtocol;
        return;
    }
    NetWait endWait = waitInMatch();
    if (queued < 4 && netRecvExact(socket_, end + queued, 4 - queued, [&] { return endWait.next(); }) != NetMove::Done) {
        errors_ |= kNetErrDisconnected;
        return;
    }
    if (netWord(end) != kNetEndWord) {
        errors_ |= kNetErrProtocol;
        return;
    }
    // Ends the loop in stop() and turns the ports' buttons back to 0.
    state_ &= ~kRunning;
}

void NetClient::stop() {
    // Keeps exchange() from queueing more input while the remaining packets are drained.
    state_ |= kNoLocalInput;
    // The packets still on their way come first, then the stop packet.
    NetWait wait = waitInMatch();
    // One deadline covers the whole drain, on top of the one exchange() sets for each packet.
    // Without a running match the loop is skipped.
    while (state_ & kRunning) {
        exchange();
        if (!(state_ & kRunning)) break;
        if (!wait.next()) errors_ |= kNetErrDisconnected;
        report();
    }
    state_ &= ~kNoLocalInput;
    adjust_ = 0;
}

bool NetClient::getInputPort(BRENK_INPUT_PORT* out, int player) {
    // The sign is tested before the cast, which would turn -1 into a huge index. With one client,
    // players 0 and 1 are valid.
    if (player < 0 || static_cast<uint32_t>(player) > clientCount_) return false;
    *out = netPlayerPort(&playerPorts_[player]);
    return true;
}
