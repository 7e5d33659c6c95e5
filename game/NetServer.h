// The hosting side of a network match. Its frame exchange never touches the socket: a relay
// thread reads the clients' input messages, joins the host's word and each client's word of
// the same frame into one frame packet, sends it to every client and queues it for the host,
// so both machines consume the same packets. The relay marks a client's packets 'G' when the
// client is behind.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "game/Net.h"
#include "platform/brkContainer.h"
#include "platform/brkThread.h"

// What the relay thread and the main thread share. The main thread touches the clients'
// queues and sockets only while the relay does not run.
struct NetRelay {
    static constexpr uint32_t kStop = 0x1;         // end the loop
    static constexpr uint32_t kOrderlyEnd = 0x2;   // stop packets and acknowledgements first

    uint32_t delay = 0;
    uint32_t deadline = 0;  // ms the relay waits on a client
    std::atomic<uint32_t> errors{0};  // flags, set with an atomic or
    std::atomic<uint32_t> control{0};
    std::atomic<uint32_t> hostWordsWaiting{0};  // changed under lock A
    std::atomic<bool> finished{false};          // the thread's body has returned
    std::mutex lockA;
    BRENK_RING hostWords{};  // buffer 0: the host's input words
    uint32_t clientCount = 1;
    struct Client {
        BRENK_SOCKET* socket = nullptr;
        uint32_t roundTrip = 0;
    } clients[kNetMaxClients];
    BRENK_RING clientIn[kNetMaxClients] = {};   // buffer 1: received bytes
    BRENK_RING clientOut[kNetMaxClients] = {};  // buffer 2: bytes to send
    uint32_t packetSize = netPacketSize(1);
    uint8_t packet[netPacketSize(kNetMaxClients)] = {};
    std::atomic<uint32_t> hostPacketsReady{0};  // changed under lock B
    std::mutex lockB;
    BRENK_RING hostPackets{};  // buffer 3: frame packets for the host

    // The relay thread's own: since when the host waits for a packet a client holds up.
    bool waiting = false;
    uint32_t waitingSince = 0;

    void fail(uint32_t flags) { errors.fetch_or(flags); }
};

// The queues for one client over its socket, and the delay from its round trip; false when
// they cannot be made.
bool netRelayCreate(NetRelay& relay, BRENK_SOCKET* socket, uint32_t roundTrip);
// Closes the clients' sockets and frees the queues.
void netRelayDestroy(NetRelay& relay);
// One pass of the relay's loop: receive, send, and build a frame packet when the host's word
// and every client's message are there. False when the relay ends (on an error, with its flag
// set). The thread runs passes until told to stop; tests run them by hand.
bool netRelayPass(NetRelay& relay);
// The relay thread's body (the relay state as its argument); returns 0.
uint32_t netRelayThread(void* relay);

class NetServer : public Net {
public:
    // How the relay thread is started; tests make it fail.
    using ThreadStart = BRENK_RESULT (*)(BRENK_THREAD* out, BRENK_THREAD_ENTRY entry, void* user,
                                         BRENK_THREAD_PRIORITY priority, uint32_t stackSize);
    static void setThreadStart(ThreadStart start);

    // Takes the connected socket of the challenger; close() closes it.
    NetServer(NetPump* pump, const BRENK_INPUT_PORT& localPort, BRENK_SOCKET* socket);
    ~NetServer() override;

    // Derives the delay from the connection check's round trip and sends it and the
    // client's player index.
    void setup(uint32_t roundTrip);

    void close() override;
    int getSyncDelay() override { return static_cast<int>(relay_.delay) - 2; }
    int getPlayerIndex() override { return 0; }
    uint32_t exchangeSeed() override;
    void handshake() override;
    void standby() override;
    void start() override;
    void stop() override;
    void exchange() override;
    bool getInputPort(BRENK_INPUT_PORT* out, int player) override;

    uint32_t delay() const { return relay_.delay; }
    uint32_t startWait() const { return startWait_; }
    const uint8_t* packet() const { return packet_; }
    const NetRelay& relay() const { return relay_; }

private:
    // Sends every client's queued bytes; false (flags set) on an error or the deadline.
    bool flushClients(NetWait wait);
    bool pushToClients(const void* bytes, uint32_t n);
    // Before the match, each with its report: one exact word to a client; every client's
    // next word, which must be `expected`; a word queued for every client and sent.
    void sendToClient(uint32_t client, uint32_t word);
    void expectFromClients(uint32_t expected);
    void queueForClients(uint32_t word);
    void report() { netReport(relay_.errors.load()); }

    uint32_t startWait_ = 0;  // ms from the start moment's reference to the first exchange
    uint8_t packet_[netPacketSize(kNetMaxClients)] = {};
    NetRelay relay_;
    BRENK_THREAD thread_ = nullptr;
    NetPortRecord playerPorts_[kNetPlayers] = {};
};
