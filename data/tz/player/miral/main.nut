// Miral, the demo's fighter: walks and turns by the controller's directions and thrusts the
// right fist on the shot button; a hit staggers it back. Player 0 wears red, player 1 blue.

const BUTTON_UP = 0;
const BUTTON_DOWN = 1;
const BUTTON_LEFT = 2;
const BUTTON_RIGHT = 3;
const BUTTON_SHOT = 4;

const PLAYER_LIFE = 0;  // as the system script declares it

const WALK_SPEED = 0.04;   // units a frame, forward
const BACK_SPEED = 0.025;  // units a frame, backward
const TURN_SPEED = 3.0;    // degrees a frame
const PUNCH_DAMAGE = 50;
const STAGGER_FRAMES = 12;
const STAGGER_SPEED = 0.05;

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
}

// Switches only when the animation changes, so a looping one keeps its place.
function play(animation) {
    if (playerGetCurrentAnimation() != animation) playerSetCurrentAnimation(animation);
}

function work() {
    local life = playerGetParameterValue(PLAYER_LIFE);
    local stagger = 0;
    local striking = 0;  // frames left of the attack animation
    while (true) {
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
