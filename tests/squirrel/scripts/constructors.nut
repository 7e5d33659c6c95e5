// Constructors run as plain script calls: deep recursion through them, a long chain of derived
// constructors, _tostring nesting through construction, and suspend inside a constructor.
class Node {
	next = null; depth = 0;
	constructor(n) { depth = n; if (n > 0) next = Node(n - 1); }
}
local n = Node(150);
local count = 0;
for (local x = n; x; x = x.next) count++;
print(n.depth + " " + count + "\n");

class Base { level = 0; constructor(n) { level = n; } }
class Derived extends Base {
	child = null;
	constructor(n) { Base.constructor(n); if (n > 0) child = Derived(n - 1); }
}
local d = Derived(300);
print(d.level + " " + d.child.level + " " + (d.child instanceof Base) + "\n");

// A constructor's own result is dropped; an error in it reaches the caller.
class R { constructor() { return 5; } }
print(typeof R() + "\n");
class Bad { constructor(x) { throw "bad " + x; } }
try { Bad(1); } catch (e) { print(e + "\n"); }
class Extra { a = 0; constructor(x) { a = x; } }
print(Extra(1, 2, 3).a + "\n");

// Each level of _tostring is one nested call; the constructor inside it is not. Where the
// nesting limit is reached the innermost value prints with its default text.
class T {
	n = 0;
	constructor(k) { n = k; }
	function _tostring() { return n > 0 ? "<" + T(n - 1) + ">" : "."; }
}
foreach (k in [10, 97, 98, 120]) {
	local s = T(k).tostring();
	local opened = 0;
	while (opened < s.len() && s[opened] == '<') opened++;
	print(k + ": " + opened + " " + (s.find("(instance : 0x") != null) + "\n");
}

// suspend inside a constructor: in a thread, and in the main body (the runner wakes it).
class S { v = 0; constructor(tag) { v = suspend(tag); } }
local th = newthread(function() { local s = S("in ctor"); return "made " + s.v; });
print(th.call() + "\n");
print(th.getstatus() + "\n");
print(th.wakeup(42) + "\n");
print(th.getstatus() + "\n");
local s = S("main");
print("main " + s.v + "\n");
