// The module against arbitrary precision: python3 with mpmath measures the error of every
// call of the input table in units in the last place of the exact value.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/os_fpmath/fpmath_calls.h"
#include "tests/support/temp_dir.h"

namespace {

using fpmathtest::Call;

struct Measure {
    int count = 0;
    // Stays negative until a report line sets it, so a default entry fails the lower bound checked
    // at the end of the test.
    double maxUlps = -1;
    std::string worstInputs;
};

TEST(FpmathOracle, EveryCallIsWithinOneUlpOfTheExactResult) {
    testsupport::TempDir dir;
    const std::string results = dir.file("results.txt");
    const std::vector<Call> calls = fpmathtest::oracleInputs();
    std::map<std::string, int> written;
    {
        // The enclosing block closes the stream, so that the whole file is on disk before the
        // script opens it.
        std::ofstream out(results);
        for (const Call& c : calls) {
            out << fpmathtest::formatResult(c, fpmathtest::resultBits(c)) << '\n';
            ++written[fpmathtest::functionName(c)];
        }
    }
    const std::string report = dir.file("report.txt");
    const std::string command = "python3 \"" FPMATH_ORACLE "\" \"" + results + "\" > \"" + report + "\"";
    // A failed run ends the test here, before an empty or partial report is read.
    ASSERT_EQ(std::system(command.c_str()), 0)
        << "the oracle did not run: python3 with mpmath is needed (scripts/deps.sh installs python3-mpmath)";

    std::map<std::string, Measure> measures;
    std::ifstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind, name;
        fields >> kind >> name;
        if (kind == "max") {
            Measure& m = measures[name];
            fields >> m.count >> m.maxUlps;
            // Takes the rest of the line with its leading space, which is why the messages end in
            // "at" without one.
            std::getline(fields, m.worstInputs);
            std::printf("%-7s %5d calls, largest error %.4f ulp at%s\n", name.c_str(), m.count, m.maxUlps,
                        m.worstInputs.c_str());
        } else {
            // A line of any kind other than max is treated as a call beyond the limit and printed
            // whole.
            ADD_FAILURE() << "more than 1 ulp off: " << line;
        }
    }
    // Seven functions in two forms. This has to come before the loop, whose measures[name] would
    // insert a missing name.
    ASSERT_EQ(measures.size(), 14u) << "every function in both forms";
    for (const auto& [name, count] : written) {
        const Measure& m = measures[name];
        // Equal counts show that the script measured every call written for this function.
        EXPECT_EQ(m.count, count) << name;
        EXPECT_GE(m.maxUlps, 0.0) << name;
        EXPECT_LE(m.maxUlps, 1.0) << name << " at" << m.worstInputs;
    }
}

} // namespace
