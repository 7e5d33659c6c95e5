// The texts of the match's models and stage (platform log: UTF-16; L library: CP932).
#pragma once

namespace tz::msg {

// Platform log, with the reporting function as %s and the UTF-16 path as %ls.
inline constexpr char16_t kModelMissing[] = u"Error: [%s]  Object Data \"%ls\" isn't exist.";
// Message level: the object ("system", "stage", "guide") and its script's path without
// extension.
inline constexpr char16_t kScriptMissing[] = u"[%ls] Script \"%ls.cnut\" does not exist; the match runs without it.";

// Fatal: a sequence of script handles has handed out every token it has (never reused).
inline constexpr char16_t kHandlesSpent[] = u"Error: [%s] no script handle is left for this match";

// The guide's fonts (error level: fatal), with the reporting function as %s; a glyph's
// failure names its character.
inline constexpr char16_t kFontCreateFailed[] = u"Error: [%s] フォントを作成できませんでした";
inline constexpr char16_t kFontRenderFailed[] = u"Error: [%s] フォントをレンダリングできませんでした(%lc)";
// Text asked into an image that cannot take it (a file image): nothing is drawn.
inline constexpr char16_t kTextImageRefused[] = u"Warning: [%s] 文字を描けない画像です。";

// L library log, level 0 (not fatal), with the searched path.
const char* TextureMissing();

} // namespace tz::msg
