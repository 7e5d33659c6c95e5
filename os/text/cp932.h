// Explicit CP932 (Shift-JIS) text handling, independent of the C locale: the program's
// multibyte code page is always CP932, whatever locale the machine has.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace os {

// True for a byte that starts a two-byte CP932 character (0x81-0x9F, 0xE0-0xFC).
constexpr bool isCp932LeadByte(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// CP932 bytes to UTF-16. Bytes that do not convert become '?' (never dropped silently,
// never read past the input).
std::u16string cp932ToUtf16(std::string_view bytes);

// UTF-16 to CP932 bytes; characters CP932 cannot hold become '?'.
std::string utf16ToCp932(std::u16string_view text);

// UTF-8 <-> UTF-16 (surrogate pairs for characters above U+FFFF; invalid UTF-8 becomes U+FFFD).
std::u16string utf8ToUtf16(std::string_view bytes);
std::string utf16ToUtf8(std::u16string_view text);

// File names <-> UTF-16. Names are bytes to the system, and not every name is UTF-8: a byte
// that is not part of valid UTF-8 becomes the lone surrogate U+DC80-U+DCFF and comes back
// as the same byte, so a name goes from the system call to the file open unchanged.
std::u16string nativePathToUtf16(std::string_view bytes);
std::string utf16ToNativePath(std::u16string_view text);

// CP932 <-> UTF-8, through UTF-16 with the rules above.
std::string cp932ToUtf8(std::string_view bytes);
std::string utf8ToCp932(std::string_view bytes);

} // namespace os
