#include "game/GameOptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tz {

bool parseGameOptions(int argc, char** argv, GameOptions& out, std::string& error) {
    out = GameOptions{};
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                error = std::string(name) + " needs a value";
                return nullptr;
            }
            return argv[++i];
        };
        if (std::strcmp(a, "--answers") == 0) {
            const char* v = value(a);
            if (!v) return false;
            out.answers = v;
        } else if (std::strcmp(a, "--frames") == 0) {
            const char* v = value(a);
            if (!v) return false;
            char* end = nullptr;
            errno = 0;
            unsigned long long n = std::strtoull(v, &end, 10);
            if (!*v || *end || errno || v[0] == '-' || n == 0) {
                error = std::string("--frames needs a whole number above 0, not '") + v + "'";
                return false;
            }
            out.frames = n;
        } else {
            error = std::string("unknown option '") + a + "' (--answers FILE, --frames N)";
            return false;
        }
    }
    return true;
}

} // namespace tz
