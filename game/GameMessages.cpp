/*
 * Defines the fatal-error texts for the open modes LFmBrenk::OpenData refuses.
 */
#include "game/GameMessages.h"

#include "base/BaseMessages.h"

namespace tz::msg {

NOXL_CP932_MESSAGE(OpenAlways, "[LFmBrenk::OpenData] 未サポート(ALWAYS)")
NOXL_CP932_MESSAGE(OpenNew, "[LFmBrenk::OpenData] 未サポート(NEW)")

} // namespace tz::msg
