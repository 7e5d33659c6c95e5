// Every metamethod on a delegated table and on an instance, _inherited and _newmember, the
// class lock at its first instance and a weak reference dying with its target.
::p <- function(x) { print(x + "\n"); }
local d = {
  _add = function(o) { return "add " + o; }, _sub = function(o) { return "sub " + o; },
  _mul = function(o) { return "mul " + o; }, _div = function(o) { return "div " + o; },
  _unm = function() { return "unm"; }, _modulo = function(o) { return "mod " + o; },
  _set = function(k, v) { ::p("set " + k + "=" + v); }, _get = function(k) { return "get " + k; },
  _typeof = function() { return "mytype"; }, _cmp = function(o) { return 1; },
  _call = function(t, a) { return "call " + a; }, _cloned = function(o) { ::p("cloned"); },
  _newslot = function(k, v) { ::p("newslot " + k); }, _delslot = function(k) { return "del " + k; },
  _tostring = function() { return "TS"; }, _nexti = function(k) { return null; }
};
local t = delegate d : {}

p(t + 1); ::p(t - 1); ::p(t * 2); ::p(t / 2); ::p(-t); ::p(t % 3);
t.zz = 5; ::p(t.yy); ::p(typeof t); ::p(t > 1); ::p(t(9)); local c = clone t; t.nn <- 3; ::p(delete t.q); ::p(t.tostring());
foreach (k, v in t) ::p("iter " + k);
::A <- class {
  v = 0;
  constructor(x) { v = x; }
  function _add(o) { return ::A(v + o.v); } function _sub(o) { return ::A(v - o.v); }
  function _mul(o) { return ::A(v * o.v); } function _div(o) { return ::A(v / o.v); }
  function _unm() { return ::A(-v); } function _modulo(o) { return ::A(v % o.v); }
  function _typeof() { return "A"; } function _cmp(o) { return v - o.v; }
  function _call(t, x) { return "icall " + x; } function _cloned(o) { ::p("icloned " + o.v); }
  function _newslot(k, val) { ::p("inewslot " + k); } function _delslot(k) { return "idel " + k; }
  function _tostring() { return "::A(" + v + ")"; }
  function _nexti(k) { if (k == null) return "v"; return null; }
}
local a = A(6), b = A(4);
p(a + b); ::p(a - b); ::p(a * b); ::p(a / b); ::p(-a); ::p(a % b);
class G { function _set(k, val) { ::p("iset " + k); } function _get(k) { return "iget " + k; } }
local gi = G(); gi.q = 1; ::p(gi.w); ::p(typeof a); ::p(a > b); ::p(a < b); ::p(a(3)); local cc = clone a; a.r <- 2; ::p(delete a.s);
foreach (k, v in a) ::p("iiter " + k + "=" + v);
p("_add" in A);
class Base { static log = []; function _inherited(attr) { Base.log.append("inherited " + attr.tag); } function _newmember(k, v, at) { Base.log.append("member " + k); } }
class D extends Base </ tag = 1 /> { x = 1; function f() {} }

foreach (l in Base.log) ::p(l);
p("x" in D);
class L { x = 1; }
local li = L();
try { L.y <- 2; } catch (e) { ::p(e); }
local o = {}
local wr = o.weakref(); o = null; ::p(wr.ref());
