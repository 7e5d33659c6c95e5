/*
 * Reads the command line from left to right into options that start at their defaults. Each known
 * option takes the argument after it as its value, and numbers are checked by wholeNumber. The
 * first mistake ends the reading with a text in error, while out keeps what was read before it. An
 * option given twice keeps the last value.
 */
#include "game/GameOptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>

namespace tz {

namespace {

// Decimal digits only (no sign, no blanks), from 1 to max.
bool wholeNumber(const char* text, uint64_t max, uint64_t& out) {
    // The digit check comes first because strtoull itself accepts blanks and signs: "-1" would
    // come back as 18446744073709551615.
    if (!*text || std::strspn(text, "0123456789") != std::strlen(text)) return false;
    // strtoull sets errno on overflow but does not clear it on success. With UINT64_MAX as the
    // limit, errno is the only sign of overflow.
    errno = 0;
    const unsigned long long n = std::strtoull(text, nullptr, 10);
    if (errno || n == 0 || n > max) return false;
    out = n;
    return true;
}

} // namespace

bool parseGameOptions(int argc, char** argv, GameOptions& out, std::string& error) {
    out = GameOptions{};
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                error = std::string(name) + " needs a value";
                return nullptr;
            }
            // Moves i onto the value, so the loop goes on after it. A following option is taken as
            // the value too: "--seed --frames" fails as a bad number.
            return argv[++i];
        };
        if (std::strcmp(a, "--answers") == 0) {
            const char* v = value(a);
            if (!v) return false;
            out.answers = v;
        } else if (std::strcmp(a, "--frames") == 0) {
            const char* v = value(a);
            if (!v) return false;
            if (!wholeNumber(v, UINT64_MAX, out.frames)) {
                error = std::string("--frames needs a whole number above 0, not '") + v + "'";
                return false;
            }
        } else if (std::strcmp(a, "--state-hash") == 0) {
            const char* v = value(a);
            if (!v) return false;
            if (!*v) {
                error = "--state-hash needs a file name";
                return false;
            }
            out.stateHash = v;
        } else if (std::strcmp(a, "--seed") == 0) {
            const char* v = value(a);
            if (!v) return false;
            // Read in 64 bits, so 4294967296 is refused and not wrapped to 0, which would mean no
            // seed.
            uint64_t n = 0;
            if (!wholeNumber(v, UINT32_MAX, n)) {
                error = std::string("--seed needs a whole number from 1 to 4294967295, not '") + v + "'";
                return false;
            }
            out.seed = static_cast<uint32_t>(n);
        } else {
            error = std::string("unknown option '") + a + "' (--answers FILE, --frames N, --state-hash FILE, --seed N)";
            return false;
        }
    }
    return true;
}

} // namespace tz
