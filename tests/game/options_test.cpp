// The game's options for tests and for checking a build, as parsed from the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/GameOptions.h"

namespace {

// Lays the words out as main would receive them: a program name at index 0, the words from index
// 1. They are taken by value because argv needs writable char pointers, and w.data() points into
// this copy, which lives until the call returns.
bool parse(std::vector<std::string> words, tz::GameOptions& out, std::string& error) {
    std::vector<char*> argv = {const_cast<char*>("game")};
    for (std::string& w : words) argv.push_back(w.data());
    return tz::parseGameOptions(static_cast<int>(argv.size()), argv.data(), out, error);
}

// Each row is parsed into fresh options, so a field that no word sets shows its default: seed 0,
// an empty name, 0 frames. The command line refuses a seed of 0, so 0 can stand for "not given".
// "0012" must give 12; read as octal it would be 10.
TEST(GameOptions, SeedStateHashAndFrames) {
    struct Good {
        std::vector<std::string> words;
        uint32_t seed;
        std::string stateHash;
        uint64_t frames;
    } goods[] = {
        {{}, 0, "", 0},
        {{"--seed", "12345"}, 12345, "", 0},
        {{"--seed", "1"}, 1, "", 0},
        {{"--seed", "4294967295"}, 4294967295u, "", 0},
        {{"--state-hash", "h.txt", "--frames", "3000", "--seed", "7"}, 7, "h.txt", 3000},
        {{"--seed", "0012"}, 12, "", 0},
    };
    for (const Good& g : goods) {
        tz::GameOptions o;
        std::string error;
        ASSERT_TRUE(parse(g.words, o, error)) << error;
        EXPECT_EQ(o.seed, g.seed);
        EXPECT_EQ(o.stateHash, g.stateHash);
        EXPECT_EQ(o.frames, g.frames);
    }
    // Texts are compared whole, so a changed wording or option list must be changed here too.
    // 4294967296 is 2^32, which would wrap to 0 in 32 bits; the run of nines overflows 64 bits as
    // well.
    struct Bad {
        std::vector<std::string> words;
        std::string error;
    } bads[] = {
        {{"--seed", "0"}, "--seed needs a whole number from 1 to 4294967295, not '0'"},
        {{"--seed", "4294967296"}, "--seed needs a whole number from 1 to 4294967295, not '4294967296'"},
        {{"--seed", "-1"}, "--seed needs a whole number from 1 to 4294967295, not '-1'"},
        {{"--seed", "+5"}, "--seed needs a whole number from 1 to 4294967295, not '+5'"},
        {{"--seed", " 5"}, "--seed needs a whole number from 1 to 4294967295, not ' 5'"},
        {{"--seed", "5x"}, "--seed needs a whole number from 1 to 4294967295, not '5x'"},
        {{"--seed", "99999999999999999999999"}, "--seed needs a whole number from 1 to 4294967295, not '99999999999999999999999'"},
        {{"--seed"}, "--seed needs a value"},
        {{"--state-hash"}, "--state-hash needs a value"},
        {{"--state-hash", ""}, "--state-hash needs a file name"},
        {{"--frames", "0"}, "--frames needs a whole number above 0, not '0'"},
        {{"--frames", "-3"}, "--frames needs a whole number above 0, not '-3'"},
        {{"--speed", "3"}, "unknown option '--speed' (--answers FILE, --frames N, --state-hash FILE, --seed N)"},
    };
    for (const Bad& b : bads) {
        tz::GameOptions o;
        std::string error;
        // The label reads the first word, so a bad row needs at least one.
        EXPECT_FALSE(parse(b.words, o, error)) << b.words.front();
        EXPECT_EQ(error, b.error);
    }
}

} // namespace
