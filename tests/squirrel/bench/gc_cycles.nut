// garbage collection of cyclic structures: rings of tables, self-referencing instances, and
// closures captured in the tables they live in
class Node { next = null; owner = null; constructor() { owner = this; } }
local freed = 0;
for (local round = 0; round < 40; round++) {
	for (local i = 0; i < 2000; i++) {
		local a = {}, b = {}, c = {};
		a.n <- b; b.n <- c; c.n <- a;
		local node = Node();
		node.next = Node();
		node.next.next = node;
		local t = {};
		t.f <- function() : (t) { return t; };
	}
	freed += collectgarbage();
}
print(freed + "\n");
