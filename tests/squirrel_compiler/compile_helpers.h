// Shared helpers of the compiler tests: UTF-8 text to UTF-16, compiling a script, the corpus.
#pragma once
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "squirrel/sqcompiler.h"

namespace sqtest {

inline std::u16string u16(const std::string& in) {
    std::u16string out;
    size_t i = 0;
    while (i < in.size()) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        uint32_t cp = c;
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        if (len > 1) {
            cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
            for (int k = 1; k < len && i + size_t(k) < in.size(); ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(in[i + size_t(k)]) & 0x3F);
        }
        i += size_t(len);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

inline std::string u8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

inline sq::CompileResult compileText(const std::string& source, bool lineInfo = false) {
    sq::CompileConstants constants;
    sq::CompileOptions options;
    options.lineInfo = lineInfo;
    return sq::compile(u16(source), u"test.nut", options, constants);
}

// The message of a failed compilation, or "compiled".
inline std::string compileMessage(const std::string& source) {
    sq::CompileResult r = compileText(source);
    return r.error ? u8(r.error->message) : std::string("compiled");
}

inline std::filesystem::path corpusDir() { return SQC_CORPUS_DIR; }

// Base names (NNN-topic) of the corpus scripts, sorted.
inline std::vector<std::string> corpusScripts() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(corpusDir(), ec))
        if (e.path().extension() == ".nut") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace sqtest
