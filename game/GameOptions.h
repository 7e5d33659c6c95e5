// The options for tests and for checking a build: --answers FILE, --frames N.
#pragma once
#include <cstdint>
#include <string>

namespace tz {

struct GameOptions {
    std::string answers;  // empty: the dialogs are shown
    uint64_t frames = 0;  // 0: no limit
};

// False with a message on an unknown option, a missing value or a bad number.
bool parseGameOptions(int argc, char** argv, GameOptions& out, std::string& error);

} // namespace tz
