#include "os/ini/ini.h"

#include "os/text/cp932.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace os::ini {
namespace {

// The file is UTF-8 and every name we compare is ASCII-case-folded, so the work is done on
// UTF-8 bytes; only the results cross into UTF-16 (os/text converts).

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// One line of the file: [begin, end) excludes the line break, next is where the next line starts.
struct Line {
    size_t begin, end, next;
};

std::vector<Line> splitLines(std::string_view text, size_t start) {
    std::vector<Line> lines;
    size_t p = start;
    while (p < text.size()) {
        size_t nl = text.find('\n', p);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
        if (end > p && text[end - 1] == '\r') --end;
        lines.push_back({p, end, next});
        p = next;
    }
    return lines;
}

size_t bomLength(std::string_view text) {
    return text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

// A section header "[name]" gives its trimmed name.
bool sectionName(std::string_view line, std::string_view* name) {
    line = trim(line);
    if (line.empty() || line.front() != '[') return false;
    size_t close = line.find(']');
    if (close == std::string_view::npos) return false;
    *name = trim(line.substr(1, close - 1));
    return true;
}

// An entry "key=value" gives its trimmed key and value. Comment lines are no entries.
bool entry(std::string_view line, std::string_view* key, std::string_view* value) {
    std::string_view t = trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '[') return false;
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return false;
    *key = trim(t.substr(0, eq));
    *value = trim(t.substr(eq + 1));
    return true;
}

struct Found {
    bool section = false;
    size_t sectionLine = 0;  // header line index
    size_t lastEntry = 0;    // last entry (or the header) of that section
    bool key = false;
    size_t keyLine = 0;
    std::string_view keyName, value;
};

// Only the first section of a name is searched, and the first entry of a key in it wins.
Found find(std::string_view text, const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    Found f;
    bool inside = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = text.substr(lines[i].begin, lines[i].end - lines[i].begin);
        std::string_view name, k, v;
        if (sectionName(line, &name)) {
            if (inside) break;
            if (!f.section && equalNoCase(name, section)) {
                f.section = inside = true;
                f.sectionLine = f.lastEntry = i;
            }
            continue;
        }
        if (!inside || !entry(line, &k, &v)) continue;
        f.lastEntry = i;
        if (!f.key && equalNoCase(k, key)) {
            f.key = true;
            f.keyLine = i;
            f.keyName = k;
            f.value = v;
        }
    }
    return f;
}

bool readFile(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

std::u16string lookup(std::string_view text, std::u16string_view section, std::u16string_view key, bool* found) {
    std::vector<Line> lines = splitLines(text, bomLength(text));
    Found f = find(text, lines, os::utf16ToUtf8(section), os::utf16ToUtf8(key));
    if (found) *found = f.key;
    return f.key ? os::utf8ToUtf16(f.value) : std::u16string();
}

std::string update(std::string_view text, std::u16string_view section, std::u16string_view key,
                   std::u16string_view value) {
    std::string sec = os::utf16ToUtf8(section), k = os::utf16ToUtf8(key), v = os::utf16ToUtf8(value);
    std::vector<Line> lines = splitLines(text, bomLength(text));
    // New lines follow the file's own line-break style; a new file gets CR LF.
    std::string eol = "\r\n";
    if (!lines.empty() && lines[0].end < text.size() && text[lines[0].end] == '\n') eol = "\n";
    Found f = find(text, lines, sec, k);
    std::string out;
    if (f.key) {
        const Line& l = lines[f.keyLine];
        out.append(text.substr(0, l.begin));
        out.append(f.keyName).append("=").append(v);
        out.append(text.substr(l.end));
    } else if (f.section) {
        const Line& l = lines[f.lastEntry];
        out.append(text.substr(0, l.next));
        // The entry was the file's last line with no LF after it (a lone CR ends no line).
        if (text[l.next - 1] != '\n') out.append(eol);
        out.append(k).append("=").append(v).append(eol);
        out.append(text.substr(l.next));
    } else {
        out.assign(text);
        if (!out.empty() && out.back() != '\n') out.append(eol);
        out.append("[").append(sec).append("]").append(eol);
        out.append(k).append("=").append(v).append(eol);
    }
    return out;
}

size_t getString(const std::string& path, std::u16string_view section, std::u16string_view key,
                 std::u16string_view def, char16_t* out, size_t n) {
    if (!out || n == 0) return 0;
    std::u16string value = getString(path, section, key, def);
    size_t len = value.size() < n - 1 ? value.size() : n - 1;
    // Cut on a character boundary: a pair's first half never stands alone at the end.
    if (len < value.size() && len > 0 && value[len - 1] >= 0xD800 && value[len - 1] <= 0xDBFF) --len;
    value.copy(out, len);
    out[len] = 0;
    return len;
}

std::u16string getString(const std::string& path, std::u16string_view section, std::u16string_view key,
                         std::u16string_view def) {
    std::string text;
    bool found = false;
    std::u16string value;
    if (readFile(path, &text)) value = lookup(text, section, key, &found);
    return found ? value : std::u16string(def);
}

int getInt(const std::string& path, std::u16string_view section, std::u16string_view key, int def) {
    std::u16string s = getString(path, section, key);
    if (s.empty()) return def;
    size_t i = 0;
    bool negative = false;
    if (s[i] == '-' || s[i] == '+') negative = s[i++] == '-';
    unsigned base = 10;
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) base = 16, i += 2;
    uint32_t v = 0;  // wraps like the 32-bit original instead of overflowing
    for (; i < s.size(); ++i) {
        char16_t c = s[i];
        unsigned d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        v = v * base + d;
    }
    if (negative) v = 0u - v;
    return static_cast<int>(v);
}

bool writeString(const std::string& path, std::u16string_view section, std::u16string_view key,
                 std::u16string_view value) {
    std::string text;
    readFile(path, &text);  // a missing file starts empty
    std::string updated = update(text, section, key, value);
    // Write beside the file and rename over it, so a failed write never loses the settings.
    std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(updated.data(), 1, updated.size(), f) == updated.size();
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0) ::chmod(temp.c_str(), st.st_mode & 07777);
        ok = std::rename(temp.c_str(), path.c_str()) == 0;
    }
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

} // namespace os::ini
