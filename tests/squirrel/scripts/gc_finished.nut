// A thread that has finished keeps the values of its last call, and a generator the copies of
// its registers, until they are collected: cycles through them are found by collectgarbage().
// Each cycle is made inside a function, whose registers are cleared when it returns; a call
// of scrub() then clears what its callees left above it.
w <- null;
function alive() { return ::w != null; }
function scrub() { local a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0, i = 0, j = 0, k = 0, l = 0; }

// The last call's result stays, after a plain call and after a wake-up.
function called(body) {
    local t = { name = "t" };
    local th = newthread(body);
    th.call(t);
    if (th.getstatus() == "suspended") th.wakeup();
    t.th <- th;
    ::w = t.weakref();
}
called(function(x) { return x; });
scrub();
print(collectgarbage() + " " + alive() + "\n");
called(function(x) { suspend(0); return x; });
scrub();
print(collectgarbage() + " " + alive() + "\n");
// The next call's result replaces it.
function calledTwice() {
    local t = { name = "t" };
    local th = newthread(function(x) { return x; });
    th.call(t);
    t.th <- th;
    th.call(0);
    ::w = t.weakref();
}
calledTwice();
scrub();
print(collectgarbage() + " " + alive() + "\n");

// A generator keeps copies of its registers after it has finished ...
function gen(x) { yield 1; }
function finished() {
    local t = { name = "t" };
    local g = gen(t);
    resume g;
    resume g;
    t.g <- g;
    ::w = t.weakref();
    return g.getstatus();
}
print(finished() + "\n");
scrub();
print(collectgarbage() + " " + alive() + "\n");
// ... and while it runs, from its last resume.
function holds(x) { yield 1; x = null; yield alive(); }
function started() {
    local t = { name = "t" };
    ::w = t.weakref();
    local g = holds(t);
    resume g;
    return g;
}
local g = started();
print(alive() + " " + (resume g) + "\n");
g = null;
print(alive() + "\n");
