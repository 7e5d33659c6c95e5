/*
 * Defines the message functions by macro, each from a name and its text; a caller must pass one
 * string per %s, in order.
 */
#include "audio/AudioMessages.h"

#include <string>

#include "base/BaseMessages.h"
#include "os/text/cp932.h"

namespace noxl::audiomsg {

NOXL_CP932_MESSAGE(CannotSize, "ファイル \"%s\" のサイズを取得できませんでした。")
NOXL_CP932_MESSAGE(CannotRead, "ファイル \"%s\" を読み込めませんでした。")
NOXL_CP932_MESSAGE(KeyLimit, "[LSeManager::Play] キーリストの最大数に達しました")
NOXL_CP932_MESSAGE(BadSlot, "ファイル \"%s\" のスロット番号\"%s\"が範囲外です。")
NOXL_CP932_MESSAGE(BadCount, "ファイル \"%s\" の数\"%s\"が範囲外です。")

} // namespace noxl::audiomsg
