// The game's message texts. Platform-log texts are UTF-16 with the platform formatter's
// conversions ("%s" CP932, "%ls" UTF-16); L-library texts are CP932 format strings.
#pragma once

namespace tz::msg {

// Platform log (UTF-16), each with the reporting function as its %s.
inline constexpr char16_t kPackMountFailed[] = u"Error: [%s] リソースファイルを開けませんでした。";
inline constexpr char16_t kOutOfMemory[] = u"Warning: [%s] メモリが不足しています。";
// Any other exception: the reporting function and the exception's own text.
inline constexpr char16_t kException[] = u"Warning: [%s] 例外が発生しました。(%ls)";
inline constexpr char16_t kNoDirect3D[] = u"Error: [%s] Direct3D9がインストールされていません。";
inline constexpr char16_t kNoAdapter[] = u"Error: [%s] 有効なグラフィックチップが見つかりません。";
inline constexpr char16_t kNoDirectInput[] = u"Error: [%s] DirectInput8がインストールされていません。";
inline constexpr char16_t kNoConfigWindow[] = u"Error: [%s] 設定ウィンドウを表示できませんでした。";
inline constexpr char16_t kMainWindowFailed[] = u"Error: [%s] メインウインドウが作成できませんでした。";
inline constexpr char16_t kAdapterNotFound[] = u"Error: [%s] 内部エラー(MSW->KX 3D変換 0)";
inline constexpr char16_t kBadColorKind[] = u"Error: [%s] 内部エラー(MSW->KX 3D変換 1)";
inline constexpr char16_t kInputEngineFailed[] = u"Error: [%s] 内部エラー(can't create input engine)";

// Script reports of the configuration natives (the leading tag, then the details).
inline constexpr char16_t kBadLayout[] = u"[%ls] Script Error: %ls: input type %d is out of range (0-3)";
inline constexpr char16_t kNoScriptData[] = u"[%ls] Script Error: %ls: called outside the configuration script's own VM";
inline constexpr char16_t kTooManyButtons[] = u"[%ls] Script Error: confAddInputButton: input type %d has 16 buttons already";

// L library (CP932 after conversion); a file that cannot be opened is the library's own
// noxl::msg::CannotOpen.
const char* OpenAlways();   // create-always open is not supported
const char* OpenNew();      // create-new open is not supported

} // namespace tz::msg
