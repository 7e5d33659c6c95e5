// Settings files with the semantics of the old profile API: sections and keys compared
// without case, values trimmed, the first of duplicate keys (and sections) winning, strings
// cut to the caller's buffer, integers with defaults, writes that replace one value in place
// and keep every other byte of the file, a missing section or file created on write.
// The file is UTF-8 (a byte-order mark is kept); the interface is UTF-16.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace os::ini {

// Copies the value (or the default when the file, section or key is missing) into out,
// cut to n - 1 units (one less where that would split a surrogate pair) and terminated;
// returns the units copied. n == 0 copies nothing.
size_t getString(const std::string& path, std::u16string_view section, std::u16string_view key,
                 std::u16string_view def, char16_t* out, size_t n);

// The value as a string (or the default), uncut.
std::u16string getString(const std::string& path, std::u16string_view section,
                         std::u16string_view key, std::u16string_view def = {});

// The value read as an integer: an optional sign, then decimal digits or "0x" and hex digits,
// up to the first other character; a value that starts with no digit reads 0. A missing key
// or an empty value gives the default.
int getInt(const std::string& path, std::u16string_view section, std::u16string_view key, int def);

// Sets one value. A key already in the section keeps its line position (and its spelling);
// a new key goes after the section's last entry; a missing section is appended to the file;
// a missing file is created. The file is replaced atomically. False when it cannot be written.
bool writeString(const std::string& path, std::u16string_view section, std::u16string_view key,
                 std::u16string_view value);

// The same over text in memory (what the file functions use), for callers that hold the text.
std::u16string lookup(std::string_view fileText, std::u16string_view section,
                      std::u16string_view key, bool* found);
std::string update(std::string_view fileText, std::u16string_view section, std::u16string_view key,
                   std::u16string_view value);

} // namespace os::ini
