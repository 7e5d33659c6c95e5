// Register lifetimes as collectgarbage() and weak references see them: a value stays in a
// register until the register is overwritten or its frame returns. A callee's values left in
// the caller's temporaries stay, so do slots a tail call leaves above the new frame, in the main
// body and on a finished thread's stack.
w <- null;
function ring(pad) { local p1 = 0, p2 = 0, p3 = 0; local a = { name = "ring" }; a.self <- a; ::w = a.weakref(); return 0; }
function done() { return 0; }
function holder() { local p1 = 0, p2 = 0, p3 = 0, p4 = 0, p5 = 0, p6 = 0, p7 = 0, p8 = 0, p9 = 0; local a = {}; a.self <- a; ::w = a.weakref(); return done(); }
function alive() { return ::w != null; }
ring(0);
print(collectgarbage() + " " + alive() + "\n");
local x1 = 1, x2 = 2, x3 = 3, x4 = 4, x5 = 5, x6 = 6;
print(collectgarbage() + " " + alive() + "\n");
holder();
print(collectgarbage() + " " + alive() + "\n");
local th = newthread(function() { return holder(); });
th.call();
print(collectgarbage() + " " + alive() + "\n");
th = null;
print(collectgarbage() + " " + alive() + "\n");
print(collectgarbage() + " " + alive() + "\n");
// A thread that suspended and then finished keeps nothing but its function.
local th2 = newthread(function(a) { suspend(1); return 2; });
local arg = { name = "arg" };
arg.self <- arg;
::w = arg.weakref();
th2.call(arg);
arg = null;
print(collectgarbage() + " " + alive() + "\n");
th2.wakeup();
print(collectgarbage() + " " + alive() + "\n");
