// The L message module: leveled log lines, warnings and fatal errors. Texts are Shift-JIS,
// printf-formatted into at most 2071 bytes. A warning or fatal error is shown at once in a
// message box captioned "Code:KX" (mode bit 0), queued for lShowPendingMessages (mode bit 1),
// or both; a fatal error then ends the run by raising LExceptGame.
#pragma once
#include <cstdint>

// The exception that ends a run. Empty; thrown by value.
class LExceptGame {};

inline constexpr int kLMessageBox = 1;   // mode bit: show at once
inline constexpr int kLMessageQueue = 2; // mode bit: queue for shutdown

void lLog(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void lWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void lFatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The format has one %s, filled with the pack entry's printable name.
[[noreturn]] void lFatalErrorPack(const char* name, const char* format, int pack);
[[noreturn]] void lThrowExceptGame();

// Writes the text and a line end to the debug log when level <= the threshold.
void _lWriteLog(const char* text, uint32_t level);
// Logs at level 0, then shows and/or queues by the mode.
void _lOutputMessage(const char* text);
// Shows every queued text in its own box, oldest first, then empties the queue.
void lShowPendingMessages();
// Empties the queue and releases the module's buffers (and the 3D engine's sort buffers).
void lTermMessage();

// Module settings: mode (initially kLMessageBox), log threshold (initially 2), owner window.
void lSetMessageMode(int mode);
int lGetMessageMode();
void lSetLogLevel(uint32_t threshold);
uint32_t lGetLogLevel();
void lSetMessageOwner(void* window);
void* lGetMessageOwner();
// Number of queued messages.
int lGetPendingCount();
