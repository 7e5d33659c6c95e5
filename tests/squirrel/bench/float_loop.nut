// loops over floats
local x = 0.0, v = 1.0;
for (local i = 0; i < 3000000; i++) { x = x + v * 0.5; v = v * 0.999999 + 0.000001; }
print(x + "\n");
