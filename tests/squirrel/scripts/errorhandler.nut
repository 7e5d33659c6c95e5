// The error handler: one report per call()/acall() an error leaves uncaught, including calls
// refused before the function runs (wrong argument counts), and the final report of the main body.
seterrorhandler(function(e) { print("handler: " + e + "\n"); });
function fails() { throw "oops"; }
function two(a, b) { return a + b; }
try { two.call(this, 1, 2, 3); } catch (e) { print("caught " + e + "\n"); }
try { two.acall([this]); } catch (e) { print("caught " + e + "\n"); }
try { print.call(this, 1, 2, 3); } catch (e) { print("caught " + e + "\n"); }
function gen(a) { yield a; }
try { gen.call(this); } catch (e) { print("caught " + e + "\n"); }
class C { constructor(x) { throw "ctor " + x; } }
try { C.call(this, 5); } catch (e) { print("caught " + e + "\n"); }
try { local t = {}; t.x.y = 1; } catch (e) { print("caught " + e + "\n"); }
fails.call(this);
