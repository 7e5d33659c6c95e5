#include "base/BaseMessages.h"

#include <string>

#include "os/text/cp932.h"

namespace noxl::msg {

// Each text is converted from its source form once, on first use.
#define NOXL_MESSAGE(fn, text)                                        \
    const char* fn() {                                                \
        static const std::string s = os::utf8ToCp932(text);           \
        return s.c_str();                                             \
    }

NOXL_MESSAGE(PackBroken, "[lfmRegistPack] パックファイル\"%s\"が異常です")
NOXL_MESSAGE(OverrideTwice, "[lfmRegistOverride] すでにoverrideされている")
NOXL_MESSAGE(BadPackName, "[lfmGetPackFileName] パック番号が異常(%d)")
NOXL_MESSAGE(BadPackExist, "[lfmIsPackDataExist] パック番号が異常(%d)")
NOXL_MESSAGE(BadPackOpen, "[lfmOpenPackData] パック番号が異常(%d)")
NOXL_MESSAGE(EntryMissing, "[lfmOpenPackData] 指定パック\"%s\"にファイル\"%s\"は存在しません")
NOXL_MESSAGE(CannotOpen, "ファイル \"%s\" を開けませんでした。")
NOXL_MESSAGE(CannotTell, "ファイル \"%s\" の位置を取得できませんでした。")
NOXL_MESSAGE(CannotRead, "ファイル \"%s\" を読み込めませんでした。")
NOXL_MESSAGE(BadOffsetPointer, "ファイル \"%s\" を読み込めませんでした。")

#undef NOXL_MESSAGE

} // namespace noxl::msg
