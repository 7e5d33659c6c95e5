/*
 * Reads text one character at a time through readChar, whose length 0 at a line end stops the
 * scanning loops, so a scan stays inside its line until DTextNextLine steps over the end. Tests
 * are made on the character's code, not on raw bytes. DTextGetKeyValue just measures a value as
 * written; DTextGetString is the one that removes quotes and escapes.
 */
#include "base/DText.h"

#include <cstdint>

#include "os/text/cp932.h"

namespace noxl {

namespace {

inline bool isLineEnd(char c) { return c == 0 || c == '\r' || c == '\n'; }

// The character at p: its code and its byte count (0 at a line end).
struct Char {
    uint32_t code;
    int len;
};

Char readChar(const char* p) {
    const uint8_t b = static_cast<uint8_t>(p[0]);
    if (isLineEnd(p[0])) return {0, 0};
    // Testing the second byte keeps a stray lead byte from swallowing the line end. A second byte
    // equal to '\\' stays part of its pair: 0x83 0x5C reads as code 0x835C, not as an escape.
    if (os::isCp932LeadByte(b) && !isLineEnd(p[1])) return {(uint32_t(b) << 8) | static_cast<uint8_t>(p[1]), 2};
    return {b, 1};
}

inline bool isBlank(uint32_t code) { return code == 0x09 || code == 0x20 || code == 0x8140; }

} // namespace

void DTextSkipSpace(const char*& cursor) {
    for (;;) {
        const Char c = readChar(cursor);
        if (c.len == 0 || !isBlank(c.code)) return;
        cursor += c.len;
    }
}

void DTextNextLine(const char*& cursor) {
    for (Char c = readChar(cursor); c.len != 0; c = readChar(cursor)) cursor += c.len;
    while (*cursor == '\r' || *cursor == '\n') ++cursor;
}

const char* DTextGetToken(const char*& cursor, char* buffer, size_t size) {
    DTextSkipSpace(cursor);
    const char* start = cursor;
    size_t pos = 0;
    for (Char c = readChar(cursor); c.len != 0 && !isBlank(c.code); c = readChar(cursor)) {
        // Strictly less leaves a byte for the terminator, and a pair is stored whole or dropped:
        // with size 4 and 2 bytes stored, a pair is dropped but a single byte still fits.
        if (buffer && pos + static_cast<size_t>(c.len) < size) {
            for (int i = 0; i < c.len; ++i) buffer[pos++] = cursor[i];
        }
        cursor += c.len;
    }
    if (buffer && size > 0) buffer[pos] = 0;
    return start;
}

void DTextGetKeyValue(const char*& cursor, const char** keyStart, int* keyLength, const char** valueStart,
                      int* valueLength, bool* lineEnd) {
    if (keyStart) *keyStart = nullptr;
    if (keyLength) *keyLength = 0;
    if (valueStart) *valueStart = nullptr;
    if (valueLength) *valueLength = 0;
    // The flag is also an input: it must be false for the first item of a line, and once set,
    // further calls leave the cursor alone.
    if (lineEnd && *lineEnd) return;
    auto endLine = [&] {
        if (lineEnd) *lineEnd = true;
    };
    DTextSkipSpace(cursor);
    if (keyStart) *keyStart = cursor;
    int klen = 0;
    for (;;) {
        const Char c = readChar(cursor);
        if (c.len == 0) {
            if (keyLength) *keyLength = klen;
            endLine();
            return;
        }
        if (isBlank(c.code) || c.code == '=') break;
        klen += c.len;
        cursor += c.len;
    }
    if (keyLength) *keyLength = klen;
    DTextSkipSpace(cursor);
    // A key without '=' leaves the value null and the cursor on the next item or line end.
    if (*cursor != '=') return;
    ++cursor;
    DTextSkipSpace(cursor);
    if (valueStart) *valueStart = cursor;
    // The value runs to a blank outside double quotes or to the line end; '\\' makes the next
    // character literal, inside quotes too. Everything is counted as written.
    int vlen = 0;
    bool ended = false;
    // For a = "b c" d the value length is 5, the blank after it is consumed, and the next call
    // reads key d and sets the flag.
    for (bool quoted = false;;) {
        Char c = readChar(cursor);
        if (c.len == 0) {
            ended = true;
            break;
        }
        if (!quoted && isBlank(c.code)) {
            cursor += c.len;
            break;
        }
        vlen += c.len;
        cursor += c.len;
        if (c.code == '"') {
            quoted = !quoted;
        } else if (c.code == '\\') {
            c = readChar(cursor);
            if (c.len == 0) {
                ended = true;
                break;
            }
            vlen += c.len;
            cursor += c.len;
        }
    }
    if (valueLength) *valueLength = vlen;
    if (ended) endLine();
}

size_t DTextGetString(char* buffer, size_t size, const char* text) {
    size_t pos = 0;
    auto store = [&](const char* p, int len) {
        // In-place use works because the write position never passes the read position; "a\"b"
        // becomes a"b and returns 3.
        if (pos + static_cast<size_t>(len) < size)
            for (int i = 0; i < len; ++i) buffer[pos++] = p[i];
    };
    // Quotes are dropped wherever they stand; inside and outside a quoted part the rules are
    // the same (escapes work, a line end ends everything).
    for (;;) {
        Char c = readChar(text);
        if (c.len == 0) break;
        if (c.code == '\\') {
            ++text;
            c = readChar(text);
            if (c.len == 0) break;
            store(text, c.len);
            text += c.len;
            continue;
        }
        if (c.code == '"') {
            ++text;
            continue;
        }
        store(text, c.len);
        text += c.len;
    }
    if (size > 0) buffer[pos] = 0;
    return pos;
}

} // namespace noxl
