// Text of numbers (the old Windows C runtime style the reference printed with), string to number
// conversion, and UTF-8/UTF-16 conversion.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "squirrel/sqvm.h"

namespace sq {

std::string formatFloat(float f, int precision) {
    double d = f;
    if (std::isinf(d)) return d > 0 ? "1.#INF" : "-1.#INF";
    if (std::isnan(d)) return std::signbit(d) ? "-1.#IND" : "1.#QNAN";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", precision, d);
    std::string s(buf);
    size_t e = s.find('e');
    if (e != std::string::npos && e + 2 <= s.size()) {
        // Three exponent digits at least: 1e+10 -> 1e+010.
        std::string digits = s.substr(e + 2);
        while (digits.size() < 3) digits.insert(digits.begin(), '0');
        s = s.substr(0, e + 2) + digits;
    }
    return s;
}

void appendUtf16(std::u16string& out, std::string_view ascii) {
    for (char c : ascii) out.push_back(char16_t(uint8_t(c)));
}

std::u16string toU16(std::string_view ascii) {
    std::u16string s;
    appendUtf16(s, ascii);
    return s;
}

std::string toUtf8(std::u16string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::u16string fromUtf8(std::string_view s) {
    std::u16string out;
    size_t i = 0;
    while (i < s.size()) {
        uint8_t b = uint8_t(s[i]);
        uint32_t c;
        size_t n;
        if (b < 0x80) {
            c = b;
            n = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            n = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            n = 4;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (i + n > s.size()) {
            out.push_back(0xFFFD);
            break;
        }
        bool ok = true;
        for (size_t k = 1; k < n; ++k) {
            uint8_t cb = uint8_t(s[i + k]);
            if ((cb & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (cb & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        i += n;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
    }
    return out;
}

namespace {
bool isSpace(char16_t c) { return c == ' ' || (c >= 9 && c <= 13); }
bool isDigit(char16_t c) { return c >= '0' && c <= '9'; }
} // namespace

bool parseNumber(std::u16string_view s, bool wantFloat, Value& out) {
    bool hasDot = s.find(u'.') != std::u16string_view::npos;
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    if (hasDot) {
        // strtod, decimal forms only: sign, digits, fraction, exponent; the longest valid prefix.
        size_t start = i;
        std::string text;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) text.push_back(char(s[i++]));
        size_t digits = 0;
        while (i < s.size() && isDigit(s[i])) text.push_back(char(s[i++])), ++digits;
        if (i < s.size() && s[i] == '.') {
            text.push_back('.');
            ++i;
            while (i < s.size() && isDigit(s[i])) text.push_back(char(s[i++])), ++digits;
        }
        if (digits == 0) return false;
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            size_t j = i + 1;
            std::string ex = "e";
            if (j < s.size() && (s[j] == '+' || s[j] == '-')) ex.push_back(char(s[j++]));
            if (j < s.size() && isDigit(s[j])) {
                while (j < s.size() && isDigit(s[j])) ex.push_back(char(s[j++]));
                text += ex;
            }
        }
        (void)start;
        double d = 0;
        const char* b = text.data();
        if (*b == '+') ++b;
        auto r = std::from_chars(b, text.data() + text.size(), d);
        if (r.ec == std::errc::result_out_of_range) {
            d = (text[0] == '-') ? -HUGE_VAL : HUGE_VAL;
            // Underflow gives zero; from_chars reports it the same way.
            std::string digitsOnly;
            size_t epos = text.find('e');
            if (epos != std::string::npos && text.find('-', epos) != std::string::npos) d = text[0] == '-' ? -0.0 : 0.0;
        }
        float f = float(d);
        if (wantFloat)
            out = Value::real(f);
        else
            out = Value::integer(floatToInt(f));
        return true;
    }
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    if (i >= s.size() || !isDigit(s[i])) return false;
    int64_t v = 0;
    bool over = false;
    while (i < s.size() && isDigit(s[i])) {
        v = v * 10 + (s[i++] - '0');
        if (v > 2147483648LL) over = true, v = 2147483648LL;
    }
    int32_t r;
    if (neg)
        r = (over || v >= 2147483648LL) ? INT32_MIN : int32_t(-v);
    else
        r = (over || v > 2147483647LL) ? INT32_MAX : int32_t(v);
    if (wantFloat)
        out = Value::real(float(r));
    else
        out = Value::integer(r);
    return true;
}

} // namespace sq
