// The texts of the match's models and stage (platform log: UTF-16; L library: CP932).
#pragma once

namespace tz::msg {

// Platform log, with the reporting function as %s and the UTF-16 path as %ls.
inline constexpr char16_t kModelMissing[] = u"Error: [%s]  Object Data \"%ls\" isn't exist.";
// Message level: the object ("system", "stage", "guide") and its script's path without
// extension.
inline constexpr char16_t kScriptMissing[] = u"[%ls] Script \"%ls.cnut\" does not exist; the match runs without it.";

// L library log, level 0 (not fatal), with the searched path.
const char* TextureMissing();

} // namespace tz::msg
