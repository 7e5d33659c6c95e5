// The shown player's camera: it looks at the middle of the two players from behind and above
// the dial's six o'clock side, turning slowly round them once a minute, and draws back as
// they part. It runs on one machine only: it reads the players, draws no random number and
// writes no parameter. (It works in plain numbers and keeps its vectors: each new Vec3 is an
// object to make.)

turn <- 0.0;
up <- Vec3(0.0, 1.0, 0.0);
eye <- Vec3();
at <- Vec3();

function init() {
    cameraSetPerspective(45.0, 4.0 / 3.0, 0.1, 100.0);
}

function work() {
    while (true) {
        local a = playerGetPos(0), b = playerGetPos(1);
        local ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z;
        local dx = bx - ax, dy = by - ay, dz = bz - az;
        local distance = 7.0 + mathSqrt(dx * dx + dy * dy + dz * dz) * 0.8;
        local mx = (ax + bx) * 0.5, my = (ay + by) * 0.5, mz = (az + bz) * 0.5;
        ::eye.set(mx + distance * mathSin(::turn), my + distance * 0.45, mz + distance * mathCos(::turn));
        ::at.set(mx, my + 0.8, mz);
        cameraSetView(::eye, ::at, ::up);
        ::turn += 0.1;
        if (::turn >= 360.0) ::turn -= 360.0;
        suspend();
    }
}
