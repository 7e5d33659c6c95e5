/*
 * Parses a picture description into records and rasterises them, one after another, into a colour
 * plane and an alpha plane. draw splits the text into lines of words, takes the size from the
 * first record and hands each later one to drawShape, which reads its fields in order through the
 * line's cursor and evaluates a shape function at every texel of the cell. The first failure stops
 * the work with a message carrying the line number. The remaining functions turn a finished
 * picture into its two bitmaps and derive the second file's name.
 */
#include "tools/texmake/TexturePicture.h"

#include "tools/toolio/ToolIo.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

namespace texmake {
namespace {

constexpr uint32_t kMaxSize = 1024;
constexpr double kPi = 3.14159265358979323846;

// One record and a cursor over its words. The cursor starts at 1 because word 0 names the record;
// each successful or failed read of a present word moves it on, so fields must be taken in their
// written order.
struct Line {
    int number = 0;
    std::vector<std::string> words;
    size_t at = 1;

    // Returns false so that a caller can report and leave in one return statement.
    bool fail(std::string& error, const std::string& what) const {
        error = "line " + std::to_string(number) + ": " + what;
        return false;
    }
    bool more() const { return at < words.size(); }
    // A number in [lo, hi], read the same in every locale.
    bool take(double& v, const char* what, double lo, double hi, std::string& error) {
        if (!more()) return fail(error, std::string("missing ") + what);
        const std::string& w = words[at++];
        // The whole word must be used up, so "12x" is refused, and so is "+5", since from_chars
        // takes no plus sign. It does accept "inf" and "nan", hence the finite test.
        const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
        if (ec != std::errc() || end != w.data() + w.size() || !std::isfinite(v))
            return fail(error, std::string(what) + " '" + w + "' is not a number");
        if (v < lo || v > hi) {
            std::ostringstream range;
            range << what << " " << w << " is outside " << lo << " to " << hi;
            return fail(error, range.str());
        }
        return true;
    }
    // Goes through double, so "8.0" and "1e2" pass as 8 and 100 while "8.5" fails. The range is
    // checked before the cast, which keeps the conversion defined.
    bool takeWhole(uint32_t& v, const char* what, uint32_t lo, uint32_t hi, std::string& error) {
        double d = 0;
        if (!take(d, what, lo, hi, error)) return false;
        if (d != std::floor(d)) return fail(error, std::string(what) + " must be a whole number");
        v = static_cast<uint32_t>(d);
        return true;
    }
    bool end(std::string& error) const { return more() ? fail(error, "unexpected '" + words[at] + "'") : true; }
};

std::vector<Line> splitLines(const std::string& text) {
    std::vector<Line> lines;
    std::istringstream in(text);
    std::string raw;
    for (int number = 1; std::getline(in, raw); ++number) {
        // Without a '#', find gives npos and substr keeps the whole line.
        raw = raw.substr(0, raw.find('#'));
        std::istringstream words(raw);
        Line line;
        line.number = number;
        for (std::string w; words >> w;) line.words.push_back(w);
        // Blank and comment lines are dropped but still counted, so messages match the text file.
        // Every line kept has a word 0, which later code reads untested.
        if (!line.words.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

// The alpha of a shape at (x, y): the texel centre relative to the cell's centre, in units of
// half the cell's width and height (so -1 to 1 across the cell), d its distance from the centre.
using Shape = double (*)(double x, double y, double d, const double* p);

// Corners of a cell lie at d of about 1.41; without the max, the square would make them light up
// again.
double glow(double, double, double d, const double*) {
    const double t = std::max(0.0, 1.0 - d);
    return t * t;
}

// The early return keeps 1 - d positive for the falloffs below. On a ray at d = 0.5 the core is 0,
// the halo 0.05 and the ray 0.5, giving 1 - 0.95 * 0.5 = 0.525.
double spark(double x, double y, double d, const double* p) {
    if (d >= 1.0) return 0.0;
    const double core = std::pow(std::max(0.0, 1.0 - d / 0.35), 2.0);
    const double halo = 0.4 * std::pow(1.0 - d, 3.0);
    // |cos(n/2 theta)| peaks n times round the circle: one ray per peak, fading outwards.
    const double ray = std::pow(std::fabs(std::cos(p[0] * 0.5 * std::atan2(y, x))), 10.0) * (1.0 - d);
    // Laid over each other as light adds up: none of them alone reaches past 1.
    return 1.0 - (1.0 - core) * (1.0 - halo) * (1.0 - ray);
}

// p[0] is the radius and p[1] the reach to either side of it, which must not be 0. With 0.6 and
// 0.2 the band runs from 0.4 to 0.8, and d = 0.7 gives t = 0.5 and alpha 0.5625.
double ring(double, double, double d, const double* p) {
    const double t = std::fabs(d - p[0]) / p[1];
    return t < 1.0 ? (1.0 - t * t) * (1.0 - t * t) : 0.0;
}

double ramp(double x, double y, double, const double*) { return (x + 1.0) * 0.5 * std::sin((y + 1.0) * 0.5 * kPi); }

double fill(double, double, double, const double*) { return 1.0; }

struct ShapeKind {
    const char* name;
    Shape shape;
    int params;
};
// A new shape with parameters also needs a branch in drawShape, which reads and bounds them by
// shape.
constexpr ShapeKind kShapes[] = {{"glow", glow, 0}, {"spark", spark, 1}, {"ring", ring, 2}, {"ramp", ramp, 0},
                                 {"fill", fill, 0}};

// Reads and checks the complete record before it touches a texel.
bool drawShape(Line& line, Picture& out, std::string& error) {
    const ShapeKind* kind = nullptr;
    for (const ShapeKind& k : kShapes)
        if (line.words[0] == k.name) kind = &k;
    if (!kind) return line.fail(error, "unknown shape '" + line.words[0] + "' (glow, spark, ring, ramp or fill)");
    uint32_t x0 = 0, y0 = 0, w = 0, h = 0;
    // The order matters: x0 and y0 set the limits for the size. In a picture 64 wide, x = 48
    // leaves a width of at most 16, so the loops below stay inside the planes.
    if (!line.takeWhole(x0, "x", 0, out.width - 1, error) || !line.takeWhole(y0, "y", 0, out.height - 1, error) ||
        !line.takeWhole(w, "width", 1, out.width - x0, error) || !line.takeWhole(h, "height", 1, out.height - y0, error))
        return false;
    double params[2] = {};
    if (kind->shape == spark) {
        if (!line.take(params[0], "ray count", 2, 16, error)) return false;
    } else if (kind->shape == ring) {
        if (!line.take(params[0], "radius", 0, 1, error) || !line.take(params[1], "width", 0.01, 1, error))
            return false;
    }
    uint8_t colour[3] = {255, 255, 255};
    if (line.more()) {
        const std::string& c = line.words[line.at++];
        uint32_t v = 0;
        const auto [end, ec] = std::from_chars(c.data(), c.data() + c.size(), v, 16);
        if (c.size() != 6 || ec != std::errc() || end != c.data() + c.size())
            return line.fail(error, "colour '" + c + "' is not RRGGBB in hexadecimal");
        // FF8000 is shifted by 16, 8 and 0 bits, giving 255, 128, 0.
        for (int i = 0; i < 3; ++i) colour[i] = static_cast<uint8_t>(v >> (16 - 8 * i));
    }
    if (!line.end(error)) return false;
    for (uint32_t y = y0; y < y0 + h; ++y)
        for (uint32_t x = x0; x < x0 + w; ++x) {
            // The added 0.5 samples texel centres: a cell 4 wide gets u = -0.75, -0.25, 0.25,
            // 0.75, the same on both sides.
            const double u = (x - x0 + 0.5) / (w * 0.5) - 1.0, v = (y - y0 + 0.5) / (h * 0.5) - 1.0;
            const double a = std::clamp(kind->shape(u, v, std::sqrt(u * u + v * v), params), 0.0, 1.0);
            const size_t at = size_t(y) * out.width + x;
            out.alpha[at] = static_cast<uint8_t>(std::lround(a * 255.0));
            std::copy(colour, colour + 3, out.rgb.begin() + static_cast<std::ptrdiff_t>(at * 3));
        }
    return true;
}

} // namespace

// Draws into a local picture and moves it out at the end, so out keeps its old content when any
// record fails.
bool draw(const std::string& text, Picture& out, std::string& error) {
    std::vector<Line> lines = splitLines(text);
    if (lines.empty()) return (error = "empty description: it must start with \"picture W H\"", false);
    Line& head = lines[0];
    if (head.words[0] != "picture") return head.fail(error, "a description starts with \"picture W H\"");
    Picture p;
    if (!head.takeWhole(p.width, "width", 1, kMaxSize, error) || !head.takeWhole(p.height, "height", 1, kMaxSize, error) ||
        !head.end(error))
        return false;
    p.rgb.assign(size_t(p.width) * p.height * 3, 0);
    p.alpha.assign(size_t(p.width) * p.height, 0);
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].words[0] == "picture") return lines[i].fail(error, "a second \"picture\"");
        if (!drawShape(lines[i], p, error)) return false;
    }
    out = std::move(p);
    return true;
}

std::vector<uint8_t> colourFile(const Picture& p) { return toolio::bitmap24(p.width, p.height, p.rgb); }

// The alpha goes into all three channels, so the order in which a bitmap stores them makes no
// difference.
std::vector<uint8_t> alphaFile(const Picture& p) {
    std::vector<uint8_t> grey;
    grey.reserve(p.alpha.size() * 3);
    for (uint8_t a : p.alpha) grey.insert(grey.end(), {a, a, a});
    return toolio::bitmap24(p.width, p.height, grey);
}

// A dot counts as the extension's start only after the last slash: "a.b/pic" becomes "a.b/pic_a".
// Without an extension the suffix goes at the end.
std::string companionPath(const std::string& picturePath) {
    const size_t slash = picturePath.find_last_of('/');
    const size_t dot = picturePath.find_last_of('.');
    const size_t stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : picturePath.size();
    return picturePath.substr(0, stem) + "_a" + picturePath.substr(stem);
}

} // namespace texmake
