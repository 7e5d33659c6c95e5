/*
 * Takes the player from the choice of mode to a connected and checked socket. netStartup shows the
 * mode dialog and passes on to runHost or runClient, which obtain the socket and both end in
 * netCheckConnection. There the two sides swap the same words in step, then split into an echoing
 * host and a timing client. The steps in between return 0 or an error code and leave the socket in
 * the result; netStartup closes it on failure and turns the code into a quit or a fatal error.
 */
#include "game/NetStartup.h"

#include <functional>
#include <string>

#include "base/LMessage.h"
#include "game/Net.h"
#include "game/NetMessages.h"
#include "os/clock/clock.h"
#include "platform/brkSocket.h"
#include "platform/brkTimer.h"

using os::dialog::Control;
using os::dialog::Dialog;
using os::dialog::Event;

namespace {

constexpr int kIdOk = 1, kIdCancel = 2;
constexpr int kIdLocal = 1001, kIdHost = 1002, kIdAddress = 1003, kIdClient = 1004, kIdText = 1006;
constexpr int kIdAddressLabel = 1005;
constexpr size_t kMaxAddress = 128;
// Both sides must use the same count, or one would wait for a byte that the other never sends.
constexpr uint32_t kRoundTrips = 128;

// Dialog units of the dialogs' font: a quarter of the average character width across, an
// eighth of the height down. Full-width text is about one font height per character.
struct Units {
    int u = os::dialog::fontUnit();
    // Multiplied before dividing, to lose less to rounding: with u = 14, x(7) is 98 / 7 = 14 and
    // y(10) is 140 / 8 = 17.
    int x(int dlu) const { return dlu * u / 7; }
    int y(int dlu) const { return dlu * u / 8; }
    os::dialog::Rect rect(int x0, int y0, int w, int h) const { return {x(x0), y(y0), x(w), y(h)}; }
};

// Handles the dialogs' waiting events, then sleeps; false when a quit was posted.
bool pumpDialogs(uint32_t sleepMs) {
    // A quit returns at once, without the sleep.
    if (!os::dialog::pump()) return false;
    if (sleepMs) os::clockSleepMs(sleepMs);
    return true;
}

// One exact transfer of the check: the dialogs pumped with `sleepMs` after every call, the
// check's deadline from its start.
int transfer(bool sending, BRENK_SOCKET* socket, void* data, uint32_t n, uint32_t sleepMs) {
    int error = 0;
    // Started anew for each transfer, so the deadline bounds one word or byte, not the sequence of
    // them.
    const uint32_t start = brkTimerNow();
    // Runs between partial attempts and records why it stopped them, since NetMove::Stopped alone
    // does not tell a quit from a timeout. A quit is tested first and wins.
    auto between = [&] {
        if (!pumpDialogs(sleepMs)) error = kNetErrorCancel;
        else if (brkTimerNow() - start >= netDeadlines().check) error = kNetErrorLost;
        return error == 0;
    };
    NetMove m = sending ? netSendExact(socket, data, n, between) : netRecvExact(socket, data, n, between);
    if (m == NetMove::Lost) return kNetErrorLost;
    if (m == NetMove::Stopped) return error;
    // Pumped once more after success, so a quit is noticed even when transfers complete without
    // ever calling `between`.
    return pumpDialogs(sleepMs) ? 0 : kNetErrorCancel;
}

int sendWord(BRENK_SOCKET* socket, uint32_t word, uint32_t sleepMs) {
    uint8_t bytes[4];
    netPutWord(bytes, word);
    return transfer(true, socket, bytes, 4, sleepMs);
}

// On failure `word` keeps its old value.
int receiveWord(BRENK_SOCKET* socket, uint32_t& word, uint32_t sleepMs) {
    uint8_t bytes[4];
    if (int e = transfer(false, socket, bytes, 4, sleepMs)) return e;
    word = netWord(bytes);
    return 0;
}

// A word both sides send and then receive; a different word from the peer is `mismatch`.
int swapWord(BRENK_SOCKET* socket, uint32_t word, int mismatch) {
    // Both sides send before they receive, so neither waits for the other to begin.
    uint32_t theirs = 0;
    if (int e = sendWord(socket, word, 10)) return e;
    if (int e = receiveWord(socket, theirs, 10)) return e;
    return theirs == word ? 0 : mismatch;
}

// A modeless dialog with one line of text (102 with Cancel, 104 without).
std::unique_ptr<Dialog> showText(int id, const char16_t* text) {
    // The handler keeps the text pointer and not a copy, so the text must outlive the dialog; the
    // callers pass constants.
    return os::dialog::create(netDialogTemplate(id), [id, text](Dialog& d, Event e, int control, int) {
        const Units units;
        switch (e) {
        case Event::Init:
            d.add(Control::Static, kIdText, u"", units.rect(7, id == 102 ? 7 : 16, 186, 10));
            d.setText(kIdText, text);
            if (id == 102) d.add(Control::Button, kIdCancel, tz::msg::kNetCancel, units.rect(75, 24, 50, 14));
            break;
        case Event::Command:
            // Cancel does not end the dialog itself. The posted quit makes the next pumpDialogs
            // return false, and the loop that owns the dialog leaves with kNetErrorCancel.
            if (control == kIdCancel) os::dialog::postQuit();
            break;
        case Event::Close:
            // Closing counts as Cancel only where there is a Cancel button; dialog 104 posts
            // nothing.
            if (id == 102) os::dialog::postQuit();
            break;
        default: break;
        }
    });
}

int checkWithDialog(NetStartupResult& r, bool host) {
    // Held until the check returns; the check's own transfers pump its events.
    std::unique_ptr<Dialog> checking = showText(104, tz::msg::kNetChecking);
    if (!checking) return kNetErrorDialog;
    return netCheckConnection(r.socket, host, r.roundTrip);
}

int runHost(NetStartupResult& r) {
    BRENK_SOCKET* listener = nullptr;
    if (brkSocketListen(&listener) < 0) return kNetErrorListen;
    int error = 0;
    {
        // Its block ends before checkWithDialog, so the waiting dialog is gone when the checking
        // one appears.
        std::unique_ptr<Dialog> waiting = showText(102, tz::msg::kNetWaiting);
        if (!waiting) error = kNetErrorDialog;
        // No deadline: the host waits for its challenger until Cancel.
        while (!error) {
            if (!pumpDialogs(10)) {
                error = kNetErrorCancel;
                break;
            }
            BRENK_RESULT a = brkSocketAccept(listener, &r.socket);
            if (a == BRENK_OK) break;
            // BRENK_E_BUSY means that no challenger is there yet and the loop goes on; other
            // failures end it.
            if (a != BRENK_E_BUSY) error = kNetErrorAccept;
        }
    }
    // Closed on success too: one challenger is taken and the accepted socket lives on in r.socket.
    brkSocketClose(listener);
    return error ? error : checkWithDialog(r, true);
}

int runClient(NetStartupResult& r) {
    int error = 0;
    const int chosen = os::dialog::run(netDialogTemplate(103), [&](Dialog& d, Event e, int control, int) {
        const Units units;
        switch (e) {
        case Event::Init:
            d.add(Control::Static, kIdAddressLabel, tz::msg::kNetAddress, units.rect(7, 7, 172, 10));
            d.add(Control::Entry, kIdAddress, u"", units.rect(7, 18, 172, 13));
            d.add(Control::Button, kIdOk, tz::msg::kNetOk, units.rect(72, 37, 50, 14));
            d.add(Control::Button, kIdCancel, tz::msg::kNetCancel, units.rect(129, 37, 50, 14));
            break;
        case Event::Command:
            if (control == kIdOk) {
                // Anything past 128 characters is cut off before the connection is tried.
                std::u16string address = d.text(kIdAddress).substr(0, kMaxAddress);
                if (brkSocketConnect(&r.socket, address.c_str()) < 0) {
                    error = kNetErrorConnect;
                    d.end(0);
                } else {
                    // Success here only means that the attempt has begun; whether it connects is
                    // polled below, after this dialog has closed.
                    d.end(1);
                }
            } else if (control == kIdCancel) {
                error = kNetErrorCancel;
                d.end(0);
            }
            break;
        case Event::Close:
            error = kNetErrorCancel;
            d.end(0);
            break;
        default: break;
        }
    });
    // A dialog that could not be shown leaves nothing to connect with.
    if (chosen != 1) return error ? error : kNetErrorDialog;
    {
        std::unique_ptr<Dialog> connecting = showText(102, tz::msg::kNetConnecting);
        if (!connecting) return kNetErrorDialog;
        for (;;) {
            // The early returns leave r.socket open, for netStartup to close.
            if (!pumpDialogs(10)) return kNetErrorCancel;
            BRENK_RESULT p = brkSocketPollConnect(r.socket);
            if (p == BRENK_OK) break;
            if (p != BRENK_E_BUSY) return kNetErrorConnect;
        }
    }
    return checkWithDialog(r, false);
}

} // namespace

os::dialog::Template netDialogTemplate(int id) {
    const Units units;
    os::dialog::Template t;
    t.id = id;
    t.caption = tz::msg::kNetCaption;
    switch (id) {
    case 101: t.width = units.x(227), t.height = units.y(70), t.defaultButton = kIdOk; break;
    case 103: t.width = units.x(186), t.height = units.y(57), t.defaultButton = kIdOk; break;
    // Dialogs 102 and 104 share this size and have no default button.
    default: t.width = units.x(200), t.height = units.y(44); break;
    }
    return t;
}

int netModeDialog() {
    return os::dialog::run(netDialogTemplate(101), [](Dialog& d, Event e, int control, int) {
        const Units units;
        if (e == Event::Init) {
            d.add(Control::Radio, kIdLocal, tz::msg::kNetLocalMode, units.rect(7, 5, 213, 12));
            d.add(Control::Radio, kIdHost, tz::msg::kNetHostMode, units.rect(7, 19, 213, 12));
            d.add(Control::Radio, kIdClient, tz::msg::kNetClientMode, units.rect(7, 33, 213, 12));
            d.add(Control::Button, kIdOk, tz::msg::kNetOk, units.rect(170, 51, 50, 14));
            d.check(kIdLocal, true);
        } else if (e == Event::Command && control == kIdOk) {
            // Local play is the fallback when neither of the other two is checked. Only OK ends
            // the dialog from this handler.
            d.end(d.checked(kIdHost) ? kNetHost : d.checked(kIdClient) ? kNetClient : kNetLocal);
        }
    });
}

int netCheckConnection(BRENK_SOCKET* socket, bool host, uint32_t& roundTrip) {
    if (int e = swapWord(socket, kNetCheckWord, kNetErrorBadPeer)) return e;
    // Checked after the constant, so a peer that is not this game is reported as a bad peer and
    // not as a wrong version.
    if (int e = swapWord(socket, kNetProtocolVersion, kNetErrorVersion)) return e;
    uint64_t total = 0;
    // The transfers use a sleep of 0, since sleeping between attempts would be measured as part of
    // the trip.
    for (uint32_t i = 0; i < kRoundTrips; ++i) {
        uint8_t byte = 0;
        if (host) {
            if (int e = transfer(false, socket, &byte, 1, 0)) return e;
            if (int e = transfer(true, socket, &byte, 1, 0)) return e;
        } else {
            const uint32_t sent = brkTimerNow();
            if (int e = transfer(true, socket, &byte, 1, 0)) return e;
            if (int e = transfer(false, socket, &byte, 1, 0)) return e;
            // Covers the send, the host's echo and the receive; 128 trips of 40 ms add up to 5120.
            total += brkTimerNow() - sent;
        }
    }
    // Only the client measured. It sends its average over, so both sides go on with the same
    // number.
    if (!host) {
        roundTrip = netAverageRoundTrip(total, kRoundTrips);
        return sendWord(socket, roundTrip, 0);
    }
    if (int e = receiveWord(socket, roundTrip, 0)) return e;
    // The value comes from the peer, so the host limits it before use: 10000 passes and 10001 is
    // refused.
    return roundTrip <= kNetMaxRoundTrip ? 0 : kNetErrorBadPeer;
}

const char* netStartupErrorText(int error) {
    switch (error) {
    case 0:
    case kNetErrorCancel: return nullptr;
    case kNetErrorListen: return tz::msg::NetSocketFailed();
    case kNetErrorAccept: return tz::msg::NetAcceptFailed();
    case kNetErrorConnect: return tz::msg::NetConnectFailed();
    case kNetErrorLost: return tz::msg::NetConnectionLost();
    case kNetErrorDialog: return tz::msg::NetNoMemory();
    case kNetErrorBadPeer: return tz::msg::NetBadPeer();
    case kNetErrorVersion: return tz::msg::NetBadVersion();
    // An unlisted code still gets a text, so null stays limited to 0 and Cancel.
    default: return tz::msg::NetOtherError();
    }
}

NetStartupResult netStartup() {
    NetStartupResult r;
    r.mode = netModeDialog();
    int error = 0;
    if (r.mode == kNetHost) error = runHost(r);
    else if (r.mode == kNetClient) error = runClient(r);
    else if (r.mode != kNetLocal) r.mode = kNetModeFailed;
    if (error) {
        brkSocketClose(r.socket);
        r.socket = nullptr;
        // Has to come before the fatal error, because Cancel has no text to print.
        if (error == kNetErrorCancel) lThrowExceptGame();
        lFatalError("%s", netStartupErrorText(error));
    }
    return r;
}
