// The options for tests and for checking a build: --answers FILE, --frames N,
// --state-hash FILE, --seed N.
#pragma once
#include <cstdint>
#include <string>

namespace tz {

struct GameOptions {
    std::string answers;  // empty: the dialogs are shown
    uint64_t frames = 0;  // 0: no limit
    std::string stateHash;  // empty: no hash file
    uint32_t seed = 0;      // 0: the clock seeds the match
};

// False with a message on an unknown option, a missing value or a bad number.
bool parseGameOptions(int argc, char** argv, GameOptions& out, std::string& error);

} // namespace tz
