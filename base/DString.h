// Shift-JIS (CP932) strings and the library's character-array helpers. Texts are passed as
// terminated `const char*` views (or rcptr<char> views / counted handles); a two-byte
// character is never split by a scan, and a lead byte right before the terminator counts as
// one byte.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/DObject.h"
#include "base/rcptr.h"

namespace noxl {

// True when the byte at p starts a two-byte character (a lead byte with a second byte that
// is not the terminator).
bool DStrIsPair(const char* p);

class DString : public DObject {
public:
    DString() = default;
    DString(const char* text);
    DString(const DString& other);
    ~DString() override;

    DString& operator=(const char* text);
    DString& operator=(const DString& other);
    DString& operator=(const rcptr<char>& text);
    DString& operator+=(const char* text);
    DString& operator+=(const DString& other);
    DString& operator+=(const rcptr<char>& text);
    // A string without a buffer equals a null text and the empty text.
    bool operator==(const char* text) const;
    bool operator==(const DString& other) const { return *this == other.c_str(); }

    // Makes room for n bytes (terminator included), capacity in steps of 32; never shrinks.
    void Reserve(int32_t n);
    // A counted copy of the buffer, or a view of the empty text when there is none.
    rcptr<char> GetText() const;
    const char* c_str() const;
    // The writable buffer (null before the first Reserve); call _UpdateLength after raw writes.
    char* GetBuffer() const { return text_.get(); }
    int32_t GetLength() const { return length_; }
    int32_t GetCapacity() const { return capacity_; }
    bool IsEmpty() const { return length_ == 0; }

    // length = the distance to the first 0 byte of the buffer (within the capacity).
    void _UpdateLength();
    // Replaces the first k characters by the first n characters of text; a null text or
    // n = 0 empties the string.
    void _Replace(int32_t n, int32_t k, const char* text);
    void _Append(const char* text);

private:
    rcptr<char> text_;
    int32_t capacity_ = 0;
    int32_t length_ = 0;
};

// Copies at most n - 1 bytes and always terminates; n = 0 writes nothing.
void DStrCopyN(char* dst, const char* text, size_t n);
void DStrCopy(char* dst, const char* text);
void DStrCat(char* dst, const char* text);
// Moves count bytes inside one buffer (overlapping ranges are fine).
void DStrMove(size_t count, size_t from, size_t to, char* buffer);
// 0 when the first n bytes are equal (a terminator in a ends the comparison), else 1.
int _DStrNCompare(const char* a, size_t n, const char* b);
// 0 when equal, else 1.
int DStrCompare(const char* a, const char* b);
// Case-free comparisons: ASCII letters fold, two-byte characters must match byte for byte.
int _DStrNCompareNoCase(size_t n, const char* a, const char* b);
int DStrCompareNoCase(const char* a, const char* b);
// Converts up to n bytes to 16-bit codes (a pair gives (lead << 8) | second), terminating
// the code array; returns the number of codes. `codes` holds at least n + 1 entries.
size_t DStrToCodes(const char* text, uint16_t* codes, size_t n);
size_t DStrToCodes(const char* text, uint16_t* codes);
// The inverse: codes of 256 and above give two bytes. Stops at a 0 code or after n codes;
// returns the bytes written including the terminator (dst holds at least 2 * n + 1 bytes).
size_t DStrFromCodes(char* dst, const uint16_t* codes, size_t n);
size_t DStrFromCodes(char* dst, const uint16_t* codes);

} // namespace noxl
