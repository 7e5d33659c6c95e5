// The match: the Engine with the game's objects (the system script and the parameter tables,
// the stage, two players with their controllers, the bullets, two cameras, the guide), set up,
// updated and drawn in the fixed order of MatchOrder. Each update ends with the hash of the
// simulated state.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "game/BulletManager.h"
#include "game/Engine.h"
#include "game/HandleRegistry.h"
#include "game/MatchOrder.h"
#include "game/Stage.h"
#include "platform/brkInput.h"
#include "squirrel/squirrel.h"

class L3DRenderer;
class ScriptVM;
class ScriptObject;

namespace tz {

class Camera;
class ControllerBrain;
class Player;
class StateHash;
class System;
struct Guide;

struct EngineSettings {
    std::u16string sysFolder, seFolder, stageFolder;
    std::u16string playerFolder[2];
    BRENK_BUTTONS* const* port[2] = {};  // the System's slot of the player's button set, or null
    std::u16string brainFolder[2];
    int32_t brainLevel[2] = {};
    uint8_t shown[2] = {};
};

struct SystemParameter {
    int32_t value, min, max;
    float range;  // max - min; 0.0 is unbounded
    int32_t flag;
};

struct PlayerParameterDefinition {
    int32_t value, min, max, flag;
};

// Grows a table to n records (a negative n is 0; tables never shrink): new records zeroed.
template <class Record>
void growTable(Record*& table, int32_t& count, int32_t n);

class Engine : public ::Engine, private MatchSteps, private MatchDrawing {
public:
    Engine() = default;
    ~Engine() override;

    void setup(System* system, const EngineSettings& settings);
    // One simulation step. After the frame limit (0: none) it returns false, the frame loop's
    // orderly end.
    bool update() override;
    void draw() override;
    Engine* asMatch() override { return this; }

    System* system() const { return system_; }
    // The System's renderer, or null (a match without a System, in tests).
    L3DRenderer* renderer() const;
    // The tokens of every object the match's scripts hold (game/HandleRegistry.h).
    HandleRegistry& handles() { return handles_; }
    const char16_t* sysFolder() const { return sysFolder_; }
    const char16_t* seFolder() const { return seFolder_; }
    ScriptVM* systemVM() const { return systemVM_; }

    // Checked access: an index outside the table reads 0 (null) and writes nothing.
    SystemParameter* systemParameter(int32_t index);
    PlayerParameterDefinition* playerParameterDefine(int32_t index);
    int32_t systemParameterCount = 0;
    SystemParameter* systemParameters = nullptr;
    int32_t playerParameterDefineCount = 0;
    PlayerParameterDefinition* playerParameterDefines = nullptr;

    // The updates after which update returns false (the --frames option); 0 runs for ever.
    static void setFrameLimit(uint64_t frames);
    uint64_t updates() const { return updates_; }

    Stage& stage() { return stage_; }
    int viewCount() const { return viewCount_; }
    // The player shown in a view slot, kNoView for an empty slot or one that does not exist.
    int viewSlot(int32_t slot) const { return slot >= 0 && slot < 2 ? views_[slot] : kNoView; }
    Guide* guide() const { return guide_; }
    ScriptVM* guideVM() const;
    // The guide record (its sprite manager over the System, its VM with the sprite, common and
    // guide natives), replacing an older one; the set-up then runs its script. Scripts reach it
    // as owner B of its VM.
    Guide* newGuide(System* system, int pack);
    // The guide with everything in it: its VM, its sprite manager, the record.
    void destroyGuide();
    // Player and camera of index 0 or 1; null for a missing one and any other index.
    Player* player(int32_t index) const { return index == 0 || index == 1 ? players_[index] : nullptr; }
    Camera* camera(int32_t index) const { return index == 0 || index == 1 ? cameras_[index] : nullptr; }
    BulletManager& bulletManager() { return bullets_; }
    // The match's object that a VM's owner B names, or null when it names none of them (owner
    // words are untyped: they are compared, never cast).
    Player* playerOwning(const void* ownerB) const;
    ControllerBrain* brainOwning(const void* ownerB) const;
    Camera* cameraOwning(const void* ownerB) const;
    Guide* guideOwning(const void* ownerB) const;
    Stage* stageOwning(const void* ownerB);

    // The hash of the simulated state now; read after an update, before anything is drawn.
    // Taken only when asked (and for --state-hash): nothing in the match depends on it.
    uint64_t stateHash() const;
    // Everything the hash covers, in its fixed order.
    void hashState(StateHash& hash) const;
    // Each update writes "FRAME HASH" (decimal, then 16 hex digits) and a line end to out
    // (the --state-hash option); null writes nothing. The caller keeps the file open.
    static void setStateHashOutput(std::FILE* out);

private:
    void freeTables();
    void setupEffects(const EngineSettings& settings);
    void setupStage(const EngineSettings& settings);
    void setupPlayers(const EngineSettings& settings);
    void setupCameras(const EngineSettings& settings);
    void setupGuide();
    void teardownObjects();

    // The steps of a frame (their order is matchUpdate's and matchDraw's).
    void systemWork() override;
    void stageWork() override;
    void stageForwardAnim() override;
    bool hasPlayer(int player) override;
    void playerFirstHalf(int player) override;
    void clampToPlayerBox() override;
    void pushPlayersApart() override;
    void playerSecondHalf(int player) override;
    void attacks() override;
    void bullets() override;
    void cameraUpdate(int camera) override;
    void guideWork() override;
    void beginScene() override;
    void viewOf(int player) override;
    void drawPlayer(int player) override;
    void drawBullets() override;
    void stageFog() override;
    void drawStage() override;
    void fogOff() override;
    void drawEffects() override;
    void flushZsd() override;
    void drawGuide() override;
    void endScene() override;

    // First, so that it outlives every member whose objects hold tokens.
    HandleRegistry handles_;
    BulletManager bullets_;
    Player* players_[2] = {};
    Camera* cameras_[2] = {};
    Stage stage_;
    int viewCount_ = 0;
    int views_[2] = {kNoView, kNoView};
    Guide* guide_ = nullptr;
    System* system_ = nullptr;
    const char16_t* sysFolder_ = nullptr;
    const char16_t* seFolder_ = nullptr;
    ScriptVM* systemVM_ = nullptr;
    uint64_t updates_ = 0;
};

// The match a VM serves, from its owner A: null unless owner A is the very match (tz::Engine)
// that the VM's script host serves (a test's VM, the configuration script, a VM of another
// host). Every native of the match reaches it through this.
Engine* matchOf(HSQUIRRELVM vm);

// randomRange: an integer from min(a, b) to max(a, b), both included, from one draw r; the
// span |a - b| + 1 is formed in 64 bits.
int32_t randomRange(int32_t a, int32_t b, uint32_t r);
// The stored value after the clamping rule.
int32_t clampParameter(int32_t value, int32_t min, int32_t max, float range);
// value + delta: the sum in 64 bits, then the clamping rule; an unbounded record (range 0)
// keeps the sum's low 32 bits.
int32_t addToParameter(int32_t value, int32_t delta, int32_t min, int32_t max, float range);
// max - min as a float (formed in 64 bits), 0.0 when they are equal.
float parameterRange(int32_t min, int32_t max);

// The five common natives, then the six of the system script.
void registerCommonApi(ScriptObject& root);
void registerSystemApi(ScriptObject& root);

} // namespace tz
