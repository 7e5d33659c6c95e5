// many collections: 200 collections, each over long chains of linked tables and cyclic structures
class Pair { a = null; b = null; constructor(x) { a = x; b = this; } }
local kept = [];
for (local i = 0; i < 20000; i++) kept.append({ id = i, next = null });
for (local i = 0; i < 19999; i++) kept[i].next = kept[i + 1];
local freed = 0;
for (local round = 0; round < 200; round++) {
	local head = null;
	for (local i = 0; i < 1000; i++) {
		local t = { prev = head, value = i, list = [i] };
		t.list.append(t);
		head = t;
	}
	local ring = { n = null };
	ring.n = { n = { n = ring } };
	local p = Pair(ring);
	head = null; ring = null; p = null;
	freed += collectgarbage();
}
print(freed + " " + kept.len() + "\n");
