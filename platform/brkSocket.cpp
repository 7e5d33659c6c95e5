/*
 * Opens, accepts, reads and writes non-blocking TCP connections, with host names looked up on
 * worker threads. A connect to a dotted address starts at once; a name goes to a worker first, and
 * brkSocketPollConnect moves the record from resolving through connecting to connected. The worker
 * list and the workers' flags, names and results are shared under g_resolverLock, while socket
 * records have no lock of their own. A record that fails after it was handed out keeps its
 * descriptor until brkSocketClose.
 */
#include "platform/brkSocket.h"

#include <sched.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

#include "os/net/net.h"
#include "os/text/cp932.h"
#include "platform/brkContainer.h"
#include "platform/brkLog.h"
#include "platform/brkString.h"
#include "platform/brkThread.h"

namespace {

// A request goes from pending to resolving to ready, and back to 0 once polled. Quit and discard
// are added on top: quit ends the thread, discard drops the result of a lookup already running.
constexpr uint32_t kQuit = 0x01;
constexpr uint32_t kPending = 0x04;
constexpr uint32_t kResolving = 0x08;
constexpr uint32_t kReady = 0x10;
constexpr uint32_t kDiscard = 0x20;

// getaddrinfo goes through the name-service modules, which need a real stack.
constexpr uint32_t kResolverStack = 256 * 1024;

} // namespace

struct BRENK_RESOLVER {
    BRENK_THREAD thread;
    BRENK_RESOLVER* next;
    std::condition_variable event;
    uint32_t flags;  // 0 = idle
    std::string name;
    uint32_t address;
};

namespace {

bool g_started = false;
_BRENK_SHARED_POOL g_records = {{}, {}, false, sizeof(BRENK_SOCKET), 8};
std::mutex g_resolverLock;
BRENK_RESOLVER* g_workers = nullptr;
uint16_t g_port = BRENK_SOCKET_PORT;
uint32_t g_bindAddress = 0;  // INADDR_ANY

uint32_t resolverThread(void* user) {
    auto* w = static_cast<BRENK_RESOLVER*>(user);
    std::unique_lock<std::mutex> lock(g_resolverLock);
    for (;;) {
        // Quit is tested before pending, so a lookup queued but not begun is dropped at shutdown.
        // The flags are read before any wait, so a request posted before the thread first ran is
        // not missed.
        if (w->flags & kQuit) return 0;
        if (w->flags & kPending) {
            w->flags = (w->flags & ~kPending) | kResolving;
            // The lookup can block for long, so it runs on a copy of the name with the lock
            // released; other sockets can be polled or cancelled meanwhile.
            std::string name = w->name;
            lock.unlock();
            uint32_t address = os::netResolve(name);
            lock.lock();
            w->address = address;
            w->flags &= ~kResolving;
            // A cancel came during the lookup. Ready stays unset, so the worker does not hold a
            // result nobody will fetch.
            if (w->flags & kDiscard)
                w->flags &= ~kDiscard;
            else
                w->flags |= kReady;
            continue;
        }
        w->event.wait(lock, [w] { return (w->flags & (kQuit | kPending)) != 0; });
    }
}

// Caller holds the resolver lock; the new thread waits for it, so it starts on a complete
// record.
BRENK_RESOLVER* resolverGetWorker() {
    BRENK_RESOLVER** tail = &g_workers;
    for (BRENK_RESOLVER* w = g_workers; w; w = w->next) {
        // Any flag means the worker is taken. A ready one still holds an address its socket has
        // not fetched, so it cannot be reused yet.
        if (w->flags == 0) return w;
        tail = &w->next;
    }
    auto* w = new (std::nothrow) BRENK_RESOLVER();
    if (!brkMemCheck(w)) return nullptr;
    w->flags = 0;
    w->address = os::kNetNoAddress;
    if (brkThreadCreate(&w->thread, resolverThread, w, 0, kResolverStack) < 0) {
        delete w;
        return nullptr;
    }
    *tail = w;
    return w;
}

BRENK_RESOLVER* resolverStart(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_resolverLock);
    BRENK_RESOLVER* w = resolverGetWorker();
    if (!w) return nullptr;
    w->name = name;
    w->flags = kPending;
    w->event.notify_one();
    return w;
}

// Caller holds the resolver lock. A request outlives its worker when the socket layer shut
// down while the socket was still resolving.
bool resolverKnown(const BRENK_RESOLVER* w) {
    // The pointer is only compared, not followed, because its worker may already be deleted.
    for (const BRENK_RESOLVER* k = g_workers; k; k = k->next)
        if (k == w) return true;
    return false;
}

BRENK_RESULT resolverPoll(BRENK_RESOLVER* w, uint32_t* address) {
    {
        std::lock_guard<std::mutex> lock(g_resolverLock);
        if (!resolverKnown(w)) { // the lookup was stopped: not found
            *address = os::kNetNoAddress;
            return BRENK_OK;
        }
        if (w->flags & kReady) {
            *address = w->address;
            w->flags &= ~kReady;
            return BRENK_OK;
        }
        w->event.notify_one();
    }
    sched_yield();
    return BRENK_E_NOTREADY;
}

void resolverCancel(BRENK_RESOLVER* w) {
    std::lock_guard<std::mutex> lock(g_resolverLock);
    if (!resolverKnown(w)) return;
    // Pending and ready can be cleared at once, which leaves the worker idle. A running lookup
    // cannot be stopped from here, so its result is marked for dropping.
    if (w->flags & kPending)
        w->flags &= ~kPending;
    else if (w->flags & kReady)
        w->flags &= ~kReady;
    else if (w->flags & kResolving)
        w->flags |= kDiscard;
}

void resolverStopAll() {
    std::unique_lock<std::mutex> lock(g_resolverLock);
    while (g_workers) {
        BRENK_RESOLVER* w = g_workers;
        if (w->flags & (kResolving | kReady)) w->flags |= kDiscard;
        w->flags |= kQuit;
        w->event.notify_one();
        // The worker needs the lock to see quit, so holding it across the join would leave both
        // sides waiting forever. A lookup in progress is waited out. The next pointer is read
        // after locking again, so a worker appended meanwhile is still found.
        lock.unlock();
        brkThreadJoin(w->thread);
        lock.lock();
        g_workers = w->next;
        delete w;
    }
}

BRENK_SOCKET* socketAlloc() {
    auto* s = static_cast<BRENK_SOCKET*>(_brkSharedPoolTake(&g_records));
    if (!s) return nullptr;
    // Every field is set, so nothing depends on what the pool hands back. The -1 and the null tell
    // brkSocketClose there is nothing to release yet.
    s->socket = os::kNetNoSocket;
    s->state = BRENK_SOCKET_CLOSED;
    s->request = nullptr;
    s->port = 0;
    s->maxSendChunk = 0;
    return s;
}

void socketFree(BRENK_SOCKET* s) {
    _brkSharedPoolFree(&g_records, s);
}

void setOptions(BRENK_SOCKET* s, bool noDelay) {
    os::netSetNonBlocking(s->socket);
    s->maxSendChunk = os::netSendBufferSize(s->socket);
    if (noDelay) os::netSetNoDelay(s->socket);
}

} // namespace

void brkSocketInit() {
    if (g_started) return;
    g_started = true;
    _brkSharedPoolInit(&g_records);
    if (std::atexit(brkSocketExit) != 0) brkLog(BRENK_LOG_ERR, u"Error: Can't initialized.");
}

void brkSocketExit() {
    if (!g_started) return;
    g_started = false;
    // A socket still resolving keeps its request pointer; its next poll finds the worker unknown,
    // takes the name as not found and fails.
    resolverStopAll();
    // Records still handed out stay valid: their owners close them later.
    _brkSharedPoolExit(&g_records);
}

void _brkSocketSetPort(uint16_t port) {
    g_port = port ? port : BRENK_SOCKET_PORT;
}

uint16_t _brkSocketGetPort() {
    return g_port;
}

void _brkSocketSetBindAddress(uint32_t address) {
    g_bindAddress = address;
}

uint32_t _brkResolverWorkerCount() {
    std::lock_guard<std::mutex> lock(g_resolverLock);
    uint32_t n = 0;
    for (BRENK_RESOLVER* w = g_workers; w; w = w->next) ++n;
    return n;
}

BRENK_RESULT brkSocketConnect(BRENK_SOCKET** slot, const char16_t* host) {
    *slot = nullptr;
    if (!host || !host[0]) return BRENK_E_ARGUMENT;
    BRENK_SOCKET* s = socketAlloc();
    if (!s) return BRENK_E_CREATE;
    // The port is fixed here, so a later _brkSocketSetPort does not affect a connect still waiting
    // for its name.
    s->port = os::netHostToNet16(g_port);
    s->socket = os::netTcpSocket();
    if (s->socket < 0) {
        socketFree(s);
        return BRENK_E_CREATE;
    }
    setOptions(s, true);
    std::string narrow = os::utf16ToCp932(host);
    uint32_t address;
    // A dotted address needs no worker. In both branches a failed start leaves the state closed,
    // which the check below turns into an error.
    if (os::netParseDotted(narrow, &address)) {
        if (os::netConnectStart(s->socket, address, s->port)) s->state = BRENK_SOCKET_CONNECTING;
    } else {
        s->request = resolverStart(narrow);
        if (s->request) s->state = BRENK_SOCKET_RESOLVING;
    }
    if (s->state == BRENK_SOCKET_CLOSED) {
        brkSocketClose(s);
        return BRENK_E_CREATE;
    }
    *slot = s;
    return BRENK_OK;
}

BRENK_RESULT brkSocketPollConnect(BRENK_SOCKET* s) {
    if (!s) return BRENK_E_IO;
    switch (s->state) {
    case BRENK_SOCKET_RESOLVING: {
        uint32_t address = os::kNetNoAddress;
        // A running lookup counts as busy. Once it is done the request is cleared, so
        // brkSocketClose cannot cancel a worker that by then serves another socket.
        if (resolverPoll(s->request, &address) < 0) return BRENK_E_BUSY;
        s->request = nullptr;
        if (address == os::kNetNoAddress) {
            s->state = BRENK_SOCKET_CLOSED;
            return BRENK_E_IO;
        }
        if (!os::netConnectStart(s->socket, address, s->port)) {
            s->state = BRENK_SOCKET_CLOSED;
            return BRENK_E_IO;
        }
        s->state = BRENK_SOCKET_CONNECTING;
        return BRENK_E_BUSY;
    }
    case BRENK_SOCKET_CONNECTING:
        switch (os::netConnectPoll(s->socket)) {
        case os::NetConnect::Connected: s->state = BRENK_SOCKET_CONNECTED; return BRENK_OK;
        case os::NetConnect::Pending: return BRENK_E_BUSY;
        case os::NetConnect::Failed: break;
        }
        // A refused connect ends here rather than waiting for the caller's time-out.
        s->state = BRENK_SOCKET_CLOSED;
        return BRENK_E_IO;
    case BRENK_SOCKET_CONNECTED: return BRENK_OK;
    default: return BRENK_E_IO;
    }
}

BRENK_RESULT brkSocketListen(BRENK_SOCKET** slot) {
    *slot = nullptr;
    BRENK_SOCKET* s = socketAlloc();
    if (!s) return BRENK_E_CREATE;
    s->port = os::netHostToNet16(g_port);
    s->socket = os::netTcpSocket();
    bool ok = s->socket >= 0;
    if (ok) {
        // Options come before the bind, because address reuse has to be set by then. No-delay is
        // left to the accepted sockets.
        setOptions(s, false);
        // The next match listens again at once, while the old port sits in TIME_WAIT.
        os::netSetReuseAddress(s->socket);
        ok = os::netBindListen(s->socket, g_bindAddress, s->port, 1);
    }
    if (!ok) {
        if (s->socket >= 0) {
            os::netShutdown(s->socket);
            os::netClose(s->socket);
        }
        socketFree(s);
        return BRENK_E_CREATE;
    }
    s->state = BRENK_SOCKET_LISTENING;
    *slot = s;
    return BRENK_OK;
}

BRENK_RESULT brkSocketAccept(BRENK_SOCKET* listener, BRENK_SOCKET** slot) {
    if (!listener || listener->state != BRENK_SOCKET_LISTENING) return BRENK_E_IO;
    os::NetSocket accepted;
    switch (os::netAccept(listener->socket, &accepted)) {
    case os::NetStatus::Ok: break;
    case os::NetStatus::WouldBlock: return BRENK_E_BUSY;
    // Unlike an empty queue, a failed accept ends the listener: later accepts fail until the owner
    // closes it and listens again.
    default: listener->state = BRENK_SOCKET_CLOSED; return BRENK_E_IO;
    }
    BRENK_SOCKET* s = socketAlloc();
    if (!s) {
        os::netClose(accepted);
        return BRENK_E_CREATE;
    }
    s->socket = accepted;
    s->port = listener->port;
    setOptions(s, true);
    s->state = BRENK_SOCKET_CONNECTED;
    *slot = s;
    return BRENK_OK;
}

BRENK_RESULT brkSocketRecv(uint32_t size, void* buffer, BRENK_SOCKET* s, uint32_t* bytes) {
    *bytes = 0;
    if (!s || s->state != BRENK_SOCKET_CONNECTED) return BRENK_E_IO;
    // A receive of 0 bytes would return 0, just as it does when the peer has closed, so it is not
    // attempted.
    if (size == 0) return BRENK_OK;
    switch (os::netRecv(s->socket, buffer, size, bytes)) {
    case os::NetStatus::Ok:
    case os::NetStatus::WouldBlock: return BRENK_OK;
    default: *bytes = 0; s->state = BRENK_SOCKET_CLOSED; return BRENK_E_IO;
    }
}

BRENK_RESULT brkSocketSend(uint32_t length, BRENK_SOCKET* s, uint32_t* bytes, const void* data) {
    *bytes = 0;
    if (!s || s->state != BRENK_SOCKET_CONNECTED) return BRENK_E_IO;
    if (length == 0) return BRENK_OK;
    // With a maxSendChunk of 65536, a length of 100000 is offered as 65536 bytes. The caller goes
    // on from the count in bytes.
    if (s->maxSendChunk && length > s->maxSendChunk) length = s->maxSendChunk;
    switch (os::netSend(s->socket, data, length, bytes)) {
    case os::NetStatus::Ok:
    case os::NetStatus::WouldBlock: return BRENK_OK;
    default: *bytes = 0; s->state = BRENK_SOCKET_CLOSED; return BRENK_E_IO;
    }
}

void brkSocketClose(BRENK_SOCKET* s) {
    if (!s) return;
    if (s->request) {
        // The worker holds no pointer to the socket, so a running lookup can finish after the
        // record is freed.
        resolverCancel(s->request);
        s->request = nullptr;
    }
    if (s->socket >= 0) {
        os::netShutdown(s->socket);
        os::netClose(s->socket);
        s->socket = os::kNetNoSocket;
    }
    s->state = BRENK_SOCKET_CLOSED;
    socketFree(s);
}
