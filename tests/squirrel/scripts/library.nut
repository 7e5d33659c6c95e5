// Base library and delegate details: sort comparators returning floats, array sizes, threads of
// natives, raw reads of weak references, the constant table seen by compilestring, find past
// the start, the locals getstackinfos lists.
::p <- function(x) { print(x + "\n"); }
function t(f) { try { ::p(f()); } catch (e) { ::p("E: " + e); } }
function show(a) { local s = ""; foreach (x in a) s += x + " "; return s; }

// A float result is truncated: 0.75 counts as equal, 1.5 as greater.
t(function() { local a = [3, 1, 2, 5, 4]; a.sort(function(x, y) { return (x - y) * 0.75; }); return show(a); });
t(function() { local a = [3, 1, 2, 5, 4]; a.sort(function(x, y) { return (x - y) * 1.5; }); return show(a); });
t(function() { local a = [2, 1]; a.sort(function(x, y) { return "1"; }); return show(a); });
t(function() { local a = [2, 1]; a.sort(function(x, y) { return null; }); return show(a); });

// Negative sizes are refused the same way by array() and resize().
t(function() { return array(-1).len(); });
t(function() { local a = [1]; a.resize(-1); return a.len(); });
t(function() { return array(0).len() + " " + array(3, "x")[2]; });
t(function() { return newthread(print); });
t(function() { return newthread(function() { return 1; }).getstatus(); });

// A weak reference stored in a slot reads as its object, raw or not; in a local it stays one.
local obj = { name = "obj" };
local w = obj.weakref();
local tab = { w = w };
t(function() : (tab) { return typeof tab.w + " " + typeof tab.rawget("w") + " " + tab.rawget("w").name; });
t(function() : (w) { return typeof w + " " + typeof w.ref(); });
t(function() : (obj) { local a = [obj.weakref()]; return typeof a[0] + " " + a[0].name; });
t(function() : (obj) { local c = class { m = null; }; local i = c(); i.m = obj.weakref(); return typeof i.m; });

// compilestring sees the constant table in force, and declares into it.
getconsttable().K <- 1;
t(function() { return compilestring("return K;")(); });
local ct = { K = 7, E = { A = 10, B = 20 } };
local old = getconsttable();
setconsttable(ct);
t(function() { return compilestring("return K + E.B;")(); });
t(function() : (ct) { compilestring("const Z = 3\nenum F { X, Y }")(); return ct.Z + " " + ct.F.Y; });
t(function() { return compilestring("return Z * 2;")(); });
// An enum declared again replaces the earlier one, for later compilations too.
t(function() : (ct) { compilestring("enum F { W = 9 }")(); return compilestring("return F.W;")() + " " + ct.F.W + " " + ("X" in ct.F); });
t(function() { return compilestring("return E.C;")(); });
setconsttable(old);
t(function() { return compilestring("return K;")(); });
t(function() { return "Z" in getconsttable(); });

// find searches from the start position only.
t(function() { return "hello world".find("o", 5) + " " + "hello world".find("o", 4); });
t(function() { return "abc".find("") + " " + "abc".find("", 2); });
t(function() { return "ab\x00cd".find("c"); });
t(function() { return "aab".find("ab") + " " + "abab".find("ab", 1); });

// A local is listed once its initialiser has run.
function locals(level) {
	local names = [];
	foreach (k, v in getstackinfos(level).locals) names.append(k);
	names.sort();
	return show(names);
}
function f(a) {
	local b = 2;
	local si = getstackinfos(1);
	local names = [];
	foreach (k, v in si.locals) names.append(k);
	names.sort();
	return show(names) + "/ " + locals(2);
}
t(function() { return f(1); });
t(function() { local x = 1; local s = locals(2); return s; });
