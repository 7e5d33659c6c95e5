// Behaviour notes the corpus touches lightly: float modulo, string find/slice bounds, "in" on
// strings and arrays, deletes, static members through instances, null keys, vargv errors,
// bindenv, class attributes, generator and thread states.
::p <- function(x) { print(x + "\n"); }
function t(f) { try { ::p(f()); } catch (e) { ::p("E: " + e); } }
t(function() { return 7.5 % 2; });
t(function() { return -7.5 % 2; });
t(function() { return 7 % -3; });
t(function() { return -7 / 2; });
t(function() { return 16777217 + 0.0; });
t(function() { return 1.5 + 1; });
t(function() { return "abcabc".find("c", 3); });
t(function() { return "abcabc".find("c", 6); });
t(function() { return "abcabc".find("c", -1); });
t(function() { return "abcdef".slice(-2); });
t(function() { return "abcdef".slice(2, 1); });
t(function() { return "abcdef".slice(1, 10); });
t(function() { return "ÀBc".tolower(); });
t(function() { return "x" in "abc"; });
t(function() { return 1 in "abc"; });
t(function() { return 3 in "abc"; });
t(function() { return 2 in [1,2]; });
t(function() { return delete [1,2][0]; });
class C { x = 1; static s = 2; function f() { return 1; } }
t(function() { local i = C(); delete i.x; });
t(function() { local i = C(); i.s = 5; return i.s; });
t(function() { return C().s; });
t(function() { C.x = 5; });
t(function() { local t = {}; t[null] <- 1; });
t(function() { local t = {}; t[null] = 1; });
t(function() { local t = {}; return t[null]; });
function va(...) { return vargv[vargc]; }
t(function() { return va(1, 2); });
function nv() { return vargv[0]; }
t(function() { return nv(); });
t(function() { return va("a"); });
function va2(...) { return vargv["x"]; }
t(function() { return va2(1); });
::env <- { v = "env" };
function getv() { return v; }
t(function() { return getv.bindenv(::env)(); });
t(function() { return C.setattributes("x", "new"); });
t(function() { return C.getattributes("x"); });
t(function() { return C.getattributes("nope"); });
function g() { yield 1; yield 2; return 3; }
::gg <- g();
t(function() { return ::gg.getstatus(); });
t(function() { return resume ::gg; });
t(function() { return resume ::gg; });
t(function() { return resume ::gg; });
t(function() { return ::gg.getstatus(); });
t(function() { return resume ::gg; });
function self() { yield resume ::sg; }
::sg <- self();
t(function() { return resume ::sg; });
::th <- newthread(function(a) { local x = suspend(a + 1); return x * 2; });
t(function() { return ::th.getstatus(); });
t(function() { return ::th.call(1); });
t(function() { return ::th.getstatus(); });
t(function() { return ::th.wakeup(10); });
t(function() { return ::th.getstatus(); });
t(function() { return ::th.wakeup(1); });
t(function() { return typeof ::th; });
