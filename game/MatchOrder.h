// The order in which the match runs its objects each frame and draws them. The match
// implements the steps; the order lives here, once, so both network peers and every test see
// the same sequence.
#pragma once
#include <cstdint>

namespace tz {

class MatchSteps {
public:
    virtual ~MatchSteps() = default;
    virtual void systemWork() = 0;
    // The stage script's work, then one frame of the stage model's animation.
    virtual void stageWork() = 0;
    virtual void stageForwardAnim() = 0;
    virtual bool hasPlayer(int player) = 0;
    // Controller, script, requested movement.
    virtual void playerFirstHalf(int player) = 0;
    virtual void clampToPlayerBox() = 0;
    // Only with both players whose vertical extents overlap.
    virtual void pushPlayersApart() = 0;
    // Movement applied, damage and attack spheres.
    virtual void playerSecondHalf(int player) = 0;
    virtual void attacks() = 0;
    virtual void bullets() = 0;
    virtual void cameraUpdate(int camera) = 0;
    virtual void guideWork() = 0;
};

class MatchDrawing {
public:
    virtual ~MatchDrawing() = default;
    virtual void beginScene() = 0;
    // The camera matrices of the player shown in view slot 0.
    virtual void viewOf(int player) = 0;
    virtual bool hasPlayer(int player) = 0;
    virtual void drawPlayer(int player) = 0;
    virtual void drawBullets() = 0;
    virtual void stageFog() = 0;
    virtual void drawStage() = 0;
    virtual void fogOff() = 0;
    virtual void drawEffects() = 0;
    virtual void flushZsd() = 0;
    virtual void drawGuide() = 0;
    virtual void endScene() = 0;
};

inline constexpr int kNoView = 2;

void matchUpdate(MatchSteps& m);
// One shown view draws the world from that player's camera; none or two draw only the guide.
void matchDraw(MatchDrawing& d, int viewCount, const int views[2]);

// View slots from the shown flags: slot 0 takes player 0 when shown, the next free slot
// player 1. A player that does not exist takes no slot, so the draw never reads a missing
// player's camera. Returns the view count: 0 when slot 0 is empty, else 1 or 2.
int matchViews(const uint8_t shown[2], const bool playerExists[2], int views[2]);

} // namespace tz
