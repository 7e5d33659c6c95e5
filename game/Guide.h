// The guide: the match's 2D overlay script with its sprite manager. Its VM gets the sprite
// natives, the common natives and the guide natives, in that order, and runs with the match
// as owner A and the guide record as owner B.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "game/Sprite.h"
#include "os/d3dx/d3dx.h"

class ScriptObject;
class ScriptVM;

namespace tz {

class Engine;
class System;

struct Guide {
    Engine* engine = nullptr;
    SpriteManager* sprites = nullptr;
    ScriptVM* vm = nullptr;
};

// The 55 sprite natives that take sprite objects.
void registerSpriteApi(ScriptObject& root);
// The 16 guide natives.
void registerGuideApi(ScriptObject& root);

// The names as the registrations above bind them, in their order.
struct NativeNames {
    std::vector<std::u16string> names;
    template <class F>
    NativeNames& bindFunction(const char16_t* name, F) {
        names.emplace_back(name);
        return *this;
    }
};
std::vector<std::u16string> spriteApiNames();
std::vector<std::u16string> guideApiNames();

// A new guide record of the match: the manager over the System, the VM with its natives. The
// match keeps it (Engine::newGuide), so its natives find it as the match's own.
Guide* guideCreate(Engine& match, System* system, int pack);
// The VM, then the manager's renderers, fonts and images, then the record.
void guideDestroy(Guide* guide);

// The value's place within its range: 0.0 for an unbounded parameter; value - min is formed
// in 64 bits.
float parameterRate(int32_t value, int32_t min, float range);
// A world position carried through view x projection with the perspective division.
D3DXVECTOR3 screenPosition(const D3DXMATRIX& view, const D3DXMATRIX& projection, const D3DXVECTOR3& position);

} // namespace tz
