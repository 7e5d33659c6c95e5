/*
 * Compiles the small text form into one of two binary effect formats. compile strips comments,
 * numbers the remaining lines and lets the first word choose the format; compileDefinition or
 * compileData then fills an in-memory description, checking it line by line, and writeDefinition
 * or writeData turns that into bytes. The two writers can also be called directly and do not
 * repeat the parser's checks. Their output goes through Out, which keys a byte as it is appended,
 * so the bytes must be produced strictly in file order.
 */
#include "tools/efmake/effect_writer.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "graphics3d/L3DEffectData.h"

namespace efmake {
namespace {

// The wider writers all end in u8, the one place that appends. A byte pushed straight into the
// vector would miss its key, and an Out must start empty because the key is taken from the
// buffer's current size.
class Out {
public:
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof(bits));
        u32(bits);
    }
    // Each byte keyed by its position.
    void u8(uint8_t v) { bytes.push_back(static_cast<uint8_t>(v ^ (bytes.size() & 0xFF))); }
    std::vector<uint8_t> bytes;
};

// The slot of the i-th described value of a layout (values are given in slot order).
int slotOrderIndex(const L3D_EFFECT_EVENT_LAYOUT& layout, int slot) {
    // Counts the fields with a lower slot, which gives the index of this slot's value in
    // Event::values. For a layout with slots 5, 2, 9, slot 2 maps to 0, slot 5 to 1 and slot 9 to
    // 2.
    int before = 0;
    for (int f = 0; f < layout.count; ++f) before += layout.fields[f].slot < slot;
    return before;
}

// Fields go out in layout order while the values are held in slot order, so each one is looked up
// through slotOrderIndex.
void writePart(Out& o, int32_t version, const Part& p) {
    if (version >= 4) o.u32(p.flags);
    o.i32(static_cast<int32_t>(p.events.size()));
    for (const Event& e : p.events) {
        o.i32(e.frame);
        o.i32(e.kind);
        // Without a layout there is nothing to write after the frame and kind; the next event
        // follows at once.
        if (e.kind < 0 || e.kind >= kL3DEffectEventKinds) continue;
        const L3D_EFFECT_EVENT_LAYOUT& layout = l3dEffectEventLayout(e.kind);
        for (int f = 0; f < layout.count; ++f) {
            const L3D_EFFECT_FIELD& field = layout.fields[f];
            // A skipped field still has its place among the values, since slotOrderIndex counts
            // the fields of every version. The same values can therefore be written for any
            // version.
            if (version < field.sinceVersion) continue;
            const size_t at = static_cast<size_t>(slotOrderIndex(layout, field.slot));
            // Ends the whole part, not just this event: later events are left out although the
            // count above includes them.
            if (at >= e.values.size()) return;
            // Values are doubles, which hold any 32-bit integer exactly; a fraction given for an
            // integer field is cut off, so 2.9 is stored as 2.
            if (field.type == L3DEffectFieldType::Int)
                o.i32(static_cast<int32_t>(e.values[at]));
            else
                o.f32(static_cast<float>(e.values[at]));
        }
    }
}

} // namespace

int eventValueCount(int32_t kind) {
    if (kind < 0 || kind >= kL3DEffectEventKinds) return -1;
    // Counts the fields of every version, so a description lists them all even when its version
    // stores fewer.
    return l3dEffectEventLayout(kind).count;
}

std::vector<uint8_t> writeDefinition(const Definition& d) {
    Out o;
    o.u32(kL3DEffectDefinitionMagic);
    o.i32(0);
    o.i32(static_cast<int32_t>(d.textureFlags.size()));
    for (uint8_t f : d.textureFlags) o.u8(f);
    o.i32(static_cast<int32_t>(d.images.size()));
    for (const Image& im : d.images) {
        o.i32(im.texture);
        // The order in this list is the order in the file.
        for (float v : {im.uA, im.vA, im.uB, im.vB, im.pivotX, im.pivotY}) o.f32(v);
        // These zeros are keyed like any other byte, so they do not appear as zeros in the result.
        for (int i = 0; i < 8; ++i) o.u8(0);
        for (float c : im.colour) o.f32(c);
        o.i32(im.blend);
    }
    o.i32(static_cast<int32_t>(d.models.size()));
    for (const Model& m : d.models) {
        o.i32(static_cast<int32_t>(m.vertices.size()));
        for (const ModelVertex& v : m.vertices) {
            for (float f : v.position) o.f32(f);
            for (float f : v.colour) o.f32(f);
            for (float f : v.st) o.f32(f);
        }
        o.i32(static_cast<int32_t>(m.indices.size()));
        for (int32_t i : m.indices) o.i32(i);
    }
    return o.bytes;
}

std::vector<uint8_t> writeData(const Data& d) {
    Out o;
    o.u32(kL3DEffectDataMagic);
    o.i32(d.version);
    o.i32(static_cast<int32_t>(d.roots.size()));
    for (const Root& r : d.roots) {
        o.u32(r.flags);
        writePart(o, d.version, r.self);
        o.i32(static_cast<int32_t>(r.parts.size()));
        for (const Part& p : r.parts) writePart(o, d.version, p);
        if (d.version == 0) {
            // The count is of pairs, not values. With 5 values, 2 pairs are counted and written
            // and the last value is dropped, which keeps count and data in step.
            o.i32(static_cast<int32_t>(r.pairs.size() / 2));
            for (size_t i = 0; i + 1 < r.pairs.size(); i += 2) {
                o.i32(r.pairs[i]);
                o.i32(r.pairs[i + 1]);
            }
        }
    }
    return o.bytes;
}

namespace {

// Reads one line word by word. fail stores the message in the caller's string and returns false,
// so a check can report and return in one statement.
struct LineReader {
    std::istringstream in;
    int line;
    std::string& error;
    bool fail(const std::string& what) {
        error = "line " + std::to_string(line) + ": " + what;
        return false;
    }
    // Stops at the first character that does not fit: for "5x" it takes 5 and leaves "x" to the
    // next take or to end, which rejects it.
    template <class T>
    bool take(T& v, const char* what) {
        if (in >> v) return true;
        return fail(std::string("expected ") + what);
    }
    bool end() {
        std::string rest;
        if (in >> rest) return fail("unexpected \"" + rest + "\"");
        return true;
    }
    // The rest of the line as numbers.
    template <class T>
    bool rest(std::vector<T>& out) {
        std::string word;
        while (in >> word) {
            std::istringstream w(word);
            T v;
            // The eof test demands that the whole word was used. Reading integers, "1.5" stops at
            // the dot and is refused. An empty rest of the line succeeds and adds nothing.
            if (!(w >> v) || !w.eof()) return fail("\"" + word + "\" is not a number");
            out.push_back(v);
        }
        return true;
    }
};

// Records may only refer back: an image to textures already declared, an index to vertices already
// given. vertex and index lines belong to the latest model.
bool compileDefinition(std::vector<std::pair<int, std::string>>& lines, size_t from, Definition& d,
                       std::string& error) {
    for (size_t i = from; i < lines.size(); ++i) {
        LineReader r{std::istringstream(lines[i].second), lines[i].first, error};
        std::string word;
        r.in >> word;
        if (word == "texture") {
            // Read as int because a stream would read a uint8_t as one character, turning "7" into
            // 55.
            int flags;
            if (!r.take(flags, "texture flags") || !r.end()) return false;
            if (flags < 0 || flags > 255) return r.fail("texture flags must be 0 to 255");
            d.textureFlags.push_back(static_cast<uint8_t>(flags));
        } else if (word == "image") {
            Image im;
            if (!r.take(im.texture, "texture number")) return false;
            for (float* f : {&im.uA, &im.vA, &im.uB, &im.vB, &im.pivotX, &im.pivotY, &im.colour[0], &im.colour[1],
                             &im.colour[2], &im.colour[3]})
                if (!r.take(*f, "a number")) return false;
            if (!r.take(im.blend, "blend kind") || !r.end()) return false;
            if (im.texture < 0 || static_cast<size_t>(im.texture) >= d.textureFlags.size())
                return r.fail("image names texture " + std::to_string(im.texture) + ", which is not declared");
            if (im.blend < 0 || im.blend >= kL3DEffectBlendKinds) return r.fail("blend kind must be 0 to 5");
            d.images.push_back(im);
        } else if (word == "model") {
            if (!r.end()) return false;
            d.models.emplace_back();
        } else if (word == "vertex" || word == "index") {
            if (d.models.empty()) return r.fail(word + " before any model");
            Model& m = d.models.back();
            if (word == "vertex") {
                ModelVertex v;
                for (float* f : {&v.position[0], &v.position[1], &v.position[2], &v.colour[0], &v.colour[1],
                                 &v.colour[2], &v.colour[3], &v.st[0], &v.st[1]})
                    if (!r.take(*f, "a number")) return false;
                if (!r.end()) return false;
                m.vertices.push_back(v);
            } else {
                std::vector<int32_t> values;
                if (!r.rest(values)) return false;
                // The whole line is checked before any of it is added to the model.
                for (int32_t v : values)
                    if (v < 0 || static_cast<size_t>(v) >= m.vertices.size())
                        return r.fail("index " + std::to_string(v) + " names no vertex of the model");
                m.indices.insert(m.indices.end(), values.begin(), values.end());
            }
        } else {
            return r.fail("unknown record \"" + word + "\" in an efsd description");
        }
    }
    // Checked at the end because a triangle may be split over several index lines. Models are
    // numbered from 0 in the message.
    for (size_t m = 0; m < d.models.size(); ++m)
        if (d.models[m].indices.size() % 3)
            return (error = "model " + std::to_string(m) + ": the index count is not a multiple of 3", false);
    return true;
}

bool compileData(std::vector<std::pair<int, std::string>>& lines, size_t from, Data& d, std::string& error) {
    // Points at the part that receives the next event. Adding a root or part may move the vector's
    // elements, so it is set again straight after each push_back.
    Part* part = nullptr;
    for (size_t i = from; i < lines.size(); ++i) {
        LineReader r{std::istringstream(lines[i].second), lines[i].first, error};
        std::string word;
        r.in >> word;
        if (word == "root") {
            Root root;
            if (!r.take(root.flags, "root flags") || !r.end()) return false;
            d.roots.push_back(root);
            // The root line sets only the root's flags; its own part keeps the default flags of 1.
            part = &d.roots.back().self;
        } else if (word == "part") {
            if (d.roots.empty()) return r.fail("part before any root");
            Part p;
            if (!r.take(p.flags, "part flags") || !r.end()) return false;
            d.roots.back().parts.push_back(p);
            part = &d.roots.back().parts.back();
        } else if (word == "event") {
            if (!part) return r.fail("event before any root");
            Event e;
            if (!r.take(e.frame, "frame") || !r.take(e.kind, "kind") || !r.rest(e.values)) return false;
            // Looked up before the count is compared, so that an unknown kind gets its own message
            // instead of a wrong count.
            const int want = eventValueCount(e.kind);
            if (want < 0) return r.fail("event kind " + std::to_string(e.kind) + " does not exist (0 to 39)");
            if (static_cast<int>(e.values.size()) != want)
                return r.fail("event kind " + std::to_string(e.kind) + " takes " + std::to_string(want) +
                              " values, not " + std::to_string(e.values.size()));
            part->events.push_back(e);
        } else if (word == "pairs") {
            if (d.roots.empty()) return r.fail("pairs before any root");
            if (d.version != 0) return r.fail("only version 0 stores pairs");
            std::vector<int32_t> values;
            if (!r.rest(values)) return false;
            if (values.size() % 2) return r.fail("pairs need an even count of values");
            auto& pairs = d.roots.back().pairs;
            // Several pairs lines add up; each must hold an even count by itself.
            pairs.insert(pairs.end(), values.begin(), values.end());
        } else {
            return r.fail("unknown record \"" + word + "\" in an efdt description");
        }
    }
    return true;
}

} // namespace

// out is assigned only on success, so a failed call leaves it as it was.
bool compile(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    std::vector<std::pair<int, std::string>> lines;
    std::istringstream in(text);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        // Without a '#', find returns npos and substr keeps the whole line. Blank lines are
        // dropped but still counted, so messages give the line number of the source text.
        line = line.substr(0, line.find('#'));
        if (line.find_first_not_of(" \t\r") != std::string::npos) lines.emplace_back(n, line);
    }
    if (lines.empty()) return (error = "empty description: it must start with \"efsd\" or \"efdt VERSION\"", false);
    LineReader head{std::istringstream(lines[0].second), lines[0].first, error};
    std::string kind;
    head.in >> kind;
    if (kind == "efsd") {
        if (!head.end()) return false;
        Definition d;
        if (!compileDefinition(lines, 1, d, error)) return false;
        out = writeDefinition(d);
        return true;
    }
    if (kind == "efdt") {
        Data d;
        if (!head.take(d.version, "version") || !head.end()) return false;
        if (d.version < 0 || d.version > kL3DEffectDataMaxVersion) return head.fail("efdt version must be 0 to 4");
        if (!compileData(lines, 1, d, error)) return false;
        out = writeData(d);
        return true;
    }
    return head.fail("a description starts with \"efsd\" or \"efdt VERSION\"");
}

} // namespace efmake
