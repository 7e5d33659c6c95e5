/*
 * Checks the fixed step order of a match's update and drawing without a real match: a recorder
 * implements both step interfaces and turns each call into a line of text. The tests pass it to
 * matchUpdate or matchDraw and compare the whole log, so a missing, extra or swapped step fails.
 * The log only grows, so every run gets a recorder of its own. The slot choice of matchViews is
 * checked apart, from plain arrays.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/MatchOrder.h"

namespace {

using Log = std::vector<std::string>;

// Records every step with its index, for a match with the given players.
class RecordingMatch : public tz::MatchSteps, public tz::MatchDrawing {
public:
    explicit RecordingMatch(bool p0, bool p1) : players{p0, p1} {}
    bool players[2];
    Log log;

    // A negative index means the step has none: add("clamp") logs "clamp", while add("first", 1)
    // logs "first1".
    void add(const char* what, int i = -1) { log.push_back(i < 0 ? what : what + std::to_string(i)); }
    // The answer comes from the constructor's flags, so a row can leave either player slot empty.
    bool hasPlayer(int p) override { return players[p]; }

    void systemWork() override { add("system"); }
    void stageWork() override { add("stage"); }
    void stageForwardAnim() override { add("anim"); }
    void playerFirstHalf(int p) override { add("first", p); }
    void clampToPlayerBox() override { add("clamp"); }
    void pushPlayersApart() override { add("push"); }
    void playerSecondHalf(int p) override { add("second", p); }
    void attacks() override { add("attacks"); }
    void bullets() override { add("bullets"); }
    void cameraUpdate(int c) override { add("camera", c); }
    void guideWork() override { add("guide"); }

    // Some drawing steps log the same text as update steps ("stage", "bullets", "guide"), so one
    // log should hold either an update or a drawing, not both.
    void beginScene() override { add("begin"); }
    void viewOf(int p) override { add("view", p); }
    void drawPlayer(int p) override { add("player", p); }
    void drawBullets() override { add("bullets"); }
    void stageFog() override { add("fog"); }
    void drawStage() override { add("stage"); }
    void fogOff() override { add("fogoff"); }
    void drawEffects() override { add("effects"); }
    void flushZsd() override { add("zsd"); }
    void drawGuide() override { add("guide"); }
    void endScene() override { add("end"); }
};

TEST(MatchUpdate, RunsEveryObjectInItsFixedOrder) {
    struct Row {
        bool p0, p1;
        Log expected;
    } rows[] = {
        {true, true,
         {"system", "stage", "anim", "first0", "first1", "clamp", "push", "clamp", "second0", "second1", "attacks",
          "bullets", "camera0", "camera1", "guide"}},
        // One player: no push apart; an empty player folder runs no half-steps.
        {true, false,
         {"system", "stage", "anim", "first0", "clamp", "clamp", "second0", "attacks", "bullets", "camera0", "camera1",
          "guide"}},
        {false, false,
         {"system", "stage", "anim", "clamp", "clamp", "attacks", "bullets", "camera0", "camera1", "guide"}},
    };
    for (const Row& r : rows) {
        RecordingMatch m(r.p0, r.p1);
        tz::matchUpdate(m);
        EXPECT_EQ(m.log, r.expected) << r.p0 << r.p1;
    }
}

TEST(MatchDraw, OneViewDrawsTheWorldOthersOnlyTheGuide) {
    const int one[2] = {1, tz::kNoView};
    RecordingMatch m(true, true);
    tz::matchDraw(m, 1, one);
    // The single view belongs to player 1, yet both players are drawn in it.
    EXPECT_EQ(m.log, (Log{"begin", "view1", "player0", "player1", "bullets", "fog", "stage", "fogoff", "effects", "zsd",
                          "guide", "end"}));

    const int two[2] = {0, 1};
    const int none[2] = {tz::kNoView, tz::kNoView};
    // std::pair decays both arrays to const int*, which gives the two pairs the one type the
    // braced list needs.
    for (auto [count, views] : {std::pair{2, two}, std::pair{0, none}}) {
        RecordingMatch g(true, true);
        tz::matchDraw(g, count, views);
        EXPECT_EQ(g.log, (Log{"begin", "guide", "end"})) << count;
    }
}

// Chosen players fill the slots from the front and 2 marks an unused slot: with only player 1
// shown, the result is count 1 and views {1, 2}.
TEST(MatchViews, SlotsOnlyForShownExistingPlayers) {
    struct Row {
        uint8_t shown[2];
        bool exists[2];
        int count;
        int views[2];
    } rows[] = {
        {{1, 0}, {true, true}, 1, {0, 2}},   {{0, 1}, {true, true}, 1, {1, 2}},
        {{1, 1}, {true, true}, 2, {0, 1}},   {{0, 0}, {true, true}, 0, {2, 2}},
        {{1, 0}, {false, false}, 0, {2, 2}},  // no player: no camera to read
        {{1, 1}, {false, true}, 1, {1, 2}},
    };
    for (const Row& r : rows) {
        // No row expects -1, so a slot that matchViews leaves unwritten fails the comparison.
        int views[2] = {-1, -1};
        EXPECT_EQ(tz::matchViews(r.shown, r.exists, views), r.count);
        EXPECT_EQ(views[0], r.views[0]);
        EXPECT_EQ(views[1], r.views[1]);
    }
}

} // namespace
