// word count over tables: counts, per word and per first letter, words of a generated text
local syllables = ["ka", "to", "ri", "mu", "se", "na", "lo", "pe", "vi", "da"];
local words = [];
local seed = 12345;
for (local i = 0; i < 600000; i++) {
	seed = (seed * 1103515245 + 12345) & 0x7fffffff;
	local w = syllables[seed % 10] + syllables[(seed / 10) % 10];
	if (seed % 3 == 0) w += syllables[(seed / 100) % 10];
	words.append(w);
}
local counts = {}, initials = {};
foreach (w in words) {
	if (w in counts) counts[w]++; else counts[w] <- 1;
	local c = w.slice(0, 1);
	if (c in initials) initials[c] += 1; else initials[c] <- 1;
}
local distinct = 0, most = 0;
foreach (w, n in counts) { distinct++; if (n > most) most = n; }
print(distinct + " " + most + " " + initials.len() + "\n");
