// loops over integers
local sum = 0;
for (local i = 0; i < 5000000; i++) { sum += i ^ (i >> 3); }
print(sum + "\n");
