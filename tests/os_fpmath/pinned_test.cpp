// The exact output bits of the module: pinned for a table of calls, so that any machine, any
// compiler and any optimisation level that builds the module must give these bits; and the
// module built at -O0 gives the optimised build's bits for every call of the oracle's table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/os_fpmath/fpmath_calls.h"
#include "tests/support/temp_dir.h"

namespace {

// "NAME X [Y] RESULT", the bits in hexadecimal.
const char* const kPinned[] = {
#include "tests/os_fpmath/pinned_bits.inc"
};

TEST(FpmathBits, PinnedResults) {
    for (const char* row : kPinned) {
        const std::string line = row;
        fpmathtest::Call call;
        const size_t last = line.rfind(' ');
        ASSERT_TRUE(fpmathtest::parseArguments(line.substr(0, last), call)) << line;
        EXPECT_EQ(fpmathtest::formatResult(call, fpmathtest::resultBits(call)), line);
    }
}

TEST(FpmathBits, TheModuleBuiltAtO0GivesTheSameBits) {
    testsupport::TempDir dir;
    const std::vector<fpmathtest::Call> calls = fpmathtest::oracleInputs();
    {
        std::ofstream out(dir.file("calls.txt"));
        for (const fpmathtest::Call& c : calls) out << fpmathtest::formatArguments(c) << '\n';
    }
    const std::string command =
        std::string("\"") + FPMATH_BITS_O0 + "\" \"" + dir.file("calls.txt") + "\" > \"" + dir.file("o0.txt") + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(dir.file("o0.txt"));
    std::string line;
    size_t i = 0, differing = 0;
    for (; std::getline(in, line) && i < calls.size(); ++i) {
        const std::string ours = fpmathtest::formatResult(calls[i], fpmathtest::resultBits(calls[i]));
        if (line != ours && ++differing <= 20) ADD_FAILURE() << "-O0: " << line << "\nhere: " << ours;
    }
    EXPECT_EQ(i, calls.size());
    EXPECT_EQ(differing, 0u);
}

} // namespace
