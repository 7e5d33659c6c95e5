// Register use at the limit: a function's "this", its locals and its temporaries share 256
// registers.
function withLocals(n, body) {
	local src = "return function() {\n";
	for (local i = 0; i < n; i++) src += "local v" + i + " = " + i + ";\n";
	return compilestring(src + body + "\n}")();
}
foreach (n in [200, 253, 254, 255, 256]) {
	try {
		local f = withLocals(n, "return v0 + v" + (n - 1) + ";");
		print(n + ": " + f() + "\n");
	} catch (e) {
		print(n + ": " + e + "\n");
	}
}
try {
	print(withLocals(255, "return v254;")() + "\n");
} catch (e) {
	print(e + "\n");
}
