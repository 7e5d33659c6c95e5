// UTF-8 and UTF-16 conversion: surrogate pairs travel as one four-byte sequence; a malformed or
// truncated sequence, or one beyond U+10FFFF, reads as U+FFFD.
#pragma once
#include <string>
#include <string_view>

namespace sq {

std::string toUtf8(std::u16string_view s);
std::u16string fromUtf8(std::string_view s);

} // namespace sq
