// Scanning of line-oriented Shift-JIS text through a cursor: blanks, lines, tokens and
// key = value pairs. Nothing allocates and nothing looks past a line end (0, CR or LF).
// Blanks are tab, space and the full-width space 0x8140. A lead byte right before a line end
// counts as a character of its own.
#pragma once
#include <cstddef>

namespace noxl {

// Advances over blanks; stops on the first other character or at a line end.
void DTextSkipSpace(const char*& cursor);
// Advances to the line end, then over every CR and LF after it (empty lines too).
void DTextNextLine(const char*& cursor);
// Skips blanks and copies the token up to a blank or line end into buffer (size bytes,
// always terminated; what does not fit is dropped, the scan still reaches the delimiter).
// Returns where the token starts; the cursor is left on the delimiter.
const char* DTextGetToken(const char*& cursor, char* buffer, size_t size);
// Reads one key = value item. The value length is its raw length as written, quotes and
// backslashes included. Every output may be null; nothing happens when *lineEnd is set.
void DTextGetKeyValue(const char*& cursor, const char** keyStart, int* keyLength, const char** valueStart,
                      int* valueLength, bool* lineEnd);
// Copies text up to the line end into buffer, dropping double quotes and taking '\\' as the
// escape of the next character; at most size - 1 bytes and a terminator. May run in place
// (buffer == text). Returns the bytes stored.
size_t DTextGetString(char* buffer, size_t size, const char* text);

// The same for writable cursors.
inline void DTextSkipSpace(char*& cursor) {
    const char* c = cursor;
    DTextSkipSpace(c);
    cursor += c - cursor;
}
inline void DTextNextLine(char*& cursor) {
    const char* c = cursor;
    DTextNextLine(c);
    cursor += c - cursor;
}
inline const char* DTextGetToken(char*& cursor, char* buffer, size_t size) {
    const char* c = cursor;
    const char* start = DTextGetToken(c, buffer, size);
    cursor += c - cursor;
    return start;
}

} // namespace noxl
