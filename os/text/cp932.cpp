/*
 * Converts between CP932, UTF-16 and UTF-8, with UTF-16 as the hub the other two go through. The
 * CP932 side walks the input one character at a time and hands iconv just that character, so a bad
 * one costs a single '?' and the rest still converts. The UTF-8 side is written out in decodeUtf8
 * and encodeUtf8, whose escapeBytes flag separates the text functions from the path functions,
 * which must give back the same bytes. The converters are the only state kept between calls, one
 * per thread and direction.
 */
#include "os/text/cp932.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace os {

namespace {

// One converter per thread and direction: an iconv descriptor keeps shift state and must not
// be shared between threads.
class Converter {
public:
    // If iconv_open fails, ok() stays false for the life of the thread and each non-ASCII
    // character comes out as '?'.
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() {
        // The call with null buffers puts the descriptor back in its initial state, so a failed
        // character cannot affect the next one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        return cd_;
    }

private:
    iconv_t cd_;
};

Converter& toUtf16() {
    // The name with an explicit byte order keeps iconv from writing a byte order mark, which would
    // otherwise end up in the text.
    thread_local Converter c("UTF-16LE", "CP932");
    return c;
}
Converter& fromUtf16() {
    thread_local Converter c("CP932", "UTF-16LE");
    return c;
}

} // namespace

std::u16string cp932ToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    Converter& conv = toUtf16();
    size_t i = 0;
    while (i < bytes.size()) {
        const uint8_t b = static_cast<uint8_t>(bytes[i]);
        if (b < 0x80) { // ASCII is the same in both; no need to ask iconv
            out.push_back(static_cast<char16_t>(b));
            ++i;
            continue;
        }
        // A lead byte without a valid second byte is one bad character, so the byte after it
        // (a line end, say) is not swallowed.
        size_t len = 1;
        if (isCp932LeadByte(b) && i + 1 < bytes.size()) {
            const uint8_t t = static_cast<uint8_t>(bytes[i + 1]);
            // 0x7F is not a valid second byte. For 0x82 0x0A the length stays 1, so the result is
            // '?' followed by the line feed.
            if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC)) len = 2;
        }
        char16_t unit[2] = {0, 0};
        size_t converted = 0;
        if (conv.ok()) {
            char in[2] = {bytes[i], len == 2 ? bytes[i + 1] : '\0'};
            char* inp = in;
            size_t inLeft = len;
            char* outp = reinterpret_cast<char*>(unit);
            size_t outLeft = sizeof(unit);
            // Success needs both a good return value and all input used up; otherwise converted
            // stays 0 and the '?' below stands in for the character.
            if (iconv(conv.get(), &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1) && inLeft == 0)
                converted = (sizeof(unit) - outLeft) / sizeof(char16_t);
        }
        if (converted == 0) out.push_back(u'?');
        else out.append(unit, converted);
        i += len;
    }
    return out;
}

std::string utf16ToCp932(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    Converter& conv = fromUtf16();
    size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // A surrogate pair is stepped over as one character, so it gives one '?' and not two.
        size_t units = 1;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            units = 2;
        char buf[8];
        size_t produced = 0;
        // CP932 has no characters above U+FFFF, so pairs and lone surrogates skip iconv and fall
        // to the '?' below.
        if (conv.ok() && units == 1 && !(c >= 0xD800 && c <= 0xDFFF)) {
            char16_t in[1] = {c};
            char* inp = reinterpret_cast<char*>(in);
            size_t inLeft = sizeof(in);
            char* outp = buf;
            size_t outLeft = sizeof(buf);
            if (iconv(conv.get(), &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1) && inLeft == 0)
                produced = sizeof(buf) - outLeft;
        }
        if (produced == 0) out.push_back('?');
        else out.append(buf, produced);
        i += units;
    }
    return out;
}

namespace {

// Invalid bytes of a path name are kept as the lone low surrogates U+DC80-U+DCFF, so that a
// name read from the system goes back to it byte for byte.
constexpr char16_t kEscapeBase = 0xDC00;

std::u16string decodeUtf8(std::string_view s, bool escapeBytes) {
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    const size_t n = s.size();
    // Checks the bound as well as the bit pattern, so a sequence cut off by the end of the input
    // fails here and is never read past.
    auto cont = [&](size_t k) { return k < n && (static_cast<uint8_t>(s[k]) & 0xC0) == 0x80; };
    while (i < n) {
        const uint8_t b = static_cast<uint8_t>(s[i]);
        // The result for a bad byte, kept unless a branch below accepts a whole sequence. Only one
        // byte is then consumed, so decoding picks up again at the very next byte.
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (b < 0x80) {
            cp = b;
        } else if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
            // Lead bytes start at 0xC2 because 0xC0 and 0xC1 could only encode ASCII in overlong
            // form. Example: C3 A9 gives (3 << 6) | 0x29 = U+00E9.
            cp = ((b & 0x1Fu) << 6) | (static_cast<uint8_t>(s[i + 1]) & 0x3Fu);
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) {
            uint32_t v = ((b & 0x0Fu) << 12) | ((static_cast<uint8_t>(s[i + 1]) & 0x3Fu) << 6) |
                         (static_cast<uint8_t>(s[i + 2]) & 0x3Fu);
            // Refuses overlong forms and encoded surrogates. For paths this also keeps the round
            // trip exact: ED B2 80 would decode to U+DC80, the escape for the single byte 0x80, so
            // its three bytes are escaped one by one instead.
            if (v >= 0x800 && !(v >= 0xD800 && v <= 0xDFFF)) {
                cp = v;
                len = 3;
            }
        } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            uint32_t v = ((b & 0x07u) << 18) | ((static_cast<uint8_t>(s[i + 1]) & 0x3Fu) << 12) |
                         ((static_cast<uint8_t>(s[i + 2]) & 0x3Fu) << 6) | (static_cast<uint8_t>(s[i + 3]) & 0x3Fu);
            if (v >= 0x10000 && v <= 0x10FFFF) {
                cp = v;
                len = 4;
            }
        }
        // A length of 1 with the high bit set can only mean a rejected byte. Example: 0xFF becomes
        // U+DCFF.
        if (len == 1 && b >= 0x80 && escapeBytes) cp = kEscapeBase + b;
        if (cp >= 0x10000) {
            // Example: U+1F600 leaves 0xF600, whose top bits 0x3D give D83D and whose low ten bits
            // 0x200 give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string encodeUtf8(std::u16string_view t, bool escapeBytes) {
    std::string out;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        uint32_t cp = t[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (t[i + 1] - 0xDC00);
            ++i;
        } else if (escapeBytes && cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF) {
            // The raw byte goes out as it is, without UTF-8 encoding. This case has to come before
            // the lone surrogate case, which would turn the escape into U+FFFD and lose the byte.
            out.push_back(static_cast<char>(cp - kEscapeBase));
            continue;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD; // a lone surrogate has no UTF-8 form
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

} // namespace

std::u16string utf8ToUtf16(std::string_view bytes) { return decodeUtf8(bytes, false); }
std::string utf16ToUtf8(std::u16string_view text) { return encodeUtf8(text, false); }
std::u16string nativePathToUtf16(std::string_view bytes) { return decodeUtf8(bytes, true); }
std::string utf16ToNativePath(std::u16string_view text) { return encodeUtf8(text, true); }

std::string cp932ToUtf8(std::string_view bytes) { return utf16ToUtf8(cp932ToUtf16(bytes)); }
std::string utf8ToCp932(std::string_view bytes) { return utf16ToCp932(utf8ToUtf16(bytes)); }

} // namespace os
