// The match's objects as its frame runs them: set-up of the effects, stage, players with their
// controllers and brains, cameras and guide, the steps of an update and of a draw, and their
// teardown.
#include <memory>

#include "audio/LSeManager.h"
#include "game/AppMain.h"
#include "game/Camera.h"
#include "game/Collision.h"
#include "game/Controller.h"
#include "game/Guide.h"
#include "game/Match.h"
#include "game/ObjectScript.h"
#include "game/Player.h"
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

// Players 0 and then 1 while their folders are given, each with its controller: input over
// its port, a brain, or none. The match holds a player before its reset runs the player's
// script, so the script's natives find it.
void Engine::setupPlayers(const EngineSettings& settings) {
    for (int i = 0; i < 2 && !settings.playerFolder[i].empty(); ++i) {
        std::unique_ptr<Controller> controller;
        if (settings.port[i])
            controller = std::make_unique<ControllerInput>(settings.port[i]);
        else if (!settings.brainFolder[i].empty())
            controller = std::make_unique<ControllerBrain>(this, scriptHost()->internFolder(settings.brainFolder[i].c_str()),
                                                           settings.brainLevel[i], i);
        else
            controller = std::make_unique<ControllerNone>();
        players_[i] = new Player;
        players_[i]->init(this, stage_.startRotations[i], i, settings.playerFolder[i].c_str(), std::move(controller),
                          stage_.startPositions[i]);
    }
    // Brains start once both players exist, so a brain sees the other player from its first run.
    for (Player* p : players_)
        if (p && p->controller() && p->controller()->getKind() == Controller::kBrain)
            static_cast<ControllerBrain*>(p->controller())->setup(registerBrainApi);
}

void Engine::setupCameras(const EngineSettings& settings) {
    for (int j = 0; j < 2; ++j) {
        if (!players_[j]) continue;
        if (settings.shown[j]) {
            auto* camera = new CameraPlayer(this, j);
            cameras_[j] = camera;
            camera->setup();
        } else {
            cameras_[j] = new CameraNone(this, j);
        }
    }
}

// The overlay script with its sprite manager; the match keeps the record before the script
// runs, so a failing script leaves nothing behind.
void Engine::setupGuide() {
    Guide* guide = newGuide(system_, appPack());
    runObjectScript(*guide->vm, u"guide", sysFolder_, u"guide", this, guide);
}

Guide* Engine::newGuide(System* system, int pack) {
    destroyGuide();
    guide_ = guideCreate(*this, system, pack);
    return guide_;
}

void Engine::destroyGuide() {
    guideDestroy(guide_);
    guide_ = nullptr;
}

ScriptVM* Engine::guideVM() const { return guide_ ? guide_->vm : nullptr; }

// After the system script: the guide, the cameras, the players (each with its controller),
// the stage, the bullets.
void Engine::teardownObjects() {
    destroyGuide();
    for (Camera*& c : cameras_) {
        delete c;
        c = nullptr;
    }
    for (Player*& p : players_) {
        delete p;
        p = nullptr;
    }
    stage_.teardown();
    bullets_.shutdown();
}

void Engine::systemWork() {
    if (systemVM_) systemVM_->work();
}

void Engine::stageWork() { stage_.update(); }

void Engine::stageForwardAnim() { stage_.forwardAnimation(); }

bool Engine::hasPlayer(int player) { return this->player(player) != nullptr; }

void Engine::playerFirstHalf(int player) { players_[player]->preUpdate(); }

// Over the occupied slots, stopping at the first empty one.
void Engine::clampToPlayerBox() {
    for (Player* p : players_) {
        if (!p) break;
        tz::clampToPlayerBox(p->body, p->move, stage_.playerBox);
    }
}

void Engine::pushPlayersApart() {
    Player* a = players_[0];
    Player* b = players_[1];
    if (!a || !b || !bodiesOverlapVertically(a->position, a->move, a->body, b->position, b->move, b->body)) return;
    pushApart(a->position, a->move, a->body.radius, b->position, b->move, b->body.radius);
}

void Engine::playerSecondHalf(int player) { players_[player]->postUpdate(); }

// Attacker 0, then attacker 1, each against the other while its attack spheres are there.
void Engine::attacks() {
    for (int a = 0; a < 2; ++a) {
        Player* attacker = players_[a];
        if (!attacker) break;
        Player* victim = players_[1 - a];
        if (victim && attacker->currentAttack && attacker->attackSpheres.radius != 0) playerAttack(*victim, *attacker);
    }
}

void Engine::bullets() {
    bullets_.update();
    bullets_.collide();
}

void Engine::cameraUpdate(int camera) {
    if (Camera* c = this->camera(camera)) c->update();
}

void Engine::viewOf(int player) {
    L3DRenderer* r = rendererOf(system_);
    Camera* c = camera(player);
    if (r && c) r->SetViewProjection(c->view, c->projection);
}

void Engine::drawPlayer(int player) {
    players_[player]->draw(stage_.lightPosition, stage_.lightColour, stage_.ambientColour);
}

void Engine::drawBullets() { bullets_.draw(stage_.lightPosition, stage_.lightColour, stage_.ambientColour); }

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
