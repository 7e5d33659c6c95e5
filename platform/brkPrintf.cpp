// The UTF-16 formatter. Text conversions are done here ("%s" is CP932, "%ls" UTF-16);
// each number is formatted by the C library under the "C" locale of this thread, so a
// decimal comma of the user's locale never appears.
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "os/text/c_format.h"
#include "os/text/cp932.h"
#include "platform/brkString.h"

namespace {

// Widths and precisions beyond this are refused, whether written or taken from the arguments.
constexpr int kMaxField = 100000;

// One parsed conversion. A width or precision of -1 means that none was given, which differs from
// a precision of 0: "%.0f" has to reach the C library with its ".0".
struct Conversion {
    std::string flags;
    int width = -1;
    int precision = -1;
    enum Len { None, HH, H, L, LL, BigL, Z, J, T } len = None;
};

// Rebuilds a narrow format and lets snprintf do the digits. The length modifier comes from T, not
// from cv.len, because the caller has already widened the value: "%08I64x" arrives as flags "0",
// width 8 and an unsigned long long, and becomes "%08llx".
template <class T>
bool formatNumber(std::u16string& out, const Conversion& cv, char conv, T value) {
    std::string f = "%" + cv.flags;
    if (cv.width >= 0) f += std::to_string(cv.width);
    if (cv.precision >= 0) f += "." + std::to_string(cv.precision);
    if constexpr (std::is_same_v<T, long double>) f += 'L';
    else if constexpr (std::is_same_v<T, long long> || std::is_same_v<T, unsigned long long>) f += "ll";
    f += conv;
    char small[128];
    // Stays in force until the function returns, so both snprintf calls below run under it and
    // agree on the length.
    os::CLocaleScope c;
    int len = std::snprintf(small, sizeof small, f.c_str(), value);
    std::string big;
    // snprintf returns the full length without the terminator, so 127 characters still fit in
    // small; from 128 on the number is formatted again into a string of len + 1.
    if (len >= static_cast<int>(sizeof small)) {
        big.resize(static_cast<size_t>(len) + 1);
        std::snprintf(big.data(), big.size(), f.c_str(), value);
    }
    if (len < 0) return false;
    const char* s = len >= static_cast<int>(sizeof small) ? big.c_str() : small;
    // Going through unsigned char keeps a byte above 0x7F from being sign-extended into a wrong
    // UTF-16 unit.
    for (int i = 0; i < len; ++i) out.push_back(static_cast<unsigned char>(s[i]));
    return true;
}

// The width counts UTF-16 units of the converted text, and text already that wide gets no fill. A
// '-' among the flags puts the spaces behind the text; otherwise they go in front.
void pad(std::u16string& out, const Conversion& cv, std::u16string_view text) {
    bool left = cv.flags.find('-') != std::string::npos;
    size_t w = cv.width > 0 ? static_cast<size_t>(cv.width) : 0;
    size_t fill = w > text.size() ? w - text.size() : 0;
    if (!left) out.append(fill, u' ');
    out.append(text);
    if (left) out.append(fill, u' ');
}

// Cuts CP932 bytes to at most max bytes without splitting a two-byte character.
std::string_view cutCp932(const char* s, int max) {
    size_t n = 0;
    size_t limit = max < 0 ? SIZE_MAX : static_cast<size_t>(max);
    while (s[n] && n < limit) {
        // A lead byte directly before the terminator counts as one byte, so the step cannot jump
        // over the end. With max 3 and two two-byte characters, the second would end at 4 and the
        // cut falls at 2.
        size_t step = os::isCp932LeadByte(static_cast<uint8_t>(s[n])) && s[n + 1] ? 2 : 1;
        if (n + step > limit) break;
        n += step;
    }
    return std::string_view(s, n);
}

// Formats the whole text; false for a format this formatter refuses.
bool format(std::u16string& out, const char16_t* f, va_list args) {
    while (*f) {
        if (*f != u'%') {
            out.push_back(*f++);
            continue;
        }
        ++f;
        if (*f == u'%') {
            out.push_back(u'%');
            ++f;
            continue;
        }
        Conversion cv;
        while (*f == u'-' || *f == u'+' || *f == u' ' || *f == u'#' || *f == u'0') cv.flags += static_cast<char>(*f++);
        if (*f == u'*') {
            int w = va_arg(args, int);
            // The range is checked before the sign is turned, so negating the smallest int cannot
            // overflow. A negative width then means left-justified, as in C: -8 acts like "%-8".
            if (w < -kMaxField || w > kMaxField) return false;
            if (w < 0) {
                cv.flags += '-';
                w = -w;
            }
            cv.width = w;
            ++f;
        } else {
            while (*f >= u'0' && *f <= u'9') {
                cv.width = (cv.width < 0 ? 0 : cv.width) * 10 + (*f++ - u'0');
                // Checked after each digit, so the product stays far inside int however many
                // digits the format has.
                if (cv.width > kMaxField) return false;
            }
        }
        if (*f == u'.') {
            ++f;
            // A '.' with no digits after it means precision 0, so "%.s" prints no text.
            cv.precision = 0;
            if (*f == u'*') {
                int p = va_arg(args, int);
                if (p > kMaxField) return false;
                // A negative precision from the arguments counts as not given.
                cv.precision = p < 0 ? -1 : p;
                ++f;
            } else {
                while (*f >= u'0' && *f <= u'9') {
                    cv.precision = cv.precision * 10 + (*f++ - u'0');
                    if (cv.precision > kMaxField) return false;
                }
            }
        }
        // These matter only to the text conversions. Lower-case 's' and 'c' are CP932 unless 'l'
        // is given; upper-case 'S' and 'C' are UTF-16 unless 'h' is given.
        bool wideText = false, narrowText = false;
        switch (*f) {
        case u'h':
            ++f;
            if (*f == u'h') {
                cv.len = Conversion::HH;
                ++f;
            } else {
                cv.len = Conversion::H;
                narrowText = true;
            }
            break;
        case u'l':
            ++f;
            if (*f == u'l') {
                cv.len = Conversion::LL;
                ++f;
            } else {
                cv.len = Conversion::L;
                wideText = true;
            }
            break;
        case u'L': cv.len = Conversion::BigL; ++f; break;
        case u'z': cv.len = Conversion::Z; ++f; break;
        case u'j': cv.len = Conversion::J; ++f; break;
        case u't': cv.len = Conversion::T; ++f; break;
        case u'I':
            // The Windows length prefixes: "%I64d" takes 64 bits, "%I32d" a plain int, and a bare
            // 'I' as in "%Iu" a pointer-sized value. f[2] is read only once f[1] has matched, so a
            // format ending here is not read past its terminator.
            if (f[1] == u'6' && f[2] == u'4') {
                cv.len = Conversion::LL;
                f += 3;
            } else if (f[1] == u'3' && f[2] == u'2') {
                f += 3;
            } else {
                cv.len = Conversion::Z;
                ++f;
            }
            break;
        default: break;
        }
        char16_t conv = *f;
        // The format ended inside a conversion, as in "%5"; the whole text is refused.
        if (!conv) return false;
        ++f;
        switch (conv) {
        case u'd':
        case u'i': {
            long long v;
            switch (cv.len) {
            // Types smaller than int are passed as int, so they are read as int and then narrowed:
            // 0x1FF under "%hhd" prints -1, and under "%hhu" 255. Reading an argument with the
            // wrong size would also misread those after it.
            case Conversion::HH: v = static_cast<signed char>(va_arg(args, int)); break;
            case Conversion::H: v = static_cast<short>(va_arg(args, int)); break;
            case Conversion::L: v = va_arg(args, long); break;
            case Conversion::LL: v = va_arg(args, long long); break;
            case Conversion::Z:
            case Conversion::T: v = va_arg(args, ptrdiff_t); break;
            case Conversion::J: v = va_arg(args, intmax_t); break;
            default: v = va_arg(args, int); break;
            }
            if (!formatNumber(out, cv, 'd', v)) return false;
            break;
        }
        case u'u':
        case u'x':
        case u'X':
        case u'o': {
            unsigned long long v;
            switch (cv.len) {
            case Conversion::HH: v = static_cast<unsigned char>(va_arg(args, unsigned)); break;
            case Conversion::H: v = static_cast<unsigned short>(va_arg(args, unsigned)); break;
            case Conversion::L: v = va_arg(args, unsigned long); break;
            case Conversion::LL: v = va_arg(args, unsigned long long); break;
            case Conversion::Z:
            case Conversion::T: v = va_arg(args, size_t); break;
            case Conversion::J: v = va_arg(args, uintmax_t); break;
            default: v = va_arg(args, unsigned); break;
            }
            if (!formatNumber(out, cv, static_cast<char>(conv), v)) return false;
            break;
        }
        case u'e':
        case u'E':
        case u'f':
        case u'F':
        case u'g':
        case u'G':
        case u'a':
        case u'A':
            if (cv.len == Conversion::BigL) {
                if (!formatNumber(out, cv, static_cast<char>(conv), va_arg(args, long double))) return false;
            } else if (!formatNumber(out, cv, static_cast<char>(conv), va_arg(args, double))) {
                return false;
            }
            break;
        case u'p': {
            void* p = va_arg(args, void*);
            Conversion s = cv;
            s.len = Conversion::None;
            if (!formatNumber(out, s, 'p', p)) return false;
            break;
        }
        case u'c':
        case u'C': {
            int v = va_arg(args, int);
            bool wide = conv == u'C' ? !narrowText : wideText;
            char16_t unit;
            if (wide) {
                unit = static_cast<char16_t>(v);
            } else {
                char b = static_cast<char>(v);
                // A single byte is converted by itself, so 'c' can only produce one-byte
                // characters; '?' stands in when the conversion gives nothing.
                std::u16string u = os::cp932ToUtf16(std::string_view(&b, 1));
                unit = u.empty() ? u'?' : u[0];
            }
            pad(out, cv, std::u16string_view(&unit, 1));
            break;
        }
        case u's':
        case u'S': {
            bool wide = conv == u'S' ? !narrowText : wideText;
            if (wide) {
                const char16_t* s = va_arg(args, const char16_t*);
                if (!s) s = u"(null)";
                size_t len = 0;
                while (s[len] && (cv.precision < 0 || len < static_cast<size_t>(cv.precision))) ++len;
                pad(out, cv, std::u16string_view(s, len));
            } else {
                const char* s = va_arg(args, const char*);
                if (!s) s = "(null)";
                // Precision limits the CP932 bytes taken from the source, while the width in pad
                // counts the UTF-16 units they turn into.
                pad(out, cv, os::cp932ToUtf16(cutCp932(s, cv.precision)));
            }
            break;
        }
        default:
            // "%n" and unknown conversions are refused rather than guessed at.
            return false;
        }
    }
    return true;
}

} // namespace

void brkStrInit() {}

void brkStrExit() {}

// n counts the terminator too: with n = 4, "abc" is stored and returns 3, while "abcd" leaves an
// empty buffer and returns 0. A refused format ends the same way, so 0 does not tell a failure
// from an empty result.
uint32_t brkStrVPrintf(char16_t* buffer, uint32_t n, const char16_t* fmt, va_list args) {
    if (n == 0 || !buffer) return 0;
    // Emptied before the arguments are read, so the buffer cannot serve as its own "%ls" argument;
    // it would read as empty.
    buffer[0] = 0;
    if (!fmt) return 0;
    std::u16string out;
    va_list copy;
    // Formatting consumes the copy, so the caller's args stay where they were.
    va_copy(copy, args);
    bool ok = format(out, fmt, copy);
    va_end(copy);
    // A result that needs the whole buffer or more is dropped, not cut.
    if (!ok || out.size() >= n) return 0;
    std::memcpy(buffer, out.data(), out.size() * sizeof(char16_t));
    buffer[out.size()] = 0;
    return static_cast<uint32_t>(out.size());
}

uint32_t brkStrPrintf(char16_t* buffer, uint32_t n, const char16_t* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    uint32_t r = brkStrVPrintf(buffer, n, fmt, args);
    va_end(args);
    return r;
}
