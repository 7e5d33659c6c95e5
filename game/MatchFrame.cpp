// The match's objects as its frame runs them: set-up of the effects, stage and guide, the
// steps of an update and of a draw, and their teardown.
#include "audio/LSeManager.h"
#include "game/AppMain.h"
#include "game/Guide.h"
#include "game/Match.h"
#include "game/ObjectScript.h"
#include "game/SeGroupNames.h"
#include "game/System.h"
#include "graphics3d/L3DEffectManager.h"
#include "graphics3d/L3DRenderer.h"
#include "platform/brkString.h"
#include "script/ScriptHost.h"
#include "script/ScriptObject.h"
#include "script/ScriptVM.h"

namespace tz {

namespace {

L3DRenderer* rendererOf(System* system) { return system ? system->renderer.get() : nullptr; }

std::string systemFile(const char16_t* sysFolder, const char16_t* name) {
    char16_t path[BRENK_PATH_SHORT] = {};
    brkPathJoin(sysFolder, path, name, nullptr);
    return packName(path);
}

} // namespace

void Engine::setupEffects(const EngineSettings& settings) {
    L3DRenderer* renderer = rendererOf(system_);
    if (!renderer || !renderer->effectManager) return;
    L3DEffectManager& effects = *renderer->effectManager;
    effects._LoadProp(appPack(), systemFile(sysFolder_, u"effect/effdef").c_str());
    L3D_EFFECT_DATA* data =
        effects.LoadData(renderer->systemName, appPack(), systemFile(sysFolder_, u"effect/effdata").c_str());
    if (!data) return;
    char16_t names[kSeNamesObject];
    seGroupNames(names, kSeNamesObject, seFolder_, settings.stageFolder.c_str(), nullptr, false);
    LSeManager::_GROUPLIST groups;
    loadSeGroups(renderer, names, groups);
    // The effect data keeps references of its own.
    effects.SetSeGroups(data, groups);
    if (renderer->seManager) renderer->seManager->UnloadGroups(groups);
}

void Engine::setupStage(const EngineSettings& settings) {
    StageContext context;
    context.host = scriptHost();
    context.match = this;
    context.seFolder = seFolder_;
    context.renderer = rendererOf(system_);
    context.pack = appPack();
    context.bgm = system_ ? system_->bgm : nullptr;
    context.bindCommon = registerCommonApi;
    stage_.setup(context, scriptHost()->internFolder(settings.stageFolder.c_str()));
}

// The overlay script with its sprite manager; the match keeps the record before the script
// runs, so a failing script leaves nothing behind.
void Engine::setupGuide() {
    guideDestroy(guide_);
    guide_ = guideCreate(*this, system_, appPack());
    runObjectScript(*guide_->vm, u"guide", sysFolder_, u"guide", this, guide_);
}

ScriptVM* Engine::guideVM() const { return guide_ ? guide_->vm : nullptr; }

void Engine::teardownObjects() {
    guideDestroy(guide_);
    guide_ = nullptr;
    stage_.teardown();
}

void Engine::systemWork() {
    if (systemVM_) systemVM_->work();
}

void Engine::stageWork() { stage_.update(); }

void Engine::stageForwardAnim() { stage_.forwardAnimation(); }

// No match objects yet: no players, no bullets, no cameras.
bool Engine::hasPlayer(int) { return false; }
void Engine::playerFirstHalf(int) {}
void Engine::clampToPlayerBox() {}
void Engine::pushPlayersApart() {}
void Engine::playerSecondHalf(int) {}
void Engine::attacks() {}
void Engine::bullets() {}
void Engine::cameraUpdate(int) {}
void Engine::viewOf(int) {}
void Engine::drawPlayer(int) {}
void Engine::drawBullets() {}

void Engine::guideWork() {
    if (guide_ && guide_->vm) guide_->vm->work();
}

void Engine::beginScene() {
    if (system_ && system_->device.device) system_->device.device->beginScene();
}

void Engine::endScene() {
    if (system_ && system_->device.device) system_->device.device->endScene();
}

void Engine::stageFog() {
    if (L3DRenderer* r = rendererOf(system_)) stage_.applyFog(*r);
}

void Engine::drawStage() {
    if (L3DRenderer* r = rendererOf(system_)) stage_.draw(*r);
}

void Engine::fogOff() {
    if (L3DRenderer* r = rendererOf(system_)) r->fogOn = false;
}

void Engine::drawEffects() {
    L3DRenderer* r = rendererOf(system_);
    if (r && r->effectManager) r->effectManager->Draw();
}

void Engine::flushZsd() {
    if (L3DRenderer* r = rendererOf(system_)) r->FlushZsd();
}

void Engine::drawGuide() {
    if (guide_ && guide_->sprites) guide_->sprites->draw();
}

} // namespace tz
