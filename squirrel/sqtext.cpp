// Text of numbers (the old Windows C runtime style the reference printed with) and string to
// number conversion.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "squirrel/sqvm.h"

namespace sq {

// Gives the %g form with the requested number of significant digits, except that infinities and
// NaNs get fixed texts and exponents have at least three digits.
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
        // For 1.5e-07 the e is at index 3, so the first five characters, 1.5e-, are kept and 07
        // becomes 007.
        s = s.substr(0, e + 2) + digits;
    }
    return s;
}

void appendUtf16(std::u16string& out, std::string_view ascii) {
    // Widening through uint8_t maps a byte above 127 to 0x80 to 0xFF; a signed char would be
    // sign-extended to 0xFFxx.
    for (char c : ascii) out.push_back(char16_t(uint8_t(c)));
}

std::u16string toU16(std::string_view ascii) {
    std::u16string s;
    appendUtf16(s, ascii);
    return s;
}

namespace {
bool isSpace(char16_t c) { return c == ' ' || (c >= 9 && c <= 13); }
bool isDigit(char16_t c) { return c >= '0' && c <= '9'; }
} // namespace

// Reads the longest numeric prefix after leading space and ignores what follows. False means no
// digits were found there, and out is then left unchanged.
bool parseNumber(std::u16string_view s, bool wantFloat, Value& out) {
    // A dot anywhere selects the decimal path, so 1e5 goes through the integer path and gives 1,
    // while 1.e5 gives 100000.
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
            // The exponent is added only when a digit follows it, so 2.5e+ reads as 2.5.
            if (j < s.size() && isDigit(s[j])) {
                while (j < s.size() && isDigit(s[j])) ex.push_back(char(s[j++]));
                text += ex;
            }
        }
        (void)start;
        double d = 0;
        const char* b = text.data();
        // A leading minus is accepted by from_chars, but a leading plus is not.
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
        // Pinned just past INT32_MAX, v stays small enough that the next multiplication by 10
        // cannot overflow, however many digits follow.
        if (v > 2147483648LL) over = true, v = 2147483648LL;
    }
    int32_t r;
    // The magnitude 2147483648 fits only as a negative: with a minus it gives INT32_MIN, without
    // one it is held at INT32_MAX.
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
