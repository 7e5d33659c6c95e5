// Settings files with the semantics of the old profile API: sections and keys compared
// without case, values trimmed, the first of duplicate keys (and sections) winning, strings
// cut to the caller's buffer, integers with defaults, writes that replace one value in place
// and keep every other byte of the file, a missing section or file created on write.
// The file is UTF-8 (a byte-order mark is kept); the interface is UTF-16.
//
// A Profile reads the file once and gathers changes; save() writes them all in one
// replacement of the whole file, so the file on disk is always the old one or the new one.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "os/file/file.h"

namespace os::ini {

struct Change {
    std::u16string section, key, value;
};

struct Scan;  // where the sections and keys of a text are

class Profile {
public:
    Profile() = default;
    // Reads the file. A file that does not exist reads as empty; one that cannot be read (a
    // folder, a FIFO, no permission, a read error) reads as empty too and is never written.
    explicit Profile(std::string path) { load(std::move(path)); }
    void load(std::string path);

    const std::string& path() const { return path_; }
    ReadResult readResult() const { return read_; }
    int readError() const { return readError_; }

    // The value, or the default when the section or key is missing. Gathered changes count.
    std::u16string getString(std::u16string_view section, std::u16string_view key,
                             std::u16string_view def = {}) const;
    // Into out, cut to n - 1 units (one less where that would split a surrogate pair) and
    // terminated; returns the units copied. n == 0 copies nothing.
    size_t getString(std::u16string_view section, std::u16string_view key, std::u16string_view def,
                     char16_t* out, size_t n) const;
    // An optional sign, then decimal digits or "0x" and hex digits, up to the first other
    // character; a value that starts with no digit reads 0; missing or empty gives the default.
    int getInt(std::u16string_view section, std::u16string_view key, int def) const;

    // Gathers one change; the file is not touched until save().
    void set(std::u16string_view section, std::u16string_view key, std::u16string_view value);
    bool hasChanges() const { return !pending_.empty(); }
    // Writes every gathered change in one replacement of the file. False, with the errno value
    // in *error and the file as it was, when it could not be read or cannot be written; the
    // changes stay gathered then.
    bool save(int* error);

private:
    const Scan& scanned() const;

    std::string path_, text_;
    ReadResult read_ = ReadResult::Missing;
    int readError_ = 0;
    mutable std::shared_ptr<const Scan> scan_;             // of text_, made when first needed
    std::unordered_map<std::string, std::string> saved_;   // folded "section\nkey" -> value saved
    std::vector<Change> pending_;
    std::unordered_map<std::string, size_t> pendingAt_;    // folded name -> index in pending_
};

// One-off forms over a file (each reads or writes it once).
size_t getString(const std::string& path, std::u16string_view section, std::u16string_view key,
                 std::u16string_view def, char16_t* out, size_t n);
std::u16string getString(const std::string& path, std::u16string_view section,
                         std::u16string_view key, std::u16string_view def = {});
int getInt(const std::string& path, std::u16string_view section, std::u16string_view key, int def);
// Sets one value: a key already in the section keeps its line position (and its spelling); a
// new key goes after the section's last entry; a missing section is appended to the file; a
// missing file is created. False when the file cannot be read or written.
bool writeString(const std::string& path, std::u16string_view section, std::u16string_view key,
                 std::u16string_view value);

// The same over text in memory.
std::u16string lookup(std::string_view fileText, std::u16string_view section,
                      std::u16string_view key, bool* found);
std::string update(std::string_view fileText, std::u16string_view section, std::u16string_view key,
                   std::u16string_view value);
// Every change as update() would make it one after the other, in one pass over the text.
std::string updateAll(std::string_view fileText, const std::vector<Change>& changes);

} // namespace os::ini
