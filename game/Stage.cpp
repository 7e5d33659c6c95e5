/*
 * Keeps a match's arena and lets the stage script set it. Stage::setup clears what an earlier
 * stage left, puts defaults in place, loads the model, then runs the script, whose natives find
 * their stage through the VM's owner and overwrite those defaults. The light and fog natives only
 * store values, which reach the renderer when applyFog and draw are called. teardown gives up the
 * model and the VM and clears the pointers borrowed from the match.
 */
#include "game/Stage.h"

#include <cstring>

#include "game/BgmPlayer.h"
#include "game/Fixed.h"
#include "game/Match.h"
#include "game/ObjectScript.h"
#include "game/SeGroupNames.h"
#include "graphics3d/L3DInstance.h"
#include "graphics3d/L3DObjectData.h"
#include "graphics3d/L3DRenderer.h"
#include "platform/brkString.h"
#include "script/ScriptObject.h"
#include "script/ScriptVM.h"
#include "script/ScriptVec3.h"

namespace tz {

namespace {

// 5120 / 1024 = 5, so the box reaches 5 units from the origin both ways along each axis.
constexpr StageBox kDefaultBox{-5120, -5120, -5120, 5120, 5120, 5120};

// Owner B is the match's own stage, or the VM gets none.
Stage* stageOf(HSQUIRRELVM vm) {
    // Any step may fail: no match, no owner, or an owner B that isn't the match's stage. The
    // natives then do nothing.
    Engine* match = matchOf(vm);
    const ScriptOwner* owner = match ? ScriptVM::ownerOf(vm) : nullptr;
    return owner ? match->stageOwning(owner->ownerB) : nullptr;
}

// Players 0 and 1 only: another index writes nothing.
bool validPlayer(int32_t player) { return player == 0 || player == 1; }

void setPlayerStartPos(HSQUIRRELVM vm, int32_t player, float x, float y, float z) {
    Stage* s = stageOf(vm);
    if (s && validPlayer(player)) toFixed(x, y, z, s->startPositions[player]);
}

void setPlayerStartRot(HSQUIRRELVM vm, int32_t player, float degrees) {
    Stage* s = stageOf(vm);
    if (s && validPlayer(player)) s->startRotations[player] = angleFromDegrees(degrees);
}

// A Vec3 that is not one is reported by the reader and changes nothing.
void setBox(StageBox& box, const ScriptObject& min, const ScriptObject& max) {
    // max is read only if min was a Vec3, so a call with two bad arguments is reported once. Both
    // are checked before box is written, so a bad max can't leave it half changed.
    const ScriptVec3* lo = scriptGetVec3(min);
    const ScriptVec3* hi = lo ? scriptGetVec3(max) : nullptr;
    if (!hi) return;
    int32_t a[3], b[3];
    toFixed(lo->x, lo->y, lo->z, a);
    toFixed(hi->x, hi->y, hi->z, b);
    box = {a[0], a[1], a[2], b[0], b[1], b[2]};
}

void setCollMove(HSQUIRRELVM vm, ScriptObject min, ScriptObject max) {
    if (Stage* s = stageOf(vm)) setBox(s->playerBox, min, max);
}

void setCollBullet(HSQUIRRELVM vm, ScriptObject min, ScriptObject max) {
    if (Stage* s = stageOf(vm)) setBox(s->bulletBox, min, max);
}

void setLightPos(HSQUIRRELVM vm, float x, float y, float z) {
    if (Stage* s = stageOf(vm)) {
        s->lightPosition[0] = x;
        s->lightPosition[1] = y;
        s->lightPosition[2] = z;
    }
}

void setColour(float* out, float r, float g, float b, float a) {
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

// The light colour's fourth component is 0.0, unlike the default and the ambient colour.
void setLightColor(HSQUIRRELVM vm, float r, float g, float b) {
    if (Stage* s = stageOf(vm)) setColour(s->lightColour, r, g, b, 0.0f);
}

void setLightAmbient(HSQUIRRELVM vm, float r, float g, float b) {
    if (Stage* s = stageOf(vm)) setColour(s->ambientColour, r, g, b, 1.0f);
}

void setFogLinear(HSQUIRRELVM vm, float start, float end) {
    if (Stage* s = stageOf(vm)) {
        s->fogStart = start;
        s->fogEnd = end;
        // Of the natives, this one alone turns fog on; setFogColor just stores a colour, and
        // setFogDisable leaves range and colour as they are.
        s->fogEnabled = true;
    }
}

void setFogDisable(HSQUIRRELVM vm) {
    if (Stage* s = stageOf(vm)) s->fogEnabled = false;
}

void setFogColor(HSQUIRRELVM vm, float r, float g, float b) {
    if (Stage* s = stageOf(vm)) setColour(s->fogColour, r, g, b, 1.0f);
}

// Music files are looked up in the stage's folder.
void bgmPlay(HSQUIRRELVM vm, const char16_t* intro, const char16_t* main, bool repeat) {
    Stage* s = stageOf(vm);
    if (s && s->bgm) s->bgm->play(intro, main, s->folder, repeat);
}

void bgmStop(HSQUIRRELVM vm) {
    Stage* s = stageOf(vm);
    if (s && s->bgm) s->bgm->stop();
}

} // namespace

void Stage::setDefaults() {
    // One row for each player, in 1/1024 units: both stand on the z axis one unit from the origin,
    // so two units apart.
    static constexpr int32_t kStart[2][3] = {{0, 0, 1024}, {0, 0, -1024}};
    std::memcpy(startPositions, kStart, sizeof startPositions);
    startRotations[0] = 3217;  // pi x 1024: player 0 faces player 1
    startRotations[1] = 0;
    playerBox = kDefaultBox;
    bulletBox = kDefaultBox;
    const float light[3] = {0.0f, 1.0f, 1.0f};
    std::memcpy(lightPosition, light, sizeof lightPosition);
    setColour(lightColour, 0.6f, 0.6f, 0.6f, 1.0f);
    setColour(ambientColour, 0.4f, 0.4f, 0.4f, 1.0f);
    fogEnabled = false;
    fogStart = 0.0f;
    fogEnd = 0.0f;
    setColour(fogColour, 0.4f, 0.4f, 0.4f, 1.0f);
}

void Stage::setup(const StageContext& context, const char16_t* stageFolder) {
    if (stageVM) stageVM->destroy();
    stageVM = nullptr;
    // The animation was made by the model's instance, so it is let go before the model.
    animation.Release();
    model.release();
    engine = context.match;
    folder = stageFolder;
    bgm = context.bgm;
    // Folder, music and defaults must be in place before the script runs below: its natives read
    // the first two, and defaults set later would wipe out what the script chose.
    setDefaults();

    // Without a renderer no model is loaded, but the script still runs and can set start places
    // and boxes.
    if (context.renderer) {
        char16_t path[BRENK_PATH_SHORT] = {};
        brkPathJoin(folder, path, u"main", nullptr);
        // The system's groups and the stage's own, so the model's sound events find them.
        char16_t groups[kSeNamesStage];
        seGroupNames(groups, kSeNamesStage, context.seFolder, folder, nullptr, true);
        Dy3dObject::load(path, model, *context.renderer, context.pack, groups);
    }
    if (model.instance) {
        animation = model.instance->CreateAnim();
        model.instance->SetAnim(animation, 1);
    }

    stageVM = new ScriptVM(context.host);
    ScriptObject root = stageVM->getRootTable();
    if (context.bindCommon) context.bindCommon(root);
    registerStageApi(root);
    // The last two arguments are the script's owners A and B; stageOf finds this stage again by B.
    runObjectScript(*stageVM, u"stage", folder, u"main", context.match, this);
}

void Stage::update() {
    if (stageVM) stageVM->work();
}

void Stage::applyFog(L3DRenderer& renderer) const {
    // Read only after l3dLinearFog returned true. With fog off the renderer keeps its old scale,
    // offset and colour, and fogOn alone tells that they don't apply.
    float scale, offset;
    renderer.fogOn = l3dLinearFog(fogEnabled, fogStart, fogEnd, scale, offset);
    if (!renderer.fogOn) return;
    renderer.fogScale = scale;
    renderer.fogOffset = offset;
    renderer.SetFog(fogColour[0], fogColour[1], fogColour[2]);
}

void Stage::forwardAnimation() {
    if (model.instance) model.instance->ForwardAnimFrame();
}

void Stage::draw(L3DRenderer& renderer) {
    // Copied as stored, without normalising, and done even when there is no model to draw.
    std::memcpy(renderer.lightDirection, lightPosition, sizeof lightPosition);
    if (model.instance) renderer.DrawObjectInstance(lightColour, ambientColour, *model.instance);
}

void Stage::teardown() {
    // A null engine ends the call at once, so a second teardown does nothing: the last line below
    // clears it.
    if (!engine) return;
    animation.Release();
    model.release();
    if (stageVM) stageVM->destroy();
    stageVM = nullptr;
    folder = nullptr;
    bgm = nullptr;
    engine = nullptr;
}

void registerStageApi(ScriptObject& root) {
    root.bindFunction(u"stageSetPlayerStartPos", setPlayerStartPos)
        .bindFunction(u"stageSetPlayerStartRot", setPlayerStartRot)
        .bindFunction(u"stageSetCollMove", setCollMove)
        .bindFunction(u"stageSetCollBullet", setCollBullet)
        .bindFunction(u"stageSetLightPos", setLightPos)
        .bindFunction(u"stageSetLightColor", setLightColor)
        .bindFunction(u"stageSetLightAmbient", setLightAmbient)
        .bindFunction(u"stageSetFogLinear", setFogLinear)
        .bindFunction(u"stageSetFogDisable", setFogDisable)
        .bindFunction(u"stageSetFogColor", setFogColor)
        .bindFunction(u"bgmPlay", bgmPlay)
        .bindFunction(u"bgmStop", bgmStop);
}

} // namespace tz
