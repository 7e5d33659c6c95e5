// generators: creation, resume and foreach over yielded values
function range(n) { for (local i = 0; i < n; i++) yield i; }
local sum = 0;
foreach (v in range(1000000)) sum += v;
local made = 0;
for (local i = 0; i < 50000; i++) {
	local g = range(4);
	while (g.getstatus() != "dead") { local x = resume g; if (x != null) made += x; }
}
print(sum + " " + made + "\n");
