// The shown player's camera: it looks at the middle of the two players from behind and above
// the dial's six o'clock side, turning slowly round them once a minute, and draws back as
// they part. It runs on one machine only: it reads the players, draws no random number and
// writes no parameter.

turn <- 0.0;

function init() {
    cameraSetPerspective(45.0, 4.0 / 3.0, 0.1, 100.0);
}

function work() {
    while (true) {
        local a = playerGetPos(0), b = playerGetPos(1);
        local middle = (a + b) * 0.5;
        local apart = (b - a).length();
        local distance = 7.0 + apart * 0.8;
        local eye = middle + Vec3(0.0, distance * 0.45, distance).rotateY(::turn);
        cameraSetView(eye, middle + Vec3(0.0, 0.8, 0.0), Vec3(0.0, 1.0, 0.0));
        ::turn += 0.1;
        if (::turn >= 360.0) ::turn -= 360.0;
        suspend();
    }
}
