// TCP over BSD sockets, IPv4: non-blocking sockets, sends that never raise SIGPIPE, names
// resolved with getaddrinfo. Addresses and ports are in network byte order, as they travel.
#pragma once
#include <cstdint>
#include <string>

namespace os {

using NetSocket = int;
constexpr NetSocket kNetNoSocket = -1;
constexpr uint32_t kNetNoAddress = 0xFFFFFFFFu;

enum class NetStatus { Ok, WouldBlock, Closed, Error };

NetSocket netTcpSocket();
void netClose(NetSocket s);
// Shuts both directions down (errors ignored).
void netShutdown(NetSocket s);
bool netSetNonBlocking(NetSocket s);
bool netSetNoDelay(NetSocket s);
bool netSetReuseAddress(NetSocket s);
// SO_SNDBUF in bytes, 0 when it cannot be read.
uint32_t netSendBufferSize(NetSocket s);

// Starts a connect; true when it completed or is in progress.
bool netConnectStart(NetSocket s, uint32_t address, uint16_t port);
enum class NetConnect { Pending, Connected, Failed };
// Polls a connect in progress without waiting; a refusal shows as Failed (SO_ERROR).
NetConnect netConnectPoll(NetSocket s);

bool netBindListen(NetSocket s, uint32_t address, uint16_t port, int backlog);
// Accepts without waiting: Ok with the new socket, WouldBlock, or Error.
NetStatus netAccept(NetSocket listener, NetSocket* accepted);
// Local port of a bound socket (network order), 0 when unknown.
uint16_t netLocalPort(NetSocket s);

// One transfer without waiting. Ok with bytes > 0; WouldBlock with 0; Closed when the peer
// ended the stream (receive of 0 bytes); Error otherwise.
NetStatus netSend(NetSocket s, const void* data, uint32_t length, uint32_t* bytes);
NetStatus netRecv(NetSocket s, void* buffer, uint32_t size, uint32_t* bytes);

// A dotted IPv4 address as inet_addr reads it ("127.0.0.1", "127.1"); false otherwise.
bool netParseDotted(const std::string& text, uint32_t* address);
// Resolves a host name to its first IPv4 address; kNetNoAddress when not found. Blocks.
uint32_t netResolve(const std::string& host);

uint16_t netHostToNet16(uint16_t v);
uint32_t netHostToNet32(uint32_t v);

} // namespace os
