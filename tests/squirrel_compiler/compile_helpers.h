// Shared helpers of the compiler tests: UTF-8 text to UTF-16, compiling a script, the corpus.
#pragma once
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "squirrel/sqcompiler.h"
#include "squirrel/squtf8.h"

namespace sqtest {

inline std::u16string u16(const std::string& in) { return sq::fromUtf8(in); }

inline std::string u8(const std::u16string& s) { return sq::toUtf8(s); }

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
