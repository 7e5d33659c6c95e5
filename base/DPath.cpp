/*
 * Splits, joins and resolves Shift-JIS paths held in fixed-size buffers. Text is walked from the
 * front one character at a time, since the second byte of a pair can equal '\\' and must not be
 * taken for a separator. DPathSplit and DPathMake are the two halves of the work, and DPathCombine
 * uses both to resolve a relative path against a base. Text beyond kPathMaxLength is cut silently
 * in the buffers. DPathToNative converts a path to UTF-8 for the os calls.
 */
#include "base/DPath.h"

#include <cstring>
#include <string>

#include "os/file/file.h"
#include "os/text/cp932.h"

namespace noxl {

namespace {

// Bytes of the character at p: 2 for a pair, 1 otherwise (0 at the terminator).
inline size_t charLen(const char* p) { return *p == 0 ? 0 : DStrIsPair(p) ? 2 : 1; }

// A bounded path being built; appends stop at 263 characters.
struct PathBuf {
    char s[kPathBufferSize] = {0};
    size_t n = 0;
    void add(char c) {
        if (n < kPathMaxLength) {
            s[n++] = c;
            s[n] = 0;
        }
    }
    void add(const char* t, size_t len) {
        for (size_t i = 0; i < len && n < kPathMaxLength; ++i) s[n++] = t[i];
        s[n] = 0;
    }
    void add(const char* t) {
        if (t) add(t, std::strlen(t));
    }
    // Start of the last character, or npos for an empty buffer.
    size_t lastChar() const {
        // Scans from the start because a byte seen from the end does not tell whether it is the
        // second half of a pair.
        size_t i = 0, last = std::string::npos;
        while (i < n) {
            last = i;
            i += (i + 1 < n && DStrIsPair(s + i)) ? 2 : 1;
        }
        return last;
    }
};

// A null out means the caller does not want this part; otherwise it must have room for
// kPathMaxLength bytes and the terminator.
void copyOut(char* out, const char* text, size_t len) {
    if (!out) return;
    if (len > kPathMaxLength) len = kPathMaxLength;
    std::memcpy(out, text, len);
    out[len] = 0;
}

inline bool isSep(char c) { return c == '/' || c == '\\'; }
inline char foldDrive(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline bool isDrive(const char* p) {
    const char c = p[0];
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && p[1] == ':';
}

} // namespace

// "a\b.c.txt" gives directory "a/", name "b.c" and extension "txt"; a path ending in a separator
// has an empty name. The path is copied first, so an output may be the same buffer as the input.
void DPathSplit(const char* path, char* directory, char* name, char* extension) {
    PathBuf p;
    p.add(path);
    std::string dir, comp;
    for (size_t i = 0; i < p.n;) {
        const size_t len = charLen(p.s + i);
        if (len == 1 && isSep(p.s[i])) {
            // A separator proves that the collected component was a folder; what is left in comp
            // after the loop is the file name.
            comp += '/';
            dir += comp;
            comp.clear();
        } else {
            comp.append(p.s + i, len);
        }
        i += len;
    }
    size_t dot = std::string::npos;
    for (size_t i = 0; i < comp.size();) {
        const size_t len = charLen(comp.c_str() + i);
        // Later dots overwrite earlier ones, so the last one splits. For ".rc" that is position 0:
        // the name is empty and the extension "rc".
        if (len == 1 && comp[i] == '.') dot = i;
        i += len;
    }
    copyOut(directory, dir.data(), dir.size());
    if (dot == std::string::npos) {
        copyOut(name, comp.data(), comp.size());
        copyOut(extension, "", 0);
    } else {
        copyOut(name, comp.data(), dot);
        copyOut(extension, comp.data() + dot + 1, comp.size() - dot - 1);
    }
}

// "C:\x\y.txt" gives drive "C:", directory "/x/" and name "y"; the extension is dropped.
void DPathSplitDrive(const char* path, char* directory, char* name, char* drive) {
    char dir[kPathBufferSize];
    DPathSplit(path, dir, name, nullptr);
    if (isDrive(dir)) {
        copyOut(drive, dir, 2);
        copyOut(directory, dir + 2, std::strlen(dir + 2));
    } else {
        copyOut(drive, "", 0);
        copyOut(directory, dir, std::strlen(dir));
    }
}

// Takes the extension without its dot: "data", "a" and "png" give "data/a.png". The result is
// written last, so it may share a buffer with an input.
void DPathMake(const char* directory, char* result, const char* name, const char* extension) {
    PathBuf r;
    r.add(directory);
    if (r.n > 0 && r.n <= kPathMaxLength - 1) {
        const size_t last = r.lastChar();
        // A folder name ending in a pair whose second byte is '\\' still needs its separator,
        // hence the test on the whole last character.
        if (!(charLen(r.s + last) == 1 && isSep(r.s[last]))) r.add('/');
    }
    if (name && *name) r.add(name);
    if (extension && *extension) {
        if (r.n <= kPathMaxLength - 1) r.add('.');
        r.add(extension);
    }
    DPathToSlash(r.s);
    copyOut(result, r.s, r.n);
}

// Plain concatenation with no separator added. The path is input and output, so its buffer must
// hold the longer text, up to kPathMaxLength bytes and the terminator.
void DPathPrepend(const char* prefix, char* path) {
    if (!prefix) return;
    PathBuf r;
    r.add(prefix);
    r.add(path);
    copyOut(path, r.s, r.n);
}

void DPathToSlash(char* buffer) {
    for (size_t i = 0; buffer[i];) {
        const size_t len = charLen(buffer + i);
        if (len == 1 && buffer[i] == '\\') buffer[i] = '/';
        i += len;
    }
}

// With base "C:/game/data" and path "../img/a.png", the base folder becomes "/game/data/", one
// level up leaves "/game/", and the result is "C:/game/img/a.png". The base is treated as a folder
// even without a trailing separator.
DString& DPathCombine(const char* path, DString& result, const char* base) {
    if (!path || !*path) {
        result = base ? base : "";
        return result;
    }
    if (!base || !*base) {
        result = path;
        return result;
    }
    const bool pd = isDrive(path), bd = isDrive(base);
    // Paths on different drives have nothing to combine, so the path wins unchanged; "c:" and "C:"
    // count as the same drive.
    if (pd && bd && foldDrive(path[0]) != foldDrive(base[0])) {
        result = path;
        return result;
    }
    char driveText[3] = {0, 0, 0};
    if (bd || pd) {
        driveText[0] = bd ? base[0] : path[0];
        driveText[1] = ':';
    }
    const std::string drive(driveText);
    const char* p = path + (pd ? 2 : 0);
    const char* b = base + (bd ? 2 : 0);
    // A rooted path, or a base that is not rooted, takes nothing from the base but its drive. Past
    // this point b starts with a separator, so baseDir cannot be empty when back() is called on
    // it.
    if (isSep(p[0]) || !isSep(b[0])) {
        result = (drive + p).c_str();
        return result;
    }
    char dir[kPathBufferSize], name[kPathBufferSize], ext[kPathBufferSize];
    DPathSplit(p, dir, name, ext);
    // The base as components, separators normalised.
    std::string baseDir;
    for (size_t i = 0; b[i];) {
        const size_t len = charLen(b + i);
        baseDir.append(b + i, len);
        if (len == 1 && baseDir.back() == '\\') baseDir.back() = '/';
        i += len;
    }
    if (baseDir.back() != '/') baseDir += '/'; // '/' is never a second byte
    // Leading dot components of the path's directory: "." climbs nothing, ".." one level,
    // each further dot one more.
    size_t levels = 0, rest = 0;
    while (dir[rest] == '.') {
        size_t dots = 0;
        while (dir[rest + dots] == '.') ++dots;
        // A folder such as ".cfg/" merely starts with a dot, so it ends the scan and is kept. Dot
        // components after a named folder are not resolved either.
        if (dir[rest + dots] != '/') break;
        levels += dots - 1;
        rest += dots + 1;
    }
    for (size_t k = 0; k < levels; ++k) {
        // Drop the last component (baseDir ends with '/'); the leading '/' is not a level.
        size_t end = baseDir.size() - 1;
        size_t cut = baseDir.rfind('/', end == 0 ? 0 : end - 1);
        // Climbing above the root stops the resolving and puts the path, dots included, under the
        // root: base "C:/" with "../a" gives "C:/../a".
        if (end == 0 || cut == std::string::npos) {
            result = (drive + "/" + p).c_str();
            return result;
        }
        baseDir.resize(cut + 1);
    }
    std::string folder = baseDir + (dir + rest);
    char out[kPathBufferSize];
    DPathMake(folder.c_str(), out, name, ext);
    result = (drive + out).c_str();
    return result;
}

bool DPathIsFile(const char* path) {
    if (!path || !*path) return false;
    return os::isRegularFile(DPathToNative(path));
}

std::string DPathToNative(const char* path) {
    if (!path) return std::string();
    std::string native = os::cp932ToUtf8(path);
    for (char& c : native) // after conversion every '\\' is a character of its own
        if (c == '\\') c = '/';
    return native;
}

} // namespace noxl
