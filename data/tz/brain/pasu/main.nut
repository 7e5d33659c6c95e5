// Pasu, the demo's computer opponent: turns towards the other player, walks up to it and
// strikes when it is in reach, pausing a random while between strikes. It presses buttons
// as a player would: the values are cleared before every frame.

const BUTTON_UP = 0;
const BUTTON_LEFT = 2;
const BUTTON_RIGHT = 3;
const BUTTON_SHOT = 4;

const REACH = 0.9;       // units between the two players' centres (the fist reaches 1.1)
const AIM = 4.0;         // degrees off the other player that still count as facing it
const WALK_CONE = 40.0;  // degrees off within which it walks while turning

// The signed difference of two headings, in -180 to 180 degrees.
function headingDifference(to, from) {
    local d = to - from;
    while (d > 180.0) d -= 360.0;
    while (d < -180.0) d += 360.0;
    return d;
}

function work() {
    local me = brainGetPlayerId();
    local other = 1 - me;
    local pause = 0;  // frames until the next strike may start
    while (true) {
        local to = playerGetPos(other) - playerGetPos(me);
        local off = headingDifference(to.getAngleXZ(), playerGetRot(me));
        if (off > AIM) ctrlSetValue(BUTTON_LEFT, 1.0);
        else if (off < -AIM) ctrlSetValue(BUTTON_RIGHT, 1.0);
        local near = to.lengthXZ() <= REACH;
        if (pause > 0) --pause;
        if (!near) {
            if (off < WALK_CONE && off > -WALK_CONE) ctrlSetValue(BUTTON_UP, 1.0);
        } else if (pause == 0 && off < 20.0 && off > -20.0) {
            ctrlSetValue(BUTTON_SHOT, 1.0);
            // Higher levels strike sooner again.
            pause = commonGetRandomRange(40, 100) / (1 + brainGetLevel());
        }
        suspend();
    }
}
