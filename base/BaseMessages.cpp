/*
 * Supplies the pack and file error texts as printf-style formats, so the %s and %d in each literal
 * must stay in step with the arguments passed along with it.
 */
#include "base/BaseMessages.h"

namespace noxl::msg {

NOXL_CP932_MESSAGE(PackBroken, "[lfmRegistPack] パックファイル\"%s\"が異常です")
NOXL_CP932_MESSAGE(OverrideTwice, "[lfmRegistOverride] すでにoverrideされている")
NOXL_CP932_MESSAGE(BadPackName, "[lfmGetPackFileName] パック番号が異常(%d)")
NOXL_CP932_MESSAGE(BadPackExist, "[lfmIsPackDataExist] パック番号が異常(%d)")
NOXL_CP932_MESSAGE(BadPackOpen, "[lfmOpenPackData] パック番号が異常(%d)")
NOXL_CP932_MESSAGE(EntryMissing, "[lfmOpenPackData] 指定パック\"%s\"にファイル\"%s\"は存在しません")
NOXL_CP932_MESSAGE(CannotOpen, "ファイル \"%s\" を開けませんでした。")
NOXL_CP932_MESSAGE(CannotTell, "ファイル \"%s\" の位置を取得できませんでした。")
NOXL_CP932_MESSAGE(CannotRead, "ファイル \"%s\" を読み込めませんでした。")

} // namespace noxl::msg
