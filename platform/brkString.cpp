/*
 * Measures, copies, compares, tokenizes and re-encodes UTF-16 text. Append and the UTF-8
 * conversions keep counting after the buffer is full, so a caller can learn the size first and
 * call again. The copy and the tokenizer return a source position instead. Skipping an option runs
 * the tokenizer with no output buffer, so reading and skipping follow the same rules.
 */
#include "platform/brkString.h"

#include "platform/brkStringOut.h"

using brk_detail::BoundedOut;

uint32_t brkStrLen(const char16_t* s) {
    uint32_t n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}

const char16_t* brkStrCopy(const char16_t* src, uint32_t n, char16_t* dst) {
    if (n >= 1) dst[0] = 0;
    if (n < 2) return src;
    uint32_t i = 0;
    // With n = 4 and abcdef, abc is copied and the result points at d, so a caller can go on from
    // there. A result at the terminator means all was copied.
    for (; i + 1 < n && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return src + i;
}

uint32_t brkStrCat(uint32_t n, char16_t* dst, const char16_t* src) {
    uint32_t len = 0;
    while (len < n && dst[len]) ++len;
    if (len >= n) {
        // Not terminated within n: nothing to append to safely.
        return len + brkStrLen(src);
    }
    // The writer sees only the free tail. With n = 6, abc in dst and defg to add, it stores de and
    // the result is 3 + 4 = 7; a result of n or more means the text was cut.
    BoundedOut out(dst + len, n - len);
    out.put(src);
    return len + out.needed();
}

bool brkStrEqual(const char16_t* a, const char16_t* b) {
    if (a == b) return true;
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

char16_t brkCharLower(char16_t c) {
    // Full-width capitals lie 32 below their small letters, as in ASCII: U+FF21 becomes U+FF41.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xFF21 && c <= 0xFF3A)) return static_cast<char16_t>(c + 32);
    return c;
}

bool brkStrEqualNoCase(const char16_t* a, const char16_t* b) {
    if (a == b) return true;
    while (*a && brkCharLower(*a) == brkCharLower(*b)) {
        ++a;
        ++b;
    }
    return brkCharLower(*a) == brkCharLower(*b);
}

void brkStrLower(char16_t* s) {
    for (; *s; ++s) *s = brkCharLower(*s);
}

bool _brkStrSelectJapanese() {
    // Conversions of "%s" and of every narrow text go through the explicit CP932 tables;
    // there is no locale to switch.
    return true;
}

bool brkCharIsDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= 0xFF10 && c <= 0xFF19);
}

bool brkCharIsBlank(char16_t c) {
    return c == u'\t' || c == u' ' || c == 0x3000;
}

bool brkCharIsInvisible(char16_t c) {
    // NUL counts as invisible, so scans must test for the terminator first. LF and CR are neither
    // invisible nor blank, so brkStrSkipBlank stops at a line end.
    return c <= 0x0008 || c == 0x000B || c == 0x000C || (c >= 0x000E && c <= 0x001F) ||
           (c >= 0x007F && c <= 0x00A0) || c == 0x00AD || (c >= 0x2000 && c <= 0x200F) || c == 0x2011 ||
           (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F);
}

const char16_t* brkStrSkipBlank(const char16_t* s) {
    while (*s && (brkCharIsBlank(*s) || brkCharIsInvisible(*s))) ++s;
    return s;
}

static bool isEquals(char16_t c) {
    return c == u'=' || c == 0xFF1D;
}

const char16_t* brkStrReadToken(const char16_t* s, char16_t* out, uint32_t n, bool stopAtEquals) {
    BoundedOut o(out, n);
    s = brkStrSkipBlank(s);
    bool quoted = false;
    while (*s && *s != u'\n' && *s != u'\r') {
        char16_t c = *s;
        // Escapes come before the quote and blank tests, so an escaped quote, blank or line end is
        // stored as text. An escape at the very end is passed over and dropped.
        if (c == u'\\' || c == 0xFFE5) {
            if (!s[1]) {
                ++s;
                break;
            }
            o.put(s[1]);
            s += 2;
            continue;
        }
        // Quotes switch grouping and are not stored: a"b c"d yields ab cd. An unclosed quote still
        // ends at the line end.
        if (c == u'"' || c == 0x201D) {
            quoted = !quoted;
            ++s;
            continue;
        }
        if (!quoted) {
            if (brkCharIsBlank(c) || brkCharIsInvisible(c)) break;
            if (stopAtEquals && isEquals(c)) break;
        }
        o.put(c);
        ++s;
    }
    // Points at the unit that ended the token. A token too long for out is cut but still passed
    // whole.
    return s;
}

const char16_t* brkStrSkipOption(const char16_t* s) {
    // Blanks around the equals sign are allowed: for w = 640 h=480 the result points at h. The
    // value may contain equals signs, so a=b=c is one item.
    s = brkStrReadToken(s, nullptr, 0, true);
    const char16_t* p = brkStrSkipBlank(s);
    if (isEquals(*p)) s = brkStrReadToken(p + 1, nullptr, 0, false);
    return brkStrSkipBlank(s);
}

// ---- UTF-8 ----

uint32_t brkUtf8Encode(uint8_t* out, uint32_t outSize, uint32_t* unitsEncoded, const char16_t* src,
                       uint32_t srcUnits) {
    uint32_t needed = 0, written = 0, units = 0;
    bool full = false;
    if (out && outSize >= 1) out[0] = 0;
    for (uint32_t i = 0; i < srcUnits && src[i]; ++i) {
        uint8_t seq[4];
        uint32_t len;
        uint32_t used = 1;
        uint32_t c = src[i];
        if (c < 0x80) {
            seq[0] = static_cast<uint8_t>(c);
            len = 1;
        } else if (c < 0x800) {
            seq[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
            seq[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
            len = 2;
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < srcUnits && src[i + 1] >= 0xDC00 &&
                   src[i + 1] <= 0xDFFF) {
            // A surrogate pair is one character: one 4-byte sequence.
            uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (src[i + 1] - 0xDC00u);
            // The pair D83D DE00 gives cp 0x1F600 and the bytes F0 9F 98 80.
            seq[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
            seq[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
            seq[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
            seq[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
            len = 4;
            used = 2;
        } else {
            seq[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
            seq[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
            seq[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
            len = 3;
        }
        if (!full && out && written + len + 1 <= outSize) {
            for (uint32_t k = 0; k < len; ++k) out[written + k] = seq[k];
            written += len;
            out[written] = 0;
            units += used;
        } else {
            // Once a sequence does not fit, shorter later ones are refused too, so the output is
            // an unbroken prefix. With outSize 3, the text a, U+3042, b stores only a and returns
            // 1 + 3 + 1 = 5.
            full = true;
        }
        needed += len;
        i += used - 1;
    }
    if (unitsEncoded) *unitsEncoded = units;
    return needed;
}

uint32_t brkUtf8Decode(char16_t* out, uint32_t outUnits, uint32_t* bytesConsumed, const uint8_t* src,
                       uint32_t srcBytes) {
    uint32_t pos = 0, sequences = 0, stored = 0;
    if (out && outUnits >= 1) out[0] = 0;
    // The k bytes after the lead: all continuation bytes (Complete), cut short by a NUL or the
    // end of the input (CutShort), or a byte that cannot continue a sequence (Broken: the lead
    // stands alone, so a line end right after a stray lead byte still ends its line).
    enum Follow { Complete, CutShort, Broken };
    auto follow = [&](uint32_t k) {
        for (uint32_t i = 1; i <= k; ++i) {
            if (static_cast<uint64_t>(pos) + i >= srcBytes || src[pos + i] == 0) return CutShort;
            if ((src[pos + i] & 0xC0) != 0x80) return Broken;
        }
        return Complete;
    };
    while (pos < srcBytes && src[pos] != 0) {
        uint8_t b = src[pos];
        char16_t unit = b;
        uint32_t len = 1;
        uint32_t k = (b & 0xF8) == 0xF0 ? 3 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xE0) == 0xC0 ? 1 : 0;
        Follow f = k ? follow(k) : Broken;
        // Stops before the lead byte, so bytesConsumed tells the caller where to resume when the
        // other bytes arrive.
        if (f == CutShort) break;
        if (f == Complete) {
            len = k + 1;
            // Each following byte adds six bits: E3 81 82 gives 0x3000 | 0x40 | 0x02 = U+3042.
            if (k == 3) unit = u'?';
            else if (k == 2) unit = static_cast<char16_t>(((b & 0x0F) << 12) | ((src[pos + 1] & 0x3F) << 6) | (src[pos + 2] & 0x3F));
            else unit = static_cast<char16_t>(((b & 0x1F) << 6) | (src[pos + 1] & 0x3F));
        }
        // Decoding goes on when out is full, so bytesConsumed also covers input whose units were
        // not stored, unlike unitsEncoded in brkUtf8Encode.
        if (out && stored + 1 < outUnits) {
            out[stored++] = unit;
            out[stored] = 0;
        }
        pos += len;
        ++sequences;
    }
    if (bytesConsumed) *bytesConsumed = pos;
    return sequences;
}
