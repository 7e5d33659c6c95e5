// Non-blocking TCP sockets for the network match, with host names resolved on background
// worker threads. Every call returns at once; an empty moment is success with 0 bytes.
#pragma once
#include <cstdint>

#include "platform/brkCore.h"

struct BRENK_RESOLVER;

struct BRENK_SOCKET {
    int socket;  // -1 when none
    uint32_t state;  // 0 closed or failed, 1 resolving, 2 connecting, 3 listening, 4 connected
    BRENK_RESOLVER* request;
    uint16_t port;  // network byte order
    uint32_t maxSendChunk;  // the send-buffer size, 0 = no clipping
};

constexpr uint32_t BRENK_SOCKET_CLOSED = 0;
constexpr uint32_t BRENK_SOCKET_RESOLVING = 1;
constexpr uint32_t BRENK_SOCKET_CONNECTING = 2;
constexpr uint32_t BRENK_SOCKET_LISTENING = 3;
constexpr uint32_t BRENK_SOCKET_CONNECTED = 4;

constexpr uint16_t BRENK_SOCKET_PORT = 12345;

void brkSocketInit();
void brkSocketExit();

// Client open to the match port; the slot receives the record (null on failure).
BRENK_RESULT brkSocketConnect(BRENK_SOCKET** slot, const char16_t* host);
BRENK_RESULT brkSocketPollConnect(BRENK_SOCKET* socket);
// Server open on the match port (re-openable at once after a match).
BRENK_RESULT brkSocketListen(BRENK_SOCKET** slot);
BRENK_RESULT brkSocketAccept(BRENK_SOCKET* listener, BRENK_SOCKET** slot);
// On any failure the byte count is 0.
BRENK_RESULT brkSocketRecv(uint32_t size, void* buffer, BRENK_SOCKET* socket, uint32_t* bytes);
BRENK_RESULT brkSocketSend(uint32_t length, BRENK_SOCKET* socket, uint32_t* bytes, const void* data);
void brkSocketClose(BRENK_SOCKET* socket);

// The port connect and listen use (host order); tests move it off the match port.
void _brkSocketSetPort(uint16_t port);
uint16_t _brkSocketGetPort();
// The listener's bind address (network order; 0 = every interface).
void _brkSocketSetBindAddress(uint32_t address);
// Resolver workers alive (idle or busy).
uint32_t _brkResolverWorkerCount();
