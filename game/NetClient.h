// The joining side of a network match: its input word goes up as a small message each frame,
// the frame packets with both players' words come down, and its rate follows the host's.
#pragma once
#include <cstdint>

#include "game/Net.h"
#include "platform/brkContainer.h"

class NetClient : public Net {
public:
    // Takes the connected socket; close() closes it.
    NetClient(NetPump* pump, const BRENK_INPUT_PORT& localPort, BRENK_SOCKET* socket);
    ~NetClient() override;

    // Receives the delay and the player index. `roundTrip` is this side's own measure of the
    // connection check: the host's delay must be the one it gives.
    void setup(uint32_t roundTrip);

    void close() override;
    int getSyncDelay() override { return static_cast<int>(delay_) - 2; }
    int getPlayerIndex() override { return static_cast<int>(playerIndex_); }
    uint32_t exchangeSeed() override;
    void handshake() override;
    void standby() override;
    void start() override;
    void stop() override;
    void exchange() override;
    bool getInputPort(BRENK_INPUT_PORT* out, int player) override;

    uint32_t delay() const { return delay_; }
    // The packet of the frame, as it came (type, then the players' words).
    const uint8_t* packet() const { return packet_; }

private:
    // One exact 4-byte transfer before the match; a failure is the disconnected flag.
    bool sendWord(uint32_t word);
    bool receiveWord(uint32_t& word, NetWait wait);
    // Sends from the front of the send queue until it is empty or the socket takes no more.
    void sendQueued();
    // Reads what has arrived into the receive queue (84 bytes at a time).
    void receive();
    // The orderly end after the stop packet: acknowledge, wait for the end word.
    void acknowledgeStop();
    void report() { netReport(errors_); }

    uint32_t errors_ = 0;
    uint32_t delay_ = 0;
    uint32_t clientCount_ = 1;
    BRENK_SOCKET* socket_;
    BRENK_RING receiveQueue_{};  // buffer 0: frame packets
    BRENK_RING sendQueue_{};     // buffer 1: input messages
    uint32_t packetSize_ = netPacketSize(1);
    uint8_t packet_[netPacketSize(kNetMaxClients)] = {};
    NetPortRecord playerPorts_[kNetPlayers] = {};
    uint32_t playerIndex_ = 0;
};
