/*
 * Turns the text description of a piece of music into a Piece, and a Piece into one channel of
 * samples. parseDescription splits the text into lines of words and goes over them twice, first
 * for the settings of the whole piece and then for voices and notes, before it checks the totals.
 * A Parser walks the words of one line, and any error leaves as a DescriptionError. synthesise
 * relies on those checks: it uses each note's voice index as it stands and expects volumes that
 * add up to no more than 1.
 */
#include "tools/musicmake/MusicDescription.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <sstream>

namespace music {

namespace {

// number counts from 1 and includes blank lines, so that messages match the text. Lines without
// words are dropped, so words[0] can be read without a check.
struct Line {
    int number;
    std::vector<std::string> words;
};

std::vector<Line> splitLines(const std::string& text) {
    std::vector<Line> lines;
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        const size_t hash = raw.find('#');
        if (hash != std::string::npos) raw.resize(hash);
        std::istringstream words(raw);
        Line line{number, {}};
        for (std::string w; words >> w;) line.words.push_back(w);
        if (!line.words.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

// Keeps a reference to its line, which must outlive it, and starts at word 1 because word 0 is the
// keyword the caller has already looked at. A statement with a fixed number of values finishes
// with end(), which refuses leftovers.
class Parser {
public:
    explicit Parser(const Line& line) : line_(line) {}

    [[noreturn]] void fail(const std::string& what) const {
        throw DescriptionError("line " + std::to_string(line_.number) + ": " + what);
    }
    bool more() const { return at_ < line_.words.size(); }
    const std::string& word(const char* what) {
        if (!more()) fail(std::string("missing ") + what);
        return line_.words[at_++];
    }
    // A number in [lo, hi], read in the C locale whatever the user's.
    double number(const char* what, double lo, double hi) {
        const std::string& w = word(what);
        double v = 0;
        const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
        // The whole word must be used up, so "12x" is refused. from_chars accepts "inf" and "nan",
        // hence the extra test.
        if (ec != std::errc() || end != w.data() + w.size() || !std::isfinite(v))
            fail(std::string(what) + " '" + w + "' is not a number");
        if (v < lo || v > hi) {
            std::ostringstream range;
            range << what << " " << w << " is outside " << lo << " to " << hi;
            fail(range.str());
        }
        return v;
    }
    void end() const {
        if (more()) fail("unexpected '" + line_.words[at_] + "'");
    }

private:
    const Line& line_;
    size_t at_ = 1;
};

Wave waveNamed(Parser& p) {
    static const std::map<std::string, Wave> kWaves{
        {"sine", Wave::Sine}, {"triangle", Wave::Triangle}, {"square", Wave::Square}, {"saw", Wave::Saw}};
    const std::string& w = p.word("waveform");
    const auto it = kWaves.find(w);
    if (it == kWaves.end()) p.fail("unknown waveform '" + w + "' (sine, triangle, square or saw)");
    return it->second;
}

void parseVoice(Parser& p, Piece& piece) {
    Voice v;
    v.name = p.word("voice name");
    // Notes find their voice by name, so a second voice of the same name could never be reached.
    for (const Voice& other : piece.voices)
        if (other.name == v.name) p.fail("voice '" + v.name + "' is named twice");
    v.wave = waveNamed(p);
    // Options come in any order, and a repeated one replaces the earlier value; those not given
    // keep the defaults of Voice.
    while (p.more()) {
        const std::string key = p.word("option");
        if (key == "volume") v.volume = p.number("volume", 0, 1);
        else if (key == "attack") v.attackMs = p.number("attack", 0, 10000);
        else if (key == "release") v.releaseMs = p.number("release", 0, 10000);
        else p.fail("unknown voice option '" + key + "' (volume, attack or release)");
    }
    piece.voices.push_back(v);
}

// A pitch: a note name, a frequency with "hz", or "r" for a rest (0).
double pitch(Parser& p, const std::string& w, uint32_t rate) {
    if (w == "r") return 0;
    double hz = noteFrequency(w);
    // Zero from noteFrequency means "not a note name", and only then is the text tried as a
    // frequency: "220hz" fails as a note on its first character, and what stands before "hz" is
    // read as 220.
    if (hz == 0 && w.size() > 2 && w.compare(w.size() - 2, 2, "hz") == 0) {
        const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size() - 2, hz);
        if (ec != std::errc() || end != w.data() + w.size() - 2 || !std::isfinite(hz)) hz = 0;
    }
    if (hz == 0) p.fail("'" + w + "' is not a note (C4, F#3, Bb5, 220hz or r)");
    // Below the ear, or at and above half the rate, where the tone would fold back.
    if (hz < 20 || hz >= rate / 2.0) p.fail("'" + w + "' is outside 20 Hz to half the rate");
    return hz;
}

} // namespace

double Piece::beats() const {
    // A length that is set wins even when the notes run on past it; synthesise then cuts them off.
    if (lengthBeats > 0) return lengthBeats;
    double end = 0;
    // The latest end of any note, since the voices run side by side and may stop at different
    // times.
    for (const Note& n : notes) end = std::max(end, n.startBeat + n.beats);
    return end;
}

size_t Piece::sampleAt(double beat) const {
    // Beats to seconds to samples: beat 1.5 at tempo 120 and rate 48000 is 0.75 s, sample 36000.
    // Positions are rounded from the beat itself and not added up from rounded lengths, so
    // rounding errors do not build up over a piece.
    return static_cast<size_t>(std::llround(beat * 60.0 / tempo * rate));
}

// Returns 0 for anything that is not a letter A to G, an optional accidental and an octave from -1
// to 9; callers take 0 as the sign of failure.
double noteFrequency(const std::string& name) {
    static const int kSemitones[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G from C
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') return 0;
    int semitone = kSemitones[name[0] - 'A'];
    size_t at = 1;
    if (name[at] == '#') ++semitone, ++at;
    else if (name[at] == 'b') --semitone, ++at;
    int octave = 0;
    const auto [end, ec] = std::from_chars(name.data() + at, name.data() + name.size(), octave);
    if (at == name.size() || ec != std::errc() || end != name.data() + name.size() || octave < -1 || octave > 9)
        return 0;
    // The MIDI note number, where A4 is 12 * 5 + 9 = 69 and gives 440 Hz. A semitone of -1 needs
    // no special case: Cb4 is 60 - 1 = 59, the same as B3.
    const int midi = 12 * (octave + 1) + semitone;
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

Piece parseDescription(const std::string& text) {
    Piece piece;
    std::vector<double> voiceEnd;  // where each voice's next note starts, in beats
    const std::vector<Line> lines = splitLines(text);
    // Rate and tempo first, wherever they stand: the notes are checked against the rate.
    for (const Line& line : lines) {
        Parser p(line);
        const std::string& key = line.words[0];
        if (key == "rate") piece.rate = static_cast<uint32_t>(p.number("rate", 8000, 48000));
        else if (key == "tempo") piece.tempo = p.number("tempo", 20, 400);
        else if (key == "quality") piece.quality = p.number("quality", -0.1, 1);
        else if (key == "length") piece.lengthBeats = p.number("length", 0.001, 1e6);
        else continue;
        p.end();
    }
    for (const Line& line : lines) {
        Parser p(line);
        const std::string& key = line.words[0];
        if (key == "voice") {
            parseVoice(p, piece);
            voiceEnd.push_back(0);
        } else if (key == "notes") {
            const std::string& name = p.word("voice name");
            size_t voice = 0;
            while (voice < piece.voices.size() && piece.voices[voice].name != name) ++voice;
            if (voice == piece.voices.size()) p.fail("no voice '" + name + "' before its notes");
            if (!p.more()) p.fail("missing notes");
            while (p.more()) {
                const std::string& w = p.word("note");
                const double hz = pitch(p, w, piece.rate);
                const double beats = p.number("length in beats", 0.001, 1e6);
                // A note starts where its voice's last one ended, so several notes lines for one
                // voice follow on: lengths 1 and 0.5 start at beats 0 and 1, and the next note at
                // 1.5. A rest is stored too, with frequency 0, and moves the time on.
                piece.notes.push_back({voice, voiceEnd[voice], beats, hz});
                voiceEnd[voice] += beats;
            }
        } else if (key != "rate" && key != "tempo" && key != "quality" && key != "length") {
            p.fail("unknown statement '" + key + "'");
        }
    }
    double volumes = 0;
    for (const Voice& v : piece.voices) volumes += v.volume;
    // A voice plays one note at a time, so this limit keeps the sum of all voices within -1 to 1.
    // The small tolerance allows for rounding when decimal volumes are added.
    if (volumes > 1.0 + 1e-9) throw DescriptionError("the voices' volumes add up to more than 1");
    if (piece.beats() <= 0) throw DescriptionError("the piece has no notes");
    // Checked in seconds, since the same number of beats lasts longer at a slow tempo; this bounds
    // the buffer that synthesise allocates.
    if (piece.beats() * 60.0 / piece.tempo > kMaxSeconds)
        throw DescriptionError("the piece is longer than " + std::to_string(int(kMaxSeconds)) + " seconds");
    return piece;
}

namespace {

// Expects a phase from 0 up to but not including 1 and gives a value from -1 to 1. The triangle
// begins at its top: phase 0 gives 1, 0.25 gives 0 and 0.5 gives -1.
double waveAt(Wave wave, double phase) {
    switch (wave) {
    case Wave::Sine: return std::sin(2.0 * M_PI * phase);
    case Wave::Triangle: return 4.0 * std::fabs(phase - 0.5) - 1.0;
    case Wave::Square: return phase < 0.5 ? 1.0 : -1.0;
    case Wave::Saw: return 2.0 * phase - 1.0;
    }
    return 0;
}

} // namespace

std::vector<float> synthesise(const Piece& piece) {
    const size_t total = piece.samples();
    std::vector<double> mix(total, 0.0);
    for (const Note& n : piece.notes) {
        if (n.hz == 0) continue;
        const Voice& v = piece.voices[n.voice];
        // Both ends are limited to the buffer, so a note past a set length is shortened, or has no
        // samples at all.
        const size_t first = std::min(piece.sampleAt(n.startBeat), total);
        const size_t last = std::min(piece.sampleAt(n.startBeat + n.beats), total);
        const double len = double(last - first);
        // The attack takes at most half of the note and the release at most what is left, so the
        // ramps never overlap: in a note of 100 samples, ramps of 80 each become 50 and 50.
        const double attack = std::min(v.attackMs * piece.rate / 1000.0, len / 2);
        const double release = std::min(v.releaseMs * piece.rate / 1000.0, len - attack);
        for (size_t i = first; i < last; ++i) {
            const double t = double(i - first);
            double gain = v.volume;
            // The attack starts from exactly 0, and the release ends one step above it, at 1 /
            // release on the last sample, so that notes begin and end without a click.
            if (attack > 0 && t < attack) gain *= t / attack;
            if (release > 0 && len - t < release) gain *= (len - t) / release;
            // Each note starts at phase 0; the phase is taken modulo 1 in double precision.
            const double cycles = n.hz * t / piece.rate;
            mix[i] += gain * waveAt(v.wave, cycles - std::floor(cycles));
        }
    }
    std::vector<float> out(total);
    // Catches the slight excess over 1 that the volume tolerance and rounding can leave.
    for (size_t i = 0; i < total; ++i) out[i] = static_cast<float>(std::clamp(mix[i], -1.0, 1.0));
    return out;
}

} // namespace music
