// Before the main window exists: the mode dialog (local, host, or join a host), the wait for a
// challenger or the connection to a host, and the connection check on the raw socket
// (constant, protocol version, 128 one-byte round trips, the measured round trip sent to the
// host).
#pragma once
#include <cstdint>

#include "os/dialog/dialog.h"

struct BRENK_SOCKET;

// Modes: local play, hosting, joining; -1 (the mode dialog could not be shown or was closed)
// is local play with only the first pad.
inline constexpr int kNetLocal = 0;
inline constexpr int kNetHost = 1;
inline constexpr int kNetClient = 2;
inline constexpr int kNetModeFailed = -1;

// Error codes of the start-up (0 none).
inline constexpr int kNetErrorCancel = 1;     // Cancel or a quit: ends quietly
inline constexpr int kNetErrorListen = 2;
inline constexpr int kNetErrorAccept = 3;
inline constexpr int kNetErrorConnect = 4;
inline constexpr int kNetErrorLost = 5;       // a transfer failed or ran past its deadline
inline constexpr int kNetErrorDialog = 6;
inline constexpr int kNetErrorBadPeer = 7;    // wrong check constant, or an impossible round trip
inline constexpr int kNetErrorVersion = 8;

// The longest round trip a host accepts from its challenger, in milliseconds: far above any
// playable link, and the delay computed from it cannot overflow.
inline constexpr uint32_t kNetMaxRoundTrip = 10000;

struct NetStartupResult {
    int mode = kNetLocal;
    BRENK_SOCKET* socket = nullptr;  // connected, in network play
    uint32_t roundTrip = 0;          // ms, in network play
};

// Every failure ends the run: Cancel by the quit exception without a message, the others by
// the fatal error with their text.
NetStartupResult netStartup();

// The parts, for tests.
// Dialog 101: the mode chosen (0, 1, 2), or -1.
int netModeDialog();
// The connection check on a connected socket, pumping the dialogs' events: 0 or the error
// code. Both sides come out with the client's round trip.
int netCheckConnection(BRENK_SOCKET* socket, bool host, uint32_t& roundTrip);
// The fatal text of an error code (CP932); null for 0 and for Cancel.
const char* netStartupErrorText(int error);
// The dialogs' templates (ids 101 to 104) in the back end's font.
os::dialog::Template netDialogTemplate(int id);
