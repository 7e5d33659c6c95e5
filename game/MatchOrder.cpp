/*
 * Fixes the sequences of one update and one draw as calls on abstract steps. Both players finish
 * their first half before either starts its second, so requested movement is clamped and pushed
 * apart before it is applied.
 */
#include "game/MatchOrder.h"

namespace tz {

void matchUpdate(MatchSteps& m) {
    m.systemWork();
    m.stageWork();
    m.stageForwardAnim();
    for (int p = 0; p < 2; ++p)
        if (m.hasPlayer(p)) m.playerFirstHalf(p);
    m.clampToPlayerBox();
    if (m.hasPlayer(0) && m.hasPlayer(1)) m.pushPlayersApart();
    // Pushing apart can move a player out of the box again.
    m.clampToPlayerBox();
    for (int p = 0; p < 2; ++p)
        if (m.hasPlayer(p)) m.playerSecondHalf(p);
    m.attacks();
    m.bullets();
    m.cameraUpdate(0);
    m.cameraUpdate(1);
    m.guideWork();
}

void matchDraw(MatchDrawing& d, int viewCount, const int views[2]) {
    d.beginScene();
    if (viewCount == 1 && views[0] != kNoView) {
        d.viewOf(views[0]);
        for (int p = 0; p < 2; ++p)
            if (d.hasPlayer(p)) d.drawPlayer(p);
        d.drawBullets();
        d.stageFog();
        d.drawStage();
        d.fogOff();
        d.drawEffects();
        d.flushZsd();
    }
    d.drawGuide();
    d.endScene();
}

int matchViews(const uint8_t shown[2], const bool playerExists[2], int views[2]) {
    views[0] = views[1] = kNoView;
    int next = 0;
    for (int p = 0; p < 2; ++p)
        if (shown[p] && playerExists[p]) views[next++] = p;
    // With only player 1 shown, views is {1, kNoView} and the count 1.
    return views[0] == kNoView ? 0 : (views[1] == kNoView ? 1 : 2);
}

} // namespace tz
