// a float-heavy class program: particles with vector positions, stepped and damped
class Vec {
	x = 0.0; y = 0.0; z = 0.0;
	constructor(ax, ay, az) { x = ax; y = ay; z = az; }
	function add(o) { return Vec(x + o.x, y + o.y, z + o.z); }
	function scale(k) { return Vec(x * k, y * k, z * k); }
	function dot(o) { return x * o.x + y * o.y + z * o.z; }
}
class Particle {
	pos = null; vel = null;
	constructor(i) { pos = Vec(i * 0.5, 0.0, -i * 0.25); vel = Vec(1.0, 2.0 + i * 0.1, 0.5); }
	function step(dt) {
		vel = vel.add(Vec(0.0, -9.8 * dt, 0.0)).scale(0.999);
		pos = pos.add(vel.scale(dt));
		if (pos.y < 0.0) { pos.y = -pos.y; vel.y = -vel.y * 0.8; }
	}
}
local ps = [];
for (local i = 0; i < 200; i++) ps.append(Particle(i));
for (local t = 0; t < 500; t++) foreach (p in ps) p.step(0.01);
local energy = 0.0;
foreach (p in ps) energy += p.vel.dot(p.vel) * 0.5;
print(energy + "\n");
