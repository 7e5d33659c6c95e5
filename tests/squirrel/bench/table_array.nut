// table and array access
local t = {}, a = [];
for (local i = 0; i < 1000; i++) { t["k" + i] <- i; a.append(i); }
local s = 0;
for (local r = 0; r < 1000; r++) {
	for (local i = 0; i < 1000; i++) { s += a[i]; }
	s += t.k10 + t.k500 + t.k999;
}
print(s + "\n");
