// a find/slice tokenizer: splits a long text at separators by searching forward with find
local line = "alpha beta,gamma;delta epsilon,zeta;eta theta iota,kappa;lambda mu ";
local text = "";
for (local i = 0; i < 400; i++) text += line;
local tokens = 0, chars = 0;
for (local round = 0; round < 10; round++) {
	local pos = 0, n = text.len();
	while (pos < n) {
		local next = n;
		foreach (sep in [" ", ",", ";"]) {
			local at = text.find(sep, pos);
			if (at != null && at < next) next = at;
		}
		if (next > pos) {
			local word = text.slice(pos, next);
			tokens++;
			chars += word.len();
		}
		pos = next + 1;
	}
}
print(tokens + " " + chars + "\n");
