// The game's rules: the system parameters every script shares and the players' parameters,
// and the default device mapping for the input rows.

const SYS_TIME = 0;      // frames left in the round
const SYS_ROUND = 1;     // round number
systemSetParameterCount(2);
systemSetParameterDefine(SYS_TIME, 0, 60 * 99, 0);
systemSetParameterValue(SYS_TIME, 60 * 99);
systemSetParameterDefine(SYS_ROUND, 1, 9, 0);
systemSetParameterValue(SYS_ROUND, 1);

const PLAYER_LIFE = 0;
const PLAYER_POWER = 1;
playerSetParameterCount(2);
playerSetParameterDefine(PLAYER_LIFE, 1000, 0, 1000, 0);
playerSetParameterDefine(PLAYER_POWER, 0, 0, 300, 0);

inputCustomize("");

// The round clock runs down once a frame and stops at zero.
function work() {
    while (true) {
        local left = systemGetParameterValue(SYS_TIME);
        if (left > 0) systemSetParameterValue(SYS_TIME, left - 1);
        suspend();
    }
}
