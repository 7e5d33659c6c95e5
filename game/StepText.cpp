/*
 * Reads numbers and words out of UTF-16 text one item after another. A StepScanner holds a cursor;
 * its next calls convert what stands there, then step on with skipItem, so the step doesn't depend
 * on how many characters the conversion used. readDecimal and readInteger take the number at the
 * start of the text, ignore what follows it, and give 0 when there is none.
 */
#include "game/StepText.h"

#include <locale.h>

#include <cstdlib>
#include <string>

#include "platform/brkString.h"

namespace tz {

namespace {

bool isAsciiSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

const char16_t* skipAsciiSpace(const char16_t* s) {
    while (isAsciiSpace(*s)) ++s;
    return s;
}

// The value of c as a digit of base (up to 16), or -1.
int digitValue(char16_t c, int base) {
    int v = -1;
    if (c >= u'0' && c <= u'9')
        v = c - u'0';
    else if (c >= u'a' && c <= u'f')
        v = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
        v = c - u'A' + 10;
    return v < base ? v : -1;
}

locale_t cLocale() {
    static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

} // namespace

double readDecimal(const char16_t* text) {
    const char16_t* s = skipAsciiSpace(text);
    // The accepted prefix, copied as ASCII, so that the conversion below never sees a form
    // of its own (hexadecimal, inf, nan) or a locale's decimal point.
    std::string prefix;
    if (*s == u'+' || *s == u'-') prefix.push_back(static_cast<char>(*s++));
    // Counts the digits on both sides of the point: ".5" and "5." are numbers, while a lone "." or
    // sign gives 0.
    size_t digits = 0;
    while (isAsciiDigit(*s)) prefix.push_back(static_cast<char>(*s++)), ++digits;
    if (*s == u'.') {
        prefix.push_back('.');
        ++s;
        while (isAsciiDigit(*s)) prefix.push_back(static_cast<char>(*s++)), ++digits;
    }
    if (digits == 0) return 0.0;
    // The exponent is collected apart and added only if it has a digit, so "2e+" reads as 2 and
    // "2e3" as 2000.
    if (*s == u'e' || *s == u'E') {
        const char16_t* e = s + 1;
        std::string exponent = "e";
        if (*e == u'+' || *e == u'-') exponent.push_back(static_cast<char>(*e++));
        if (isAsciiDigit(*e)) {
            while (isAsciiDigit(*e)) exponent.push_back(static_cast<char>(*e++));
            prefix += exponent;
        }
    }
    return strtod_l(prefix.c_str(), nullptr, cLocale());
}

int32_t readInteger(const char16_t* text) {
    const char16_t* s = skipAsciiSpace(text);
    bool negative = false;
    if (*s == u'+' || *s == u'-') negative = *s++ == u'-';
    int base = 10;
    // "0x1F" is 31 and "010" is 8. "0xg" has no hex digit after the x, so it is read in base 8 and
    // gives 0.
    if (*s == u'0') {
        if ((s[1] == u'x' || s[1] == u'X') && digitValue(s[2], 16) >= 0) {
            base = 16;
            s += 2;
        } else {
            base = 8;
        }
    }
    // The magnitude, saturated one above the int64 limit so that both limits stay reachable.
    constexpr uint64_t kLimit = uint64_t{1} << 63;
    uint64_t magnitude = 0;
    for (int d; (d = digitValue(*s, base)) >= 0; ++s) {
        // Tested by division before multiplying, so the product can't wrap. Once past the limit,
        // magnitude meets this test for every further digit and stays at kLimit + 1.
        if (magnitude > (kLimit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base))
            magnitude = kLimit + 1;
        else
            magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    uint64_t bits;
    if (negative)
        bits = magnitude > kLimit ? kLimit : 0 - magnitude;  // INT64_MIN on overflow
    else
        bits = magnitude >= kLimit ? kLimit - 1 : magnitude;  // INT64_MAX on overflow
    // Keeps the low 32 bits, with no saturation to int32: 4294967297 gives 1, and a positive
    // number past the int64 range gives -1.
    return static_cast<int32_t>(static_cast<uint32_t>(bits));
}

StepScanner::StepScanner(const char16_t* text) : cursor_(brkStrSkipBlank(text)) {}

bool StepScanner::digitNext() const { return brkCharIsDigit(*cursor_); }

void StepScanner::skipItem() { cursor_ = brkStrSkipOption(cursor_); }

float StepScanner::nextFloat() {
    const float v = static_cast<float>(readDecimal(cursor_));
    skipItem();
    return v;
}

int32_t StepScanner::nextInteger() {
    const int32_t v = readInteger(cursor_);
    skipItem();
    return v;
}

bool StepScanner::nextWord(char16_t* out, uint32_t n) {
    brkStrReadToken(cursor_, out, n, true);
    skipItem();
    // n is tested first, since with n = 0 there is no out[0] to read. The cursor has moved on even
    // when the result is false.
    return n > 0 && out[0] != 0;
}

} // namespace tz
