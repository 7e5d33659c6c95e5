// method calls on tables and instances
local obj = { n = 0, function inc(d) { n += d; return this; } };
for (local i = 0; i < 1000000; i++) obj.inc(1);
class Counter { n = 0; function inc(d) { n += d; } }
local c = Counter();
for (local i = 0; i < 1000000; i++) c.inc(1);
print(obj.n + " " + c.n + "\n");
