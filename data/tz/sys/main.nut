// The game's rules: the system and player parameters every other script reads, and the
// default device mapping (no input script).

// System parameters.
const SYS_ROUND = 0;        // the round being played
const SYS_ROUND_COUNT = 1;  // rounds to win a match
const SYS_TIME = 2;         // seconds left in the round

// Player parameters.
const PLAYER_LIFE = 0;
const PLAYER_POWER = 1;

function init() {
    systemSetParameterCount(3);
    systemSetParameterDefine(SYS_ROUND, 0, 9, 0);
    systemSetParameterDefine(SYS_ROUND_COUNT, 1, 3, 0);
    systemSetParameterDefine(SYS_TIME, 0, 99, 0);
    systemSetParameterValue(SYS_ROUND_COUNT, 2);
    systemSetParameterValue(SYS_TIME, 99);

    playerSetParameterCount(2);
    playerSetParameterDefine(PLAYER_LIFE, 1000, 0, 1000, 0);
    playerSetParameterDefine(PLAYER_POWER, 0, 0, 300, 0);

    inputCustomize("");
}

// The round clock: one second every 60 frames.
function work() {
    local frames = 0;
    while (true) {
        ++frames;
        if (frames % 60 == 0) {
            local t = systemGetParameterValue(SYS_TIME);
            if (t > 0) systemSetParameterValue(SYS_TIME, t - 1);
        }
        suspend();
    }
}
