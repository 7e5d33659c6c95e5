// string building
local s = "";
for (local i = 0; i < 20000; i++) { s += i % 10; }
local parts = [];
for (local i = 0; i < 100000; i++) parts.append("x" + i);
print(s.len() + " " + parts.len() + "\n");
