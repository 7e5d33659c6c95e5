#include "game/GameMessages.h"

#include <string>

#include "os/text/cp932.h"

namespace tz::msg {

// Each text is converted from its source form once, on first use.
#define TZ_MESSAGE(fn, text)                                \
    const char* fn() {                                      \
        static const std::string s = os::utf8ToCp932(text); \
        return s.c_str();                                   \
    }

TZ_MESSAGE(OpenAlways, "[LFmBrenk::OpenData] 未サポート(ALWAYS)")
TZ_MESSAGE(OpenNew, "[LFmBrenk::OpenData] 未サポート(NEW)")
TZ_MESSAGE(CannotOpen, "ファイル \"%s\" を開けませんでした。")

#undef TZ_MESSAGE

} // namespace tz::msg
