// Reads calls of the math module ("NAME X [Y]" in hexadecimal bits, one a line) from the
// file named on the command line and writes each with its result to standard output. Built
// with the module at -O0, so a test can compare its bits with those of the optimised build.
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/os_fpmath/fpmath_calls.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fpmath_bits CALLS\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "fpmath_bits: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        fpmathtest::Call call;
        if (!fpmathtest::parseArguments(line, call)) {
            std::fprintf(stderr, "fpmath_bits: line %d is not a call: %s\n", number, line.c_str());
            return 1;
        }
        std::printf("%s\n", fpmathtest::formatResult(call, fpmathtest::resultBits(call)).c_str());
    }
    return 0;
}
