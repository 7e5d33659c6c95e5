// What every content tool of the form "TOOL IN OUT" shares: --help, the argument count, reading
// the input whole, and writing the output whole or not at all. Failures are printed as
// "TOOL: ..." on stderr.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace toolio {

// -1 when the tool goes on with argv[1] (in) and argv[2] (out); otherwise the exit status:
// 0 after --help or -h (usage on stdout), 1 for another argument count (usage on stderr).
int checkInOut(int argc, char** argv, const char* usage);

bool readWhole(const char* tool, const char* path, std::string& text);

// Written beside the target and renamed over it, so a failed run leaves no half file.
bool writeWhole(const char* tool, const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace toolio
