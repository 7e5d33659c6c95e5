/*
 * Converts paths between the native form and the internal one, which separates with '/' and writes
 * a drive as "//C:/", and builds new paths from a base, a folder, a name or an extension. The
 * functions that produce a path write it through a BoundedOut over the caller's buffer and return
 * what its needed() reports. They work on the text alone and never look at the disk.
 */
#include <vector>

#include "platform/brkFile.h"
#include "platform/brkString.h"
#include "platform/brkStringOut.h"

using brk_detail::BoundedOut;

bool brkPathIsSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

const char16_t* brkPathFirstSeparator(const char16_t* s) {
    for (; *s; ++s)
        if (brkPathIsSeparator(*s)) return s;
    return nullptr;
}

const char16_t* brkPathLastSeparator(const char16_t* s) {
    const char16_t* last = nullptr;
    for (; *s; ++s)
        if (brkPathIsSeparator(*s)) last = s;
    return last;
}

static void putMapped(BoundedOut& o, const char16_t* s) {
    for (; *s; ++s) o.put(brkPathIsSeparator(*s) ? u'/' : *s);
}

// Three forms are told apart: "\\srv\share\a" becomes "//srv/share/a", "C:\a" becomes "//C:/a",
// and anything else only has its separators mapped.
uint32_t brkPathFromNative(uint32_t n, char16_t* out, const char16_t* p) {
    BoundedOut o(out, n);
    if (brkPathIsSeparator(p[0]) && brkPathIsSeparator(p[1])) {
        o.put(u"//");
        const char16_t* s = p + 2;
        while (*s && !brkPathIsSeparator(*s)) o.put(*s++);
        o.put(u'/');
        // The '/' after the host is already written, so the source's own separator is stepped
        // over; a bare "\\srv" still ends up as "//srv/".
        if (*s) ++s;
        putMapped(o, s);
    } else if (p[0] && p[1] == u':') {
        o.put(u"//");
        o.put(p[0]);
        o.put(u":/");
        const char16_t* s = p + 2;
        if (brkPathIsSeparator(*s)) ++s;
        putMapped(o, s);
    } else {
        putMapped(o, p);
    }
    return o.needed();
}

uint32_t brkPathToNative(const char16_t* p, uint32_t n, char16_t* out) {
    BoundedOut o(out, n);
    // "//C:/a" becomes "C:/a"; a host path such as "//srv/a" fails the colon test and keeps its
    // two leading slashes.
    if (p[0] == u'/' && p[1] == u'/' && p[2] && p[3] == u':') {
        // A drive keeps its letter form; '/' is a separator there too.
        o.put(p[2]);
        o.put(u":/");
        const char16_t* s = p + 4;
        while (*s && *s != u'/') ++s;
        if (*s) ++s;
        putMapped(o, s);
    } else {
        putMapped(o, p);
    }
    return o.needed();
}

// A path that starts with '/' is copied unchanged. Otherwise it is placed under the base, by
// default the module folder: base "//C:/game/data" with "../a.txt" splits into "game" and "data",
// loses "data" to the "..", and gives "//C:/game/a.txt".
uint32_t brkPathAbsolute(const char16_t* base, char16_t* out, uint32_t n, const char16_t* path) {
    BoundedOut o(out, n);
    if (path[0] == u'/') {
        o.put(path);
        return o.needed();
    }
    if (!base) base = brkFileModuleFolder();
    if (!base) base = u"";
    // Prefix: "//" plus host or drive, a single "/" or nothing for a relative base.
    const char16_t* rest = base;
    const char16_t* prefixEnd = base;
    bool rooted = false;
    if (base[0] == u'/' && base[1] == u'/') {
        prefixEnd = base + 2;
        while (*prefixEnd && *prefixEnd != u'/') ++prefixEnd;
        rest = prefixEnd;
        rooted = true;
    } else if (base[0] == u'/') {
        prefixEnd = base;
        rest = base + 1;
        rooted = true;
    }
    // Each part is a pair of pointers into base, not a copy; empty parts from doubled slashes are
    // left out.
    std::vector<std::pair<const char16_t*, const char16_t*>> parts;
    for (const char16_t* s = rest; *s;) {
        while (*s == u'/') ++s;
        if (!*s) break;
        const char16_t* e = s;
        while (*e && *e != u'/') ++e;
        parts.emplace_back(s, e);
        s = e;
    }
    const char16_t* p = path;
    for (;;) {
        // Only leading "./" and "../" are resolved; a later one is copied as it stands.
        if (p[0] == u'.' && brkPathIsSeparator(p[1])) {
            p += 2;
        } else if (p[0] == u'.' && p[1] == u'.' && brkPathIsSeparator(p[2])) {
            // With no parts left a further ".." is swallowed, so the result never climbs above the
            // drive, host or root.
            if (!parts.empty()) parts.pop_back();
            p += 3;
        } else {
            break;
        }
    }
    o.put(base, prefixEnd);
    if (rooted) o.put(u'/');
    for (auto& part : parts) {
        o.put(part.first, part.second);
        o.put(u'/');
    }
    o.put(p);
    return o.needed();
}

// The buffer must hold BRENK_PATH_SHORT units, as no size is passed. Null or empty pieces are
// skipped, and "a", "b", "txt" give "a/b.txt".
uint32_t brkPathJoin(const char16_t* folder, char16_t* out, const char16_t* name, const char16_t* extension) {
    BoundedOut o(out, BRENK_PATH_SHORT);
    if (folder && folder[0]) {
        o.put(folder);
        uint32_t len = brkStrLen(folder);
        if (folder[len - 1] != u'/') o.put(u'/');
    }
    if (name) o.put(name);
    if (extension && extension[0]) {
        if (extension[0] != u'.') o.put(u'.');
        o.put(extension);
    }
    return o.needed();
}

uint32_t brkPathFolder(char16_t* out, const char16_t* path) {
    BoundedOut o(out, BRENK_PATH_SHORT);
    const char16_t* last = nullptr;
    for (const char16_t* s = path; *s; ++s)
        if (*s == u'/') last = s;
    // The final '/' is kept, and a path without one yields an empty folder.
    if (last) o.put(path, last + 1);
    return o.needed();
}

uint32_t brkPathReplaceExt(uint32_t n, char16_t* out, const char16_t* path, const char16_t* extension) {
    BoundedOut o(out, n);
    const char16_t* sep = brkPathLastSeparator(path);
    const char16_t* name = sep ? sep + 1 : path;
    // The dot is looked for only after the last separator, so "a.b/c" with "ini" becomes
    // "a.b/c.ini" and the folder's dot is left alone. A null or empty extension just removes the
    // old one.
    const char16_t* dot = nullptr;
    for (const char16_t* s = name; *s; ++s)
        if (*s == u'.') dot = s;
    const char16_t* end = dot ? dot : name + brkStrLen(name);
    o.put(path, end);
    if (extension && extension[0]) {
        o.put(u'.');
        o.put(extension[0] == u'.' ? extension + 1 : extension);
    }
    return o.needed();
}
