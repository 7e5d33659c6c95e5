/*
 * Wraps socket calls so that callers see a few outcomes instead of errno values. A client creates
 * a socket, makes it non-blocking, starts a connect and polls until it ends; a server binds,
 * listens and accepts. Both then use netSend and netRecv, repeating later on WouldBlock. Calls
 * wait if netSetNonBlocking was not applied, since sockets are created in blocking mode.
 */
#include "os/net/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace os {

namespace {
bool wouldBlock(int e) {
    // An interrupted call counts as one to repeat, not as a failure.
    return e == EAGAIN || e == EWOULDBLOCK || e == EINTR;
}

sockaddr_in makeAddress(uint32_t address, uint16_t port) {
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    // Port and address are stored as given: port 80 must already have passed through
    // netHostToNet16.
    a.sin_port = port;
    a.sin_addr.s_addr = address;
    return a;
}
} // namespace

NetSocket netTcpSocket() {
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
}

void netClose(NetSocket s) {
    if (s >= 0) ::close(s);
}

void netShutdown(NetSocket s) {
    if (s >= 0) ::shutdown(s, SHUT_RDWR);
}

bool netSetNonBlocking(NetSocket s) {
    // The present flags are read first so that setting O_NONBLOCK keeps the others.
    int flags = fcntl(s, F_GETFL, 0);
    return flags >= 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool netSetNoDelay(NetSocket s) {
    int one = 1;
    return setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

bool netSetReuseAddress(NetSocket s) {
    int one = 1;
    return setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0;
}

uint32_t netSendBufferSize(NetSocket s) {
    int size = 0;
    socklen_t len = sizeof size;
    if (getsockopt(s, SOL_SOCKET, SO_SNDBUF, &size, &len) != 0 || size <= 0) return 0;
    return static_cast<uint32_t>(size);
}

bool netConnectStart(NetSocket s, uint32_t address, uint16_t port) {
    sockaddr_in a = makeAddress(address, port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
    // An interrupted connect goes on in the background, so it is polled like one in progress.
    return errno == EINPROGRESS || errno == EINTR || errno == EAGAIN;
}

NetConnect netConnectPoll(NetSocket s) {
    pollfd p{s, POLLOUT, 0};
    int n = ::poll(&p, 1, 0);
    if (n < 0) return wouldBlock(errno) ? NetConnect::Pending : NetConnect::Failed;
    if (n == 0) return NetConnect::Pending;
    // Writable or in error: the connect has ended one way or the other.
    int err = 0;
    socklen_t len = sizeof err;
    // Reading SO_ERROR also clears it, so the first Failed is the one to act on.
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return NetConnect::Failed;
    if (err != 0) return NetConnect::Failed;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return NetConnect::Failed;
    return NetConnect::Connected;
}

bool netBindListen(NetSocket s, uint32_t address, uint16_t port, int backlog) {
    sockaddr_in a = makeAddress(address, port);
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    return ::listen(s, backlog) == 0;
}

NetStatus netAccept(NetSocket listener, NetSocket* accepted) {
    *accepted = kNetNoSocket;
    // On Linux the new socket does not inherit non-blocking mode from the listener; set it
    // separately.
    int s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0) {
        // ECONNABORTED means that a client left before it was accepted; the listener is still
        // usable.
        if (wouldBlock(errno) || errno == ECONNABORTED) return NetStatus::WouldBlock;
        return NetStatus::Error;
    }
    *accepted = s;
    return NetStatus::Ok;
}

uint16_t netLocalPort(NetSocket s) {
    sockaddr_in a;
    socklen_t len = sizeof a;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    // After a bind to port 0 this is the port the system chose.
    return a.sin_port;
}

NetStatus netSend(NetSocket s, const void* data, uint32_t length, uint32_t* bytes) {
    *bytes = 0;
    // May take only part of the data: if 1000 of 4000 bytes are accepted, the caller must send the
    // other 3000 later.
    ssize_t n = ::send(s, data, length, MSG_NOSIGNAL);
    if (n < 0) return wouldBlock(errno) ? NetStatus::WouldBlock : NetStatus::Error;
    *bytes = static_cast<uint32_t>(n);
    return NetStatus::Ok;
}

NetStatus netRecv(NetSocket s, void* buffer, uint32_t size, uint32_t* bytes) {
    *bytes = 0;
    ssize_t n = ::recv(s, buffer, size, 0);
    // Zero bytes mean the end of the stream only if some were asked for.
    if (n == 0) return size ? NetStatus::Closed : NetStatus::Ok;
    if (n < 0) return wouldBlock(errno) ? NetStatus::WouldBlock : NetStatus::Error;
    *bytes = static_cast<uint32_t>(n);
    return NetStatus::Ok;
}

bool netParseDotted(const std::string& text, uint32_t* address) {
    in_addr a;
    if (text.empty() || inet_aton(text.c_str(), &a) == 0) return false;
    *address = a.s_addr;
    return true;
}

uint32_t netResolve(const std::string& host) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result) return kNetNoAddress;
    uint32_t address = kNetNoAddress;
    for (addrinfo* a = result; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            // The address is copied out because freeaddrinfo releases the whole list below.
            address = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            break;
        }
    }
    freeaddrinfo(result);
    return address;
}

uint16_t netHostToNet16(uint16_t v) {
    return htons(v);
}

uint32_t netHostToNet32(uint32_t v) {
    return htonl(v);
}

} // namespace os
