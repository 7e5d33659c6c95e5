// Miral, the demo's fighter: walks and turns by the controller's directions, thrusts the
// right fist on the shot button, fires a volley of bullets on the bomb button (each press the
// next of six kinds) and raises a guard on the guard button; a hit staggers it back. Player 0
// wears red, player 1 blue.

const BUTTON_UP = 0;
const BUTTON_DOWN = 1;
const BUTTON_LEFT = 2;
const BUTTON_RIGHT = 3;
const BUTTON_SHOT = 4;
const BUTTON_FIRE = 5;   // "ボム"
const BUTTON_GUARD = 8;  // "ガード"

const PLAYER_LIFE = 0;  // as the system script declares it

const WALK_SPEED = 0.04;   // units a frame, forward
const BACK_SPEED = 0.025;  // units a frame, backward
const TURN_SPEED = 3.0;    // degrees a frame
const PUNCH_DAMAGE = 50;
const STAGGER_FRAMES = 12;
const STAGGER_SPEED = 0.05;
const SHOT_DAMAGE = 20;
const FIRE_PAUSE = 16;   // frames between two volleys while the button is held
const GUARD_PAUSE = 50;  // frames between two guards

// Bullet types and the volleys that fire them (see defineBullets).
shot <- 0;
shield <- 0;
volleys <- [];
guard <- 0;

geometry <- null;
stand <- null;
walk <- null;
turn <- null;
attack <- null;
punch <- null;

function init() {
    ::geometry = playerLoadGeometry(playerGetId() == 0 ? "red" : "blue");
    ::stand = playerGetAnimation(::geometry, "stand");
    ::walk = playerGetAnimation(::geometry, "walk");
    ::turn = playerGetAnimation(::geometry, "turn");
    ::attack = playerGetAnimation(::geometry, "attack");
    ::punch = playerDefineAttack({ notifyPlayers = [PLAYER_LIFE, -PUNCH_DAMAGE] });
    playerSetCurrentAnimation(::stand);
    defineBullets();
}

// The "binds" of an event from [motion, turn axis, turn in degrees] triples: five elements per
// bound bullet (motion, offset, turn axis, turn, aim offset).
function bound(list) {
    local out = [];
    foreach (b in list) out.extend([b[0], null, b[1], b[2], null]);
    return out;
}

// The shots wear enemy shots away (erosion level 1 against victim level 0; each may take two
// before it ends); the guard's pane outlasts any number of them. Every step kind appears:
// move, lockon, rot, drot, genRand, genSet, genPat and genColl.
function defineBullets() {
    local me = playerGetId();
    ::shot = bulletDefineType({
        geometryName = me == 0 ? "shotRed" : "shotBlue",
        notifyPlayers = [PLAYER_LIFE, -SHOT_DAMAGE],
        victimLevel = 0, victimCost = 1, erosionLevel = 1, erosionCost = 2,
        count = 100
    });
    ::shield = bulletDefineType({
        geometryName = "shield",
        victimLevel = 5, erosionLevel = 6, erosionCost = 2147483647,
        count = 2
    });
    local up = Vec3(0.0, 1.0, 0.0);

    // Straight on; and a slower shard that the bigger bullets scatter.
    local straight = bulletDefineMotion({ type = ::shot, timeout = 240, events = [{ frame = 0, move = "0.22" }] });
    local shard = bulletDefineMotion({ type = ::shot, timeout = 70, events = [{ frame = 0, move = "0.14" }] });
    // Off in a random direction, up to 12 degrees either side.
    local scatter = bulletDefineMotion({
        type = ::shot, timeout = 200,
        events = [{ frame = 0, move = "0.18", rot = "0 1 0 -12 0 1 0 24" }]
    });
    // Speeding up, then homing on the target for a while: it gives up once past it.
    local homing = bulletDefineMotion({
        type = ::shot, timeout = 220,
        events = [{ frame = 0, move = "0.08 0.2 0.004" }, { frame = 10, lockon = "1 3 0.05" }]
    });
    // Curving: a turn of 1.5 to 2.5 degrees every frame, the same way for its whole flight.
    local curve = bulletDefineMotion({
        type = ::shot, timeout = 160,
        events = [{ frame = 0, move = "0.16", rot = "0 1 0 -40", drot = "0 1 0 1.5 0 1 0 1" }]
    });
    // A carrier: two shots in turn, then random shards, then bursts of four in a tetrahedron.
    local carrier = bulletDefineMotion({
        type = ::shot, timeout = 90,
        events = [
            { frame = 0, move = "0.15 0.03 -0.003",
              genSet = "8 2", binds = bound([[straight, up, 20], [straight, up, -20]]) },
            { frame = 24, genRand = "6 3", binds = bound([[shard, up, 90], [shard, up, -90], [scatter, null, 0]]) },
            { frame = 50, genPat = "12 3 r1", binds = bound([[shard, null, 0]]) }
        ]
    });
    // A mine: out to the stage's bullet box, where it bursts into three shards coming back.
    local mine = bulletDefineMotion({
        type = ::shot,
        events = [{ frame = 0, move = "0.3", genColl = "xz exit",
                    binds = bound([[shard, up, 160], [shard, up, 180], [shard, up, 200]]) }]
    });
    ::volleys = [[straight], [scatter, scatter, scatter], [homing], [curve], [carrier], [mine]];
    ::guard = bulletDefineMotion({ type = ::shield, timeout = 36, events = [{ frame = 0, move = "0.01" }] });
}

volley <- 0;
// The next volley from the chest, aimed at the other player.
function fire() {
    foreach (motion in ::volleys[::volley]) {
        if (!bulletCanAdd(motion)) break;
        bulletAdd(motion, { pos = Vec3(0.0, 1.1, 0.45), target = 1 - playerGetId() });
    }
    ::volley = (::volley + 1) % ::volleys.len();
}

// Switches only when the animation changes, so a looping one keeps its place.
function play(animation) {
    if (playerGetCurrentAnimation() != animation) playerSetCurrentAnimation(animation);
}

function work() {
    local life = playerGetParameterValue(PLAYER_LIFE);
    local stagger = 0;
    local striking = 0;  // frames left of the attack animation
    local reload = 0;    // frames until the next volley
    local guarding = 0;  // frames until the next guard
    while (true) {
        if (reload > 0) --reload;
        if (guarding > 0) --guarding;
        local now = playerGetParameterValue(PLAYER_LIFE);
        if (now < life) stagger = STAGGER_FRAMES;
        if (now <= 0) {
            // Knocked out: up again at full life.
            playerInitParameterValue(PLAYER_LIFE);
            now = playerGetParameterValue(PLAYER_LIFE);
        }
        life = now;

        if (striking > 0) {
            playerMoveForwardStop();
            if (--striking == 0) {
                playerClearAttackDefine();
                play(::stand);
            }
        } else if (stagger > 0) {
            --stagger;
            playerMoveForward(-STAGGER_SPEED);
            play(::stand);
        } else if (ctrlGetEvent(BUTTON_SHOT)) {
            playerMoveForwardStop();
            playerSetCurrentAnimation(::attack);
            playerSetAttackDefine(::punch);
            striking = playerGetAnimationLastFrame(::attack);
        } else {
            if (guarding == 0 && ctrlGetStatus(BUTTON_GUARD) && bulletCanAdd(::guard)) {
                bulletAdd(::guard, { pos = Vec3(0.0, 1.0, 0.7) });
                guarding = GUARD_PAUSE;
            }
            if (reload == 0 && ctrlGetStatus(BUTTON_FIRE)) {
                fire();
                reload = FIRE_PAUSE;
            }
            local turning = 0.0;
            if (ctrlGetStatus(BUTTON_LEFT)) turning += TURN_SPEED;
            if (ctrlGetStatus(BUTTON_RIGHT)) turning -= TURN_SPEED;
            if (turning != 0.0) playerSetRot(playerGetRot() + turning);
            if (ctrlGetStatus(BUTTON_UP)) {
                playerMoveForward(WALK_SPEED);
                play(::walk);
            } else if (ctrlGetStatus(BUTTON_DOWN)) {
                playerMoveForward(-BACK_SPEED);
                play(::walk);
            } else {
                playerMoveForwardStop();
                play(turning != 0.0 ? ::turn : ::stand);
            }
        }
        suspend();
    }
}
