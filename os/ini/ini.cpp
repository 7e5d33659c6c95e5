#include "os/ini/ini.h"

#include "os/text/cp932.h"

#include <algorithm>
#include <list>
#include <memory>
#include <vector>

namespace os::ini {

// One line of the file: [begin, end) excludes the line break, next is where the next line starts.
struct Line {
    size_t begin, end, next;
};

// Only the first section of a name counts, and the first entry of a key in it.
struct Section {
    size_t header = 0;     // line index of "[name]"
    size_t lastEntry = 0;  // last entry of the section (or the header)
};

struct Scan {
    std::vector<Line> lines;
    std::unordered_map<std::string, Section> sections;  // folded name
    std::unordered_map<std::string, size_t> keys;       // folded "section\nkey" -> line index
};

namespace {

// The file is UTF-8 and every name we compare is ASCII-case-folded, so the work is done on
// UTF-8 bytes; only the results cross into UTF-16 (os/text converts).

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}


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

std::string fold(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

std::string nameKey(std::string_view section, std::string_view key) {
    return fold(section) + '\n' + fold(key);
}



Scan scan(std::string_view text) {
    Scan sc;
    sc.lines = splitLines(text, bomLength(text));
    Section* current = nullptr;
    std::string currentName;
    for (size_t i = 0; i < sc.lines.size(); ++i) {
        std::string_view line = text.substr(sc.lines[i].begin, sc.lines[i].end - sc.lines[i].begin);
        std::string_view name, k, v;
        if (sectionName(line, &name)) {
            currentName = fold(name);
            auto [it, added] = sc.sections.try_emplace(currentName);
            current = added ? &it->second : nullptr;
            if (current) current->header = current->lastEntry = i;
            continue;
        }
        if (!current || !entry(line, &k, &v)) continue;
        current->lastEntry = i;
        sc.keys.try_emplace(currentName + '\n' + fold(k), i);
    }
    return sc;
}

std::string_view lineText(std::string_view text, const Line& l) { return text.substr(l.begin, l.end - l.begin); }

// The value of a key: found in the scan, the entry is parsed again from its line.
bool valueIn(std::string_view text, const Scan& sc, const std::string& section, const std::string& key,
             std::string_view* value, std::string_view* keyName = nullptr) {
    auto k = sc.keys.find(section + '\n' + key);
    if (k == sc.keys.end()) return false;
    std::string_view name, v;
    entry(lineText(text, sc.lines[k->second]), &name, &v);
    *value = v;
    if (keyName) *keyName = name;
    return true;
}

int parseInt(const std::u16string& s, int def) {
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

size_t copyCut(const std::u16string& value, char16_t* out, size_t n) {
    if (!out || n == 0) return 0;
    size_t len = value.size() < n - 1 ? value.size() : n - 1;
    // Cut on a character boundary: a pair's first half never stands alone at the end.
    if (len < value.size() && len > 0 && value[len - 1] >= 0xD800 && value[len - 1] <= 0xDBFF) --len;
    value.copy(out, len);
    out[len] = 0;
    return len;
}

} // namespace

std::u16string lookup(std::string_view text, std::u16string_view section, std::u16string_view key, bool* found) {
    std::string_view value;
    bool ok = valueIn(text, scan(text), fold(os::utf16ToUtf8(section)), fold(os::utf16ToUtf8(key)), &value);
    if (found) *found = ok;
    return ok ? os::utf8ToUtf16(value) : std::u16string();
}

namespace {

std::string updateWith(std::string_view text, const Scan& sc, const std::vector<Change>& changes) {
    const std::vector<Line>& lines = sc.lines;
    // New lines follow the file's own line-break style; a new file gets CR LF.
    std::string eol = "\r\n";
    if (!lines.empty() && lines[0].end < text.size() && text[lines[0].end] == '\n') eol = "\n";

    struct NewKey {
        std::string key, value;
    };
    std::unordered_map<size_t, std::string> replaced;          // line -> new value
    std::unordered_map<size_t, std::vector<NewKey>> appended;  // last entry line -> new keys
    // Lists that stay where they are as more are added (newAt points into them).
    std::list<std::pair<std::string, std::vector<NewKey>>> newSections;
    std::unordered_map<std::string, std::pair<std::vector<NewKey>*, size_t>> newAt;  // folded name -> where
    for (const Change& c : changes) {
        std::string sec = os::utf16ToUtf8(c.section), k = os::utf16ToUtf8(c.key), v = os::utf16ToUtf8(c.value);
        std::string fs = fold(sec), fk = fold(k);
        std::string name = fs + '\n' + fk;
        if (auto line = sc.keys.find(name); line != sc.keys.end()) {
            replaced[line->second] = v;
            continue;
        }
        auto s = sc.sections.find(fs);
        if (auto at = newAt.find(name); at != newAt.end()) {  // set twice: the last value counts
            (*at->second.first)[at->second.second].value = v;
            continue;
        }
        std::vector<NewKey>* list;
        if (s != sc.sections.end()) {
            list = &appended[s->second.lastEntry];
        } else {
            auto ns = std::find_if(newSections.begin(), newSections.end(),
                                   [&](const auto& n) { return fold(n.first) == fs; });
            if (ns == newSections.end()) ns = newSections.insert(newSections.end(), {sec, {}});
            list = &ns->second;
        }
        list->push_back({k, v});
        newAt[name] = {list, list->size() - 1};
    }

    std::string out;
    out.reserve(text.size() + changes.size() * 32);
    size_t pos = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        if (auto r = replaced.find(i); r != replaced.end()) {
            std::string_view name, old;
            entry(lineText(text, l), &name, &old);
            out.append(text.substr(pos, l.begin - pos)).append(name).append("=").append(r->second);
            pos = l.end;
        }
        if (auto a = appended.find(i); a != appended.end()) {
            out.append(text.substr(pos, l.next - pos));
            pos = l.next;
            // The entry was the file's last line with no LF after it (a lone CR ends no line).
            if (text[l.next - 1] != '\n') out.append(eol);
            for (const NewKey& n : a->second) out.append(n.key).append("=").append(n.value).append(eol);
        }
    }
    out.append(text.substr(pos));
    for (const auto& [sec, keys] : newSections) {
        if (!out.empty() && out.back() != '\n') out.append(eol);
        out.append("[").append(sec).append("]").append(eol);
        for (const NewKey& n : keys) out.append(n.key).append("=").append(n.value).append(eol);
    }
    return out;
}

} // namespace

std::string updateAll(std::string_view text, const std::vector<Change>& changes) {
    return updateWith(text, scan(text), changes);
}

std::string update(std::string_view text, std::u16string_view section, std::u16string_view key,
                   std::u16string_view value) {
    return updateAll(text, {{std::u16string(section), std::u16string(key), std::u16string(value)}});
}

void Profile::load(std::string path) {
    path_ = std::move(path);
    pending_.clear();
    pendingAt_.clear();
    saved_.clear();
    read_ = readWholeFile(path_, &text_, &readError_);
    if (read_ != ReadResult::Ok) text_.clear();
    scan_ = std::make_shared<Scan>(scan(text_));
}

const Scan& Profile::scanned() const {
    if (!scan_) scan_ = std::make_shared<Scan>(scan(text_));
    return *scan_;
}

std::u16string Profile::getString(std::u16string_view section, std::u16string_view key,
                                  std::u16string_view def) const {
    std::string s = fold(os::utf16ToUtf8(section)), k = fold(os::utf16ToUtf8(key)), name = s + '\n' + k;
    // A gathered value reads as the file will hold it: trimmed like every value read from it.
    if (auto p = pendingAt_.find(name); p != pendingAt_.end())
        return os::utf8ToUtf16(trim(os::utf16ToUtf8(pending_[p->second].value)));
    if (auto v = saved_.find(name); v != saved_.end()) return os::utf8ToUtf16(v->second);
    std::string_view value;
    return valueIn(text_, scanned(), s, k, &value) ? os::utf8ToUtf16(value) : std::u16string(def);
}

size_t Profile::getString(std::u16string_view section, std::u16string_view key, std::u16string_view def,
                          char16_t* out, size_t n) const {
    return copyCut(getString(section, key, def), out, n);
}

int Profile::getInt(std::u16string_view section, std::u16string_view key, int def) const {
    return parseInt(getString(section, key), def);
}

void Profile::set(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
    std::string name = nameKey(os::utf16ToUtf8(section), os::utf16ToUtf8(key));
    auto [at, added] = pendingAt_.try_emplace(name, pending_.size());
    if (added) pending_.push_back({std::u16string(section), std::u16string(key), std::u16string(value)});
    else pending_[at->second].value = value;
}

bool Profile::save(int* error) {
    *error = 0;
    if (read_ == ReadResult::Failed) {  // what could not be read must not be written over
        *error = readError_;
        return false;
    }
    if (pending_.empty()) return true;
    std::string updated = updateWith(text_, scanned(), pending_);
    if (!replaceWholeFile(path_, updated, error)) return false;
    text_ = std::move(updated);
    read_ = ReadResult::Ok;
    // The file now reads as before plus the changes; it is scanned again only when a later
    // lookup or save needs it.
    scan_.reset();
    for (const auto& [name, at] : pendingAt_) saved_[name] = std::string(trim(os::utf16ToUtf8(pending_[at].value)));
    pending_.clear();
    pendingAt_.clear();
    return true;
}

size_t getString(const std::string& path, std::u16string_view section, std::u16string_view key,
                 std::u16string_view def, char16_t* out, size_t n) {
    if (!out || n == 0) return 0;
    return Profile(path).getString(section, key, def, out, n);
}

std::u16string getString(const std::string& path, std::u16string_view section, std::u16string_view key,
                         std::u16string_view def) {
    return Profile(path).getString(section, key, def);
}

int getInt(const std::string& path, std::u16string_view section, std::u16string_view key, int def) {
    return Profile(path).getInt(section, key, def);
}

bool writeString(const std::string& path, std::u16string_view section, std::u16string_view key,
                 std::u16string_view value) {
    Profile p(path);
    p.set(section, key, value);
    int error = 0;
    return p.save(&error);
}

} // namespace os::ini
