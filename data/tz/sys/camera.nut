// The shown player's camera: behind and above the dial's six o'clock side, turning slowly
// round the centre once a minute.

turn <- 0.0;

function init() {
    cameraSetPerspective(45.0, 4.0 / 3.0, 0.1, 100.0);
}

function work() {
    while (true) {
        local eye = Vec3(0.0, 6.0, 14.0).rotateY(::turn);
        cameraSetView(eye, Vec3(0.0, 0.5, 0.0), Vec3(0.0, 1.0, 0.0));
        ::turn += 0.1;
        if (::turn >= 360.0) ::turn -= 360.0;
        suspend();
    }
}
