/*
 * Keeps CP932 text in a counted buffer and supplies the byte-array routines beneath it.
 * Assignments, whatever their source, come down to _Replace and appends to _Append; both ask
 * Reserve for room and then restore length and terminator. Reserve may swap in a new block, so a
 * pointer into the old one needs a handle that keeps it alive. The free functions work on plain
 * arrays, and those that fold case or convert to codes step by whole characters.
 */
#include "base/DString.h"

#include <cstring>

#include "os/text/cp932.h"

namespace noxl {

namespace {
// Shared by the strings without a buffer, so it must stay 0: writing through a view of it would
// change the text of them all.
char g_emptyText[1] = {0};
inline bool isLead(char c) { return os::isCp932LeadByte(static_cast<uint8_t>(c)); }
inline char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
} // namespace

bool DStrIsPair(const char* p) { return isLead(p[0]) && p[1] != 0; }

DString::DString(const char* text) { *this = text; }
DString::DString(const DString& other) : DObject() { *this = other.c_str(); }

DString::~DString() {
    capacity_ = 0;
    length_ = 0;
    text_.Release();
}

DString& DString::operator=(const char* text) {
    rcptr<char> keep = text_; // the text may live in our own buffer
    // Replaces the whole old text, so no tail has to move; a null text takes the emptying path and
    // keeps the buffer for reuse.
    _Replace(text ? static_cast<int32_t>(std::strlen(text)) : 0, length_, text);
    return *this;
}

DString& DString::operator=(const DString& other) {
    if (this != &other) *this = other.GetText();
    return *this;
}

DString& DString::operator=(const rcptr<char>& text) {
    rcptr<char> hold = text;
    return *this = hold.get();
}

DString& DString::operator+=(const char* text) {
    rcptr<char> keep = text_;
    _Append(text);
    return *this;
}

DString& DString::operator+=(const DString& other) { return *this += other.GetText(); }

DString& DString::operator+=(const rcptr<char>& text) {
    rcptr<char> hold = text;
    return *this += hold.get();
}

bool DString::operator==(const char* text) const {
    if (!text_) return text == nullptr || text[0] == 0;
    if (!text) return length_ == 0;
    return DStrCompare(text_.get(), text) == 0;
}

void DString::Reserve(int32_t n) {
    if (n < 0) n = 0;
    const int64_t r = (static_cast<int64_t>(n) + 31) & ~int64_t(31);
    // The 64-bit sum keeps the rounding from wrapping: 33 gives 64, while 0x7FFFFFFF gives
    // 0x80000000 and throws before the old text is touched.
    if (r > 0x7FFFFFE0) throw std::bad_alloc();
    if (capacity_ >= r) return;
    rcptr<char> block;
    block.Allocate(static_cast<size_t>(r));
    if (text_ && length_ > 0) std::memcpy(block.get(), text_.get(), static_cast<size_t>(length_));
    block[static_cast<size_t>(length_)] = 0;
    text_ = std::move(block);
    capacity_ = static_cast<int32_t>(r);
}

rcptr<char> DString::GetText() const {
    if (!text_) return rcptr<char>::View(g_emptyText);
    return text_;
}

const char* DString::c_str() const { return text_ ? text_.get() : g_emptyText; }

void DString::_UpdateLength() {
    if (!text_) {
        length_ = 0;
        return;
    }
    const void* z = std::memchr(text_.get(), 0, static_cast<size_t>(capacity_));
    if (z) {
        length_ = static_cast<int32_t>(static_cast<const char*>(z) - text_.get());
    } else { // a raw write filled the whole buffer: cut it to keep the terminator
        length_ = capacity_ - 1;
        text_[static_cast<size_t>(length_)] = 0;
    }
}

void DString::_Replace(int32_t n, int32_t k, const char* text) {
    if (!text || n <= 0) {
        length_ = 0;
        if (text_) text_[0] = 0;
        return;
    }
    if (k < 0) k = 0;
    if (k > length_) k = length_;
    // For "abc" with k = 1 and n = 2 this asks for 5 bytes, the tail of 2 moves from 1 to 2, and
    // the length becomes 4. With n <= k the buffer already exists, since k is then above 0 and at
    // most the length.
    if (k < n) Reserve(length_ + (n - k) + 1);
    char* buf = text_.get();
    if (n != k) DStrMove(static_cast<size_t>(length_ - k), static_cast<size_t>(k), static_cast<size_t>(n), buf);
    std::memmove(buf, text, static_cast<size_t>(n));
    length_ = length_ + n - k;
    buf[length_] = 0;
}

void DString::_Append(const char* text) {
    if (!text) return;
    // Measured before copying, because appending a string to itself overwrites the terminator that
    // ends the source.
    const size_t m = std::strlen(text);
    if (m == 0) return;
    if (m > 0x7FFFFFE0u - static_cast<size_t>(length_)) throw std::bad_alloc();
    Reserve(length_ + static_cast<int32_t>(m) + 1);
    std::memmove(text_.get() + length_, text, m);
    length_ += static_cast<int32_t>(m);
    text_[static_cast<size_t>(length_)] = 0;
}

void DStrCopyN(char* dst, const char* text, size_t n) {
    if (n == 0) return;
    size_t i = 0;
    for (; i + 1 < n && text[i]; ++i) dst[i] = text[i];
    dst[i] = 0;
}

void DStrCopy(char* dst, const char* text) { std::memmove(dst, text, std::strlen(text) + 1); }
void DStrCat(char* dst, const char* text) { DStrCopy(dst + std::strlen(dst), text); }

void DStrMove(size_t count, size_t from, size_t to, char* buffer) {
    if (count) std::memmove(buffer + to, buffer + from, count);
}

int _DStrNCompare(const char* a, size_t n, const char* b) {
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == 0) return b[i] == 0 ? 0 : 1;
        // Also catches a shorter b, whose 0 differs from a's byte here, so neither array is read
        // past its end.
        if (a[i] != b[i]) return 1;
    }
    return 0;
}

int DStrCompare(const char* a, const char* b) {
    const size_t la = std::strlen(a);
    if (la != std::strlen(b)) return 1;
    return _DStrNCompare(a, la, b);
}

int _DStrNCompareNoCase(size_t n, const char* a, const char* b) {
    size_t i = 0;
    while (i < n) {
        const char ca = a[i], cb = b[i];
        if (ca == 0) return cb == 0 ? 0 : 1;
        if (cb == 0) return 1;
        // A second byte can have the value of an ASCII letter: 0x83 0x41 and 0x83 0x61 are
        // different characters, so pairs are compared without folding.
        const bool pa = DStrIsPair(a + i), pb = DStrIsPair(b + i);
        if (pa) {
            if (!pb || ca != cb || a[i + 1] != b[i + 1]) return 1;
            i += 2;
        } else {
            if (pb || foldAscii(ca) != foldAscii(cb)) return 1;
            ++i;
        }
    }
    return 0;
}

int DStrCompareNoCase(const char* a, const char* b) {
    const size_t la = std::strlen(a);
    if (la != std::strlen(b)) return 1;
    return _DStrNCompareNoCase(la, a, b);
}

size_t DStrToCodes(const char* text, uint16_t* codes, size_t n) {
    size_t i = 0, k = 0;
    while (i < n && text[i]) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        // A pair cut by n gives its lead byte as a code of its own: 0x83 0x41 with n = 1 yields
        // 0x83, with n = 2 it yields 0x8341.
        if (DStrIsPair(text + i) && i + 1 < n) {
            codes[k++] = static_cast<uint16_t>((b << 8) | static_cast<uint8_t>(text[i + 1]));
            i += 2;
        } else {
            codes[k++] = b;
            ++i;
        }
    }
    codes[k] = 0;
    return k;
}

size_t DStrToCodes(const char* text, uint16_t* codes) { return DStrToCodes(text, codes, std::strlen(text)); }

size_t DStrFromCodes(char* dst, const uint16_t* codes, size_t n) {
    size_t w = 0;
    for (size_t i = 0; i < n && codes[i]; ++i) {
        if (codes[i] >= 256) dst[w++] = static_cast<char>(codes[i] >> 8);
        dst[w++] = static_cast<char>(codes[i] & 0xFF);
    }
    dst[w++] = 0;
    // The terminator counts, so the codes 0x8341, 0x42 return 4.
    return w;
}

size_t DStrFromCodes(char* dst, const uint16_t* codes) {
    size_t n = 0;
    while (codes[n]) ++n;
    return DStrFromCodes(dst, codes, n);
}

} // namespace noxl
