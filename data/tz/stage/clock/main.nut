// The clock stage: a dial of sixteen units, the players a little apart on the twelve-six
// line, a warm light from above the three o'clock side and a haze that thickens towards the
// backdrop's horizon (the fog's colour is the sky's at the horizon).

stageSetPlayerStartPos(0, 0.0, 0.0, 3.0);
stageSetPlayerStartRot(0, 180.0);
stageSetPlayerStartPos(1, 0.0, 0.0, -3.0);
stageSetPlayerStartRot(1, 0.0);

// Players stay on the dial; bullets may fly a little beyond it.
stageSetCollMove(Vec3(-7.5, 0.0, -7.5), Vec3(7.5, 10.0, 7.5));
stageSetCollBullet(Vec3(-12.0, -1.0, -12.0), Vec3(12.0, 12.0, 12.0));

stageSetLightPos(0.5, 1.0, 0.25);
stageSetLightColor(0.7, 0.65, 0.6);
stageSetLightAmbient(0.35, 0.35, 0.4);

stageSetFogColor(0.66, 0.71, 0.78);
stageSetFogLinear(20.0, 110.0);

// The music of the stage (beside this script, built from intro.music and loop.music):
// "intro" once, then "loop" for ever.
bgmPlay("intro", "loop", true);

function work() {
    while (true) suspend();
}
