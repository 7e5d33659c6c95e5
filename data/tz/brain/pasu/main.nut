// Pasu, the demo's computer opponent: turns towards the other player, fires volleys at it from
// afar, walks up to it and strikes when it is in reach, pausing a random while between
// strikes, and raises its guard when an enemy bullet comes at it. It presses buttons as a
// player would: the values are cleared before every frame.

const BUTTON_UP = 0;
const BUTTON_LEFT = 2;
const BUTTON_RIGHT = 3;
const BUTTON_SHOT = 4;
const BUTTON_FIRE = 5;
const BUTTON_GUARD = 8;

const REACH = 0.9;       // units between the two players' centres (the fist reaches 1.1)
const AIM = 4.0;         // degrees off the other player that still count as facing it
const WALK_CONE = 40.0;  // degrees off within which it walks while turning
const FIRE_RANGE = 2.5;  // units beyond which it fires instead of closing in only
const FIRE_CONE = 15.0;  // degrees off within which it fires
const DANGER = 1.8;      // units from its aim point at which an oncoming bullet is a threat

// The signed difference of two headings, in -180 to 180 degrees.
function headingDifference(to, from) {
    local d = to - from;
    while (d > 180.0) d -= 360.0;
    while (d < -180.0) d += 360.0;
    return d;
}

// Whether one of the reported enemy bullets is near and flying towards the player.
function threatened(me) {
    local report = bulletGetReport(me);
    local aim = playerGetDamageTarget(me);
    for (local k = 0; k < report.count; ++k) {
        local at = report.data[4 * k];
        local forward = report.data[4 * k + 1];
        if (report.data[4 * k + 3] > DANGER) break;  // nearest first
        local toMe = aim - at;
        if (forward.x * toMe.x + forward.y * toMe.y + forward.z * toMe.z > 0.0) return true;
    }
    return false;
}

function work() {
    local me = brainGetPlayerId();
    local other = 1 - me;
    local pause = 0;  // frames until the next strike may start
    local volley = 0; // frames the fire button stays held
    while (true) {
        local to = playerGetPos(other) - playerGetPos(me);
        local off = headingDifference(to.getAngleXZ(), playerGetRot(me));
        if (off > AIM) ctrlSetValue(BUTTON_LEFT, 1.0);
        else if (off < -AIM) ctrlSetValue(BUTTON_RIGHT, 1.0);
        local distance = to.lengthXZ();
        local near = distance <= REACH;
        if (pause > 0) --pause;
        if (threatened(me)) ctrlSetValue(BUTTON_GUARD, 1.0);
        if (!near) {
            if (off < WALK_CONE && off > -WALK_CONE) ctrlSetValue(BUTTON_UP, 1.0);
            // Now and then a burst of volleys; higher levels hold the button longer.
            if (volley == 0 && distance > FIRE_RANGE && off < FIRE_CONE && off > -FIRE_CONE &&
                commonGetRandomRange(0, 40) == 0)
                volley = 20 * (1 + brainGetLevel());
        } else if (pause == 0 && off < 20.0 && off > -20.0) {
            ctrlSetValue(BUTTON_SHOT, 1.0);
            // Higher levels strike sooner again.
            pause = commonGetRandomRange(40, 100) / (1 + brainGetLevel());
        }
        if (volley > 0) {
            --volley;
            ctrlSetValue(BUTTON_FIRE, 1.0);
        }
        suspend();
    }
}
