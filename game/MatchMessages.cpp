/*
 * Defines the texture-missing log text through the library's CP932 message macro.
 */
#include "game/MatchMessages.h"

#include "base/BaseMessages.h"

namespace tz::msg {

NOXL_CP932_MESSAGE(TextureMissing, "テクスチャファイルが見つからない(%s)")

} // namespace tz::msg
