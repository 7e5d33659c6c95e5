// The arena of a match: its model, the players' start places, the boxes that keep players and
// bullets inside, light and linear fog, and the stage script that sets them.
#pragma once
#include <cstdint>

#include "base/rcptr.h"
#include "game/GameModel.h"

class L3DAnimInstance;
class L3DRenderer;
class ScriptHost;
class ScriptObject;
class ScriptVM;

namespace tz {

class BgmPlayer;

// In 1/1024 units.
struct StageBox {
    int32_t minX, minY, minZ, maxX, maxY, maxZ;
};

// What the stage needs of the match that owns it.
struct StageContext {
    ScriptHost* host = nullptr;
    void* match = nullptr;  // owner A of the stage script
    const char16_t* seFolder = nullptr;
    L3DRenderer* renderer = nullptr;
    int pack = 0;
    BgmPlayer* bgm = nullptr;  // the stage music; none plays without it
    // Binds the common natives every game VM gets.
    void (*bindCommon)(ScriptObject& root) = nullptr;
};

struct Stage {
    void* engine = nullptr;
    const char16_t* folder = nullptr;  // interned, ending in '/'
    ScriptVM* stageVM = nullptr;
    BgmPlayer* bgm = nullptr;
    int32_t startPositions[2][3] = {};
    int32_t startRotations[2] = {};
    StageBox playerBox{};
    StageBox bulletBox{};
    GameModel model;
    noxl::rcptr<L3DAnimInstance> animation;  // the model's running "start"
    float lightPosition[3] = {};
    float lightColour[4] = {};
    float ambientColour[4] = {};
    bool fogEnabled = false;
    float fogStart = 0.0f, fogEnd = 0.0f;
    float fogColour[4] = {};

    void setDefaults();
    // Defaults, the model "main" of the folder, then the stage script "main" of the folder.
    void setup(const StageContext& context, const char16_t* stageFolder);
    // Once a frame: the stage script's work.
    void update();
    // Before the stage model is drawn.
    void applyFog(L3DRenderer& renderer) const;
    // One frame of the model's animation.
    void forwardAnimation();
    // The light position into the renderer's light vector, then the model with the stage's
    // light and ambient colours.
    void draw(L3DRenderer& renderer);
    void teardown();
};

// The stage natives (after the common ones): start places, boxes, light, fog and music.
void registerStageApi(ScriptObject& root);

} // namespace tz
