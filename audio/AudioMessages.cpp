#include "audio/AudioMessages.h"

#include <string>

#include "os/text/cp932.h"

namespace noxl::audiomsg {

#define AUDIO_MESSAGE(fn, text)                              \
    const char* fn() {                                       \
        static const std::string s = os::utf8ToCp932(text);  \
        return s.c_str();                                    \
    }

AUDIO_MESSAGE(CannotSize, "ファイル \"%s\" のサイズを取得できませんでした。")
AUDIO_MESSAGE(CannotRead, "ファイル \"%s\" を読み込めませんでした。")
AUDIO_MESSAGE(KeyLimit, "[LSeManager::Play] キーリストの最大数に達しました")
AUDIO_MESSAGE(BadSlot, "ファイル \"%s\" のスロット番号\"%s\"が範囲外です。")
AUDIO_MESSAGE(BadCount, "ファイル \"%s\" の数\"%s\"が範囲外です。")

} // namespace noxl::audiomsg
