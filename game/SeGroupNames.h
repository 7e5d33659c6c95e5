// The names of the sound-effect groups an object of the match loads, and loading them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "audio/LSeManager.h"

class L3DRenderer;

namespace tz {

inline constexpr size_t kSeNamesObject = 256;  // units: a model's list
inline constexpr size_t kSeNamesStage = 384;   // units: the stage's list

// Writes into out (capacity units) the zero-terminated names, then an empty name:
// se + "systemCommon", se + "system" + L, with a player folder se + "player" + P + "Common"
// and se + "player" + P + L, with the stage switch se + "stage" + L (L, P the last component
// of the stage and player folder; a trailing '/' does not count). A name that does not fit is
// cut; the list is always terminated. Returns the units used, the final zero included.
size_t seGroupNames(char16_t* out, size_t capacity, const char16_t* seFolder, const char16_t* stageFolder,
                    const char16_t* playerFolder, bool stageGroups);

// Each name of the list (as Shift-JIS, at most 128 bytes) loaded into a group of the
// renderer's sound-effect manager, in order. Nothing is loaded without that manager.
void loadSeGroups(L3DRenderer* renderer, const char16_t* names, LSeManager::_GROUPLIST& list);

} // namespace tz
