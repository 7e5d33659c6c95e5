// Calls of the math module as data: which function, in which precision, with which
// arguments, written one to a line as hexadecimal bits (the oracle script and the -O0 build
// of the module read and write this form).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fpmathtest {

enum class Function { Sin, Cos, Tan, Asin, Acos, Atan, Atan2 };

struct Call {
    Function function;
    bool single;  // the float form; x and y then hold float values
    double x, y;  // y only for atan2
};

// "sin", "sinf", "atan2", ...
std::string functionName(const Call& call);

// The bits of os::fpmath's result (a float's 32 bits for the float forms).
uint64_t resultBits(const Call& call);

// "NAME X [Y]" and "NAME X [Y] RESULT", the bits in hexadecimal.
std::string formatArguments(const Call& call);
std::string formatResult(const Call& call, uint64_t result);
// Reads what formatArguments wrote; false for a malformed line.
bool parseArguments(const std::string& line, Call& call);

// The oracle's inputs: edge cases, inputs near multiples of pi/16 and table points, and
// spread and random inputs over each function's domain, for every function in both forms.
std::vector<Call> oracleInputs();

} // namespace fpmathtest
