// Damaged sources: truncated and mutated corpus scripts must give a compile error or a valid
// function, never a crash (run under the sanitizers).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "squirrel/sqproto.h"
#include "tests/squirrel_compiler/compile_helpers.h"

namespace {

// Decodes the whole file before any damage is done, so the tests cut and change UTF-16 units
// rather than UTF-8 bytes and may split a surrogate pair.
std::u16string corpusSource(const std::string& name) {
    std::ifstream in(sqtest::corpusDir() / (name + ".nut"), std::ios::binary);
    return sqtest::u16(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

// Compiles and, when it compiles, checks every operand of the result.
void compileChecked(const std::u16string& src, const std::string& what) {
    sq::CompileConstants constants;
    sq::CompileResult r = sq::compile(src, u"fuzz.nut", sq::CompileOptions{}, constants);
    // Exactly one of main and error must be set. The assertion leaves only this helper, so the
    // calling test goes on with its next input.
    ASSERT_NE(bool(r.main), r.error.has_value()) << what;
    if (r.main) {
        std::string error;
        EXPECT_TRUE(sq::validateProto(*r.main, error)) << what << ": " << error;
    } else {
        EXPECT_FALSE(r.error->message.empty()) << what;
        // Lines count from 1, even for the empty source that a cut at length 0 gives.
        EXPECT_GE(r.error->line, 1) << what;
    }
}

TEST(CompilerFuzz, TruncatedScripts) {
    auto scripts = sqtest::corpusScripts();
    if (scripts.empty()) GTEST_SKIP() << "corpus not found";
    // Takes every third script and cuts it at lengths 0, 5, 10 and so on, always short of the full
    // text.
    for (size_t s = 0; s < scripts.size(); s += 3) {
        std::u16string src = corpusSource(scripts[s]);
        for (size_t len = 0; len < src.size(); len += 5) compileChecked(src.substr(0, len), scripts[s]);
    }
}

TEST(CompilerFuzz, MutatedScripts) {
    auto scripts = sqtest::corpusScripts();
    if (scripts.empty()) GTEST_SKIP() << "corpus not found";
    // A fixed seed and plain remainders repeat the same edits in each run on the same corpus. The
    // generator runs on across scripts, so a single round can't be replayed alone.
    std::mt19937 rng(12345);
    const char16_t pool[] = u"(){}[];,.=+-*/%<>!&|^~?:@\"'\\\n 0x9e_aZ\x01\xFFFF";
    for (size_t s = 1; s < scripts.size(); s += 2) {
        const std::u16string original = corpusSource(scripts[s]);
        // An empty text would make the remainder by src.size() below a division by zero.
        if (original.empty()) continue;
        for (int round = 0; round < 40; ++round) {
            std::u16string src = original;
            int edits = 1 + int(rng() % 4);
            for (int e = 0; e < edits; ++e) {
                size_t at = rng() % src.size();
                switch (rng() % 3) {
                // The - 1 leaves out the terminating zero of the pool.
                case 0: src[at] = pool[rng() % (sizeof pool / sizeof pool[0] - 1)]; break;
                // erase stops at the end of the text, so the count may reach past it.
                case 1: src.erase(at, 1 + rng() % 8); break;
                default: {
                    std::u16string grown(src, 0, at);
                    grown.push_back(pool[rng() % (sizeof pool / sizeof pool[0] - 1)]);
                    grown.append(src, at);
                    src = std::move(grown);
                    break;
                }
                }
                // Keeps the text non-empty for the next edit, which again divides by its size.
                if (src.empty()) src.push_back(u'x');
            }
            compileChecked(src, scripts[s] + " round " + std::to_string(round));
        }
    }
}

TEST(CompilerFuzz, RandomUnits) {
    std::mt19937 rng(777);
    for (int round = 0; round < 300; ++round) {
        std::u16string src;
        size_t n = rng() % 200;
        // About three in four units are from 0x20 to 0x7F; the rest can be any 16-bit value, lone
        // surrogates included.
        for (size_t i = 0; i < n; ++i) src.push_back(char16_t(rng() % 4 ? 0x20 + rng() % 0x60 : rng()));
        compileChecked(src, "random " + std::to_string(round));
    }
}

} // namespace
