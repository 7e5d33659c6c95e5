/*
 * Turns the text description of a model into a Model, throwing DescriptionError at the first fault
 * found. parseDescription splits the text into lines, splitWords cuts each line into words, and
 * Parser::line appends what the words say to the model being built. Parser keeps the open block,
 * the current material and the current map between lines, so the order of statements carries
 * meaning: a name must be defined before a line refers to it. References to parts, bones, groups
 * and morphmaps become numbers from 1 as they are read, with 0 for none. After the last line,
 * finish fills in pivots and check tests the indices and animations that need the whole model.
 */
#include "tools/dgomake/DgoDescription.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "base/DString.h"

namespace dgo {
namespace {

// Quotes and '#' are special only at the start of a word: a#b is one word, and "a"b gives the two
// words a and b. There is no escape, so a quoted word cannot hold a quote, but it may hold '#' or
// be empty. A blank or comment line gives an empty list.
std::vector<std::string> splitWords(const std::string& line, int lineNo) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // std::getline leaves the '\r' of a CRLF line in place; counting it as a blank keeps it
        // out of the last word.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            const size_t end = line.find('"', i + 1);
            if (end == std::string::npos) throw DescriptionError("line " + std::to_string(lineNo) + ": unclosed quote");
            words.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
            words.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return words;
}

// Whether the engine, finding parts and animations by name, takes the two for one.
bool sameName(const std::string& a, const std::string& b) { return noxl::DStrCompareNoCase(a.c_str(), b.c_str()) == 0; }

// Holds the model under construction and the state that ties each statement to the lines before
// it. Call line for the statements in text order, then finish once.
class Parser {
public:
    Model model;
    std::vector<int> animLines; // the line of each anim statement

    // Handles one statement; w must hold at least the keyword, since w[0] is read unchecked. Each
    // branch takes its values through word, integer, number and the like, which move at_ forward,
    // so the order of these calls is the order of the words on the line.
    void line(const std::vector<std::string>& w, int lineNo) {
        words_ = &w;
        lineNo_ = lineNo;
        at_ = 1;
        const std::string& k = w[0];
        if (k == "version") {
            model.version = static_cast<int32_t>(integer());
            // The cast in the line above wraps large values, so 4294967295 arrives here as -1 and
            // is refused as well.
            if (model.version < 0 || model.version > 12) fail("version must be 0 to 12");
        } else if (k == "model") {
            model.name = word();
        } else if (k == "part") {
            const std::string name = word();
            for (const Part& p : model.parts)
                if (sameName(p.name, name)) fail("part '" + name + "' defined twice");
            model.parts.emplace_back();
            model.parts.back().name = name;
            partBones_.emplace_back();
            // A new part has no material or map yet. Without these resets a position line could
            // index the new part's empty material list, and a weight line would still add to a map
            // of the previous part.
            material_ = -1;
            map_ = nullptr;
            context_ = Context::Part;
        } else if (k == "color") {
            // Values above INT32_MAX are needed here: 0xFF000000 is 4278190080, which integer
            // accepts because its upper limit is UINT32_MAX.
            part().colors.push_back(static_cast<uint32_t>(integer()));
        } else if (k == "uv") {
            const float u = number();
            part().uvs.push_back({u, number()});
        } else if (k == "material") {
            Material m;
            m.name = fixedName();
            m.texture = fixedName();
            part().materials.push_back(m);
            // An index stays good when the materials vector grows and moves its elements, which a
            // pointer would not.
            material_ = static_cast<int>(part().materials.size()) - 1;
        } else if (k == "position") {
            material().positions.push_back(vec3());
        } else if (k == "normal") {
            material().normals.push_back(vec3());
        } else if (k == "vertex") {
            std::array<uint32_t, 4> v;
            // A negative index such as -1 wraps to 4294967295 and is then refused by check as past
            // the end of its table.
            for (uint32_t& x : v) x = static_cast<uint32_t>(integer());
            material().vertices.push_back(v);
        } else if (k == "triangle") {
            for (int i = 0; i < 3; ++i) material().indices.push_back(static_cast<uint32_t>(integer()));
        } else if (k == "pivot") {
            material().pivot = vec3();
            // Records that a pivot was given, since an explicit 0 0 0 looks the same as the
            // default. The material() call above has already failed if there is no open material,
            // so both indices are valid.
            pivotGiven_.insert({model.parts.size() - 1, static_cast<size_t>(material_)});
        } else if (k == "bone") {
            bone();
        } else if (k == "weightmap" || k == "morphmap") {
            auto& list = k == "weightmap" ? part().weightMaps : part().morphMaps;
            list.push_back(Map{fixedName(), {}});
            // The pointer is to the newest element of its list. It stays valid because the next
            // map of either kind replaces it and a new part clears it.
            map_ = &list.back();
            mapIsWeight_ = k == "weightmap";
        } else if (k == "weight" || k == "target") {
            if (!map_ || mapIsWeight_ != (k == "weight")) fail("'" + k + "' outside a " + (k == "weight" ? "weightmap" : "morphmap"));
            MapElement e;
            e.material = static_cast<uint32_t>(integer());
            e.vertex = static_cast<uint32_t>(integer());
            // A weight fills only value[0] and leaves the other five at 0; a target fills all six,
            // position first and then normal.
            const int n = k == "weight" ? 1 : 6;
            for (int i = 0; i < n; ++i) e.value[i] = number();
            map_->elements.push_back(e);
        } else if (k == "shader") {
            shaderTarget().push_back(shader());
        } else if (k == "group") {
            model.partGroups.push_back(PartGroup{word(), {}});
            context_ = Context::Group;
        } else if (k == "entry") {
            if (model.partGroups.empty() || context_ != Context::Group) fail("'entry' outside a group");
            GroupEntry e;
            e.part = partNumber(word());
            while (more()) {
                const std::string opt = word();
                // Options are read from left to right, and bone looks in the part that parent has
                // set. With bone first, e.parent is still 0 and boneNumber fails.
                if (opt == "parent") e.parent = partNumber(word());
                else if (opt == "bone") e.parentBone = boneNumber(e.parent, word());
                else if (opt == "offset") e.offset = vec3();
                else fail("unknown entry option '" + opt + "'");
            }
            model.partGroups.back().entries.push_back(e);
        } else if (k == "collision") {
            CollGroup g;
            g.name = word();
            g.kind = static_cast<int32_t>(integer());
            g.flags = static_cast<int32_t>(integer());
            model.collGroups.push_back(g);
            context_ = Context::Collision;
        } else if (k == "sphere") {
            if (model.collGroups.empty() || context_ != Context::Collision) fail("'sphere' outside a collision group");
            Sphere s;
            s.part = partNumber(word());
            // The optional pair is told apart by its keyword alone, as the word here is otherwise
            // the X coordinate. Without it the bone stays 0.
            if (peek() == "bone") {
                word();
                s.bone = boneNumber(s.part, word());
            }
            s.centre = vec3();
            s.radius = number();
            model.collGroups.back().spheres.push_back(s);
        } else if (k == "anim") {
            Anim a;
            a.name = word();
            for (const Anim& other : model.anims)
                if (sameName(other.name, a.name)) fail("anim '" + a.name + "' defined twice");
            a.length = static_cast<int32_t>(integer());
            a.loopFrame = static_cast<int32_t>(integer());
            if (a.length < 0) fail("a length of " + std::to_string(a.length) + " frames");
            if (a.loopFrame < 0) fail("a loop frame of " + std::to_string(a.loopFrame));
            // A loop frame equal to the length is allowed: length 30 takes loop frames 0 to 30.
            if (a.loopFrame > a.length)
                fail("loop frame " + std::to_string(a.loopFrame) + " past the length " + std::to_string(a.length));
            if (more()) {
                if (word() != "group") fail("expected 'group'");
                a.group = groupNumber(word());
            }
            model.anims.push_back(a);
            animLines.push_back(lineNo_);
            context_ = Context::Anim;
        } else if (k == "motion") {
            Motion m;
            m.part = partNumber(word());
            if (more()) {
                if (word() != "bone") fail("expected 'bone'");
                m.bone = boneNumber(m.part, word());
            }
            anim().motions.push_back(m);
        } else if (k == "morphgroup") {
            Motion& m = motion();
            // Bone numbers start at 1, so a nonzero value means the motion belongs to a bone and
            // not to the part itself.
            if (m.bone) fail("'morphgroup' in the motion of a bone (morphs move the part's own vertices)");
            m.morphGroups.push_back(MorphGroup{word(), {}});
        } else if (k == "morph") {
            Motion& m = motion();
            if (m.morphGroups.empty()) fail("'morph' before any 'morphgroup'");
            Morph morph;
            morph.frame = static_cast<int32_t>(integer());
            const std::vector<Morph>& earlier = m.morphGroups.back().morphs;
            // Each step approaches its shape from the one before: frames must rise.
            if (morph.frame < 0 || (!earlier.empty() && morph.frame <= earlier.back().frame))
                fail("morph frame " + std::to_string(morph.frame) + " does not follow the frame before");
            morph.map = morphMapNumber(m.part, word());
            m.morphGroups.back().morphs.push_back(morph);
        } else if (k == "key") {
            Motion& target = motion();
            Key key;
            key.frame = static_cast<int32_t>(integer());
            key.translation = vec3();
            for (float& f : key.rotation) f = number();
            key.scale = vec3();
            while (more()) {
                const std::string f = word();
                // The flags are joined bit by bit, so spline and hidden together give 3 and their
                // order or repetition does not matter.
                if (f == "spline") key.flags |= 2;
                else if (f == "hidden") key.flags |= 1;
                else fail("unknown key flag '" + f + "'");
            }
            target.keys.push_back(key);
        } else if (k == "event") {
            anim().events.push_back(event());
        } else {
            fail("unknown statement '" + k + "'");
        }
        // Each branch must have used up its words. This catches a surplus value, such as a fourth
        // coordinate on a position line, which would otherwise be dropped silently.
        if (more()) fail("unexpected '" + peek() + "'");
    }

    // A material without a pivot line stores the centre of its positions (per axis, the middle
    // of the smallest and largest value), as the engine computes it for files that carry none.
    void finish() {
        for (size_t pi = 0; pi < model.parts.size(); ++pi)
            for (size_t mi = 0; mi < model.parts[pi].materials.size(); ++mi) {
                Material& m = model.parts[pi].materials[mi];
                // A material with no positions keeps the default pivot 0 0 0; positions[0] below
                // relies on this test.
                if (pivotGiven_.count({pi, mi}) || m.positions.empty()) continue;
                Vec3 lo = m.positions[0], hi = m.positions[0];
                for (const Vec3& p : m.positions)
                    for (int a = 0; a < 3; ++a) {
                        if (p[a] < lo[a]) lo[a] = p[a];
                        if (p[a] > hi[a]) hi[a] = p[a];
                    }
                // This is the middle of the extent, not the mean of the points: x values -1, 0 and
                // 3 give (-1 + 3) * 0.5 = 1.
                for (int a = 0; a < 3; ++a) m.pivot[a] = (lo[a] + hi[a]) * 0.5f;
            }
    }

private:
    // The kind of block the last opening statement began. Only a part statement sets it back to
    // Part, so once a group, collision or anim line follows, the earlier parts can gain no more
    // bones, materials or maps. The bone and morphmap numbers handed out after that point
    // therefore stay correct.
    enum class Context { Part, Group, Collision, Anim };

    // Being noreturn, it can end functions such as partNumber that have no value to return when a
    // search fails.
    [[noreturn]] void fail(const std::string& what) const {
        throw DescriptionError("line " + std::to_string(lineNo_) + ": " + what);
    }
    bool more() const { return at_ < words_->size(); }
    // Gives an empty string at the end of the line, so callers can compare it with a keyword
    // without asking more() first.
    std::string peek() const { return more() ? (*words_)[at_] : std::string(); }
    std::string word() {
        if (!more()) fail("'" + (*words_)[0] + "' needs more values");
        return (*words_)[at_++];
    }
    // A name the file stores in a fixed field: at most 262 bytes.
    std::string fixedName() {
        std::string w = word();
        if (w.size() > 262) fail("a name of " + std::to_string(w.size()) + " bytes (at most 262 are stored)");
        return w;
    }
    // Accepts -2147483648 to 4294967295, the union of the signed and unsigned 32-bit ranges;
    // callers cast to the type they store. 010 reads as 10 and 0x10 as 16, while a bare 0x fails
    // because the x is left over.
    long long integer() {
        const std::string w = word();
        // strtoll reports overflow through errno but never clears it, so an old value would make a
        // good number fail.
        errno = 0;
        char* end = nullptr;
        // Decimal, or hexadecimal after 0x (a leading zero does not make octal).
        const bool hex = w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X');
        const long long v = std::strtoll(w.c_str(), &end, hex ? 16 : 10);
        if (end == w.c_str() || *end || errno || v < INT32_MIN || v > UINT32_MAX) fail("'" + w + "' is not an integer");
        return v;
    }
    float number() {
        const std::string w = word();
        std::istringstream in(w);
        // A stream starts with the global locale, which may expect a decimal comma; the classic
        // one reads 1.5 the same way everywhere.
        in.imbue(std::locale::classic());
        float f;
        // The eof test demands that the whole word was used, so 1.5x is refused and not read as
        // 1.5.
        if (!(in >> f) || !in.eof()) fail("'" + w + "' is not a number");
        return f;
    }
    Vec3 vec3() {
        Vec3 v;
        for (float& f : v) f = number();
        return v;
    }
    Color color() {
        Color c;
        for (float& f : c) f = number();
        return c;
    }
    // Gives the newest part, and only while its block is open. The reference holds until the next
    // part is added, so it is fetched afresh for each statement.
    Part& part() {
        if (model.parts.empty()) fail("'" + (*words_)[0] + "' before any 'part'");
        if (context_ != Context::Part) fail("'" + (*words_)[0] + "' outside a part");
        return model.parts.back();
    }
    Material& material() {
        // Tested before part(), so a line in a part without materials gets the message about the
        // missing material.
        if (material_ < 0) fail("'" + (*words_)[0] + "' before any 'material'");
        return part().materials[material_];
    }
    Anim& anim() {
        if (model.anims.empty() || context_ != Context::Anim) fail("'" + (*words_)[0] + "' outside an anim");
        return model.anims.back();
    }
    Motion& motion() {
        if (anim().motions.empty()) fail("'" + (*words_)[0] + "' before any 'motion'");
        return anim().motions.back();
    }
    // Chooses the owner of a shader line from the open block: the anim, the latest group entry or
    // the part. The model itself takes it before the first part and also inside a collision block.
    std::vector<ShaderOpt>& shaderTarget() {
        if (context_ == Context::Anim) return anim().shaders;
        if (context_ == Context::Group) {
            if (model.partGroups.back().entries.empty()) fail("'shader' in a group before any 'entry'");
            return model.partGroups.back().entries.back().shaders;
        }
        if (context_ == Context::Part && !model.parts.empty()) return part().shaders;
        return model.shaders;
    }

    // Adds a bone to the newest part, at the top level or under a parent that an earlier line
    // defined. The parent is looked up after all options are read, so they may come in any order.
    void bone() {
        Part& p = part();
        Bone b;
        b.name = fixedName();
        std::string parent;
        while (more()) {
            const std::string opt = word();
            if (opt == "parent") parent = word();
            else if (opt == "weightmap") b.weightMap = fixedName();
            else if (opt == "at") b.position = vec3();
            else fail("unknown bone option '" + opt + "'");
        }
        auto& names = partBones_.back();
        // Unique across the part's whole tree, not just among siblings, because findBone and
        // numberBone stop at the first bone with the name.
        if (names.count(b.name)) fail("bone '" + b.name + "' defined twice");
        std::vector<Bone>* siblings = &p.bones;
        if (!parent.empty()) {
            Bone* found = findBone(p.bones, parent);
            if (!found) fail("unknown parent bone '" + parent + "'");
            siblings = &found->children;
        }
        siblings->push_back(b);
        names[b.name] = 1;
    }
    static Bone* findBone(std::vector<Bone>& list, const std::string& name) {
        for (Bone& b : list) {
            if (b.name == name) return &b;
            if (Bone* c = findBone(b.children, name)) return c;
        }
        return nullptr;
    }
    // Counts bones depth first, each parent before its children, and stops with n at the match. If
    // A has children B and C and is followed by D, the numbers are A 1, B 2, C 3, D 4. preorder
    // must visit in the same order, as checkAnims compares its positions with these numbers.
    static bool numberBone(const std::vector<Bone>& list, const std::string& name, int32_t& n) {
        for (const Bone& b : list) {
            ++n;
            if (b.name == name) return true;
            if (numberBone(b.children, name, n)) return true;
        }
        return false;
    }
    // The spelling must match exactly: body does not find a part named Body, even though the two
    // could not both be defined.
    int32_t partNumber(const std::string& name) {
        for (size_t i = 0; i < model.parts.size(); ++i)
            if (model.parts[i].name == name) return static_cast<int32_t>(i + 1);
        fail("unknown part '" + name + "'");
    }
    // The caller passes a part number from partNumber, so 0 can only mean that no part was named.
    // Numbering starts afresh in each part.
    int32_t boneNumber(int32_t part, const std::string& name) {
        if (part == 0) fail("bone '" + name + "' without a part");
        int32_t n = 0;
        if (!numberBone(model.parts[part - 1].bones, name, n)) fail("unknown bone '" + name + "'");
        return n;
    }
    // "-" is the part's own unmorphed shape.
    int32_t morphMapNumber(int32_t part, const std::string& name) {
        if (name == "-") return 0;
        const std::vector<Map>& maps = model.parts[part - 1].morphMaps;
        for (size_t i = 0; i < maps.size(); ++i)
            if (maps[i].name == name) return static_cast<int32_t>(i + 1);
        fail("unknown morphmap '" + name + "' of part '" + model.parts[part - 1].name + "'");
    }
    int32_t groupNumber(const std::string& name) {
        for (size_t i = 0; i < model.partGroups.size(); ++i)
            if (model.partGroups[i].name == name) return static_cast<int32_t>(i + 1);
        fail("unknown group '" + name + "'");
    }

    ShaderOpt shader() {
        // The position in this list is the number stored in ShaderOpt::kind, so texlight gives 3;
        // the order must match that field's.
        static const char* const kinds[] = {"normal", "highlight", "furlight", "texlight", "texhighlight", "texfurlight"};
        ShaderOpt s;
        const std::string kind = word();
        s.kind = -1;
        for (int i = 0; i < 6; ++i)
            if (kind == kinds[i]) s.kind = i;
        if (s.kind < 0) fail("unknown shader kind '" + kind + "'");
        // Options may come in any order, those left out keep the defaults of ShaderOpt, and a
        // repeated one overwrites the earlier value.
        while (more()) {
            const std::string opt = word();
            if (opt == "texture") s.texture1 = Ref(word());
            else if (opt == "texture2") s.texture2 = Ref(word());
            else if (opt == "value") s.value1 = number();
            else if (opt == "value2") s.value2 = number();
            else if (opt == "part") s.part = Ref(word());
            else if (opt == "material") s.material = Ref(word());
            else if (opt == "blend") s.blend = static_cast<int32_t>(integer());
            else if (opt == "colora") s.colorA = color();
            else if (opt == "colorb") s.colorB = color();
            else if (opt == "direction") s.direction = vec3();
            else if (opt == "edgewidth") s.edgeWidth = number();
            else if (opt == "edgecolor") s.edgeColor = color();
            else fail("unknown shader option '" + opt + "'");
        }
        return s;
    }

    Event event() {
        Event e;
        const std::string kind = word();
        // Read before the kind is examined, because the frame follows the kind in each form of the
        // statement.
        e.frame = static_cast<int32_t>(integer());
        if (kind == "goframe") {
            e.kind = 5;
            e.number = static_cast<int32_t>(integer());
        } else if (kind == "se") {
            e.kind = 1;
            e.sound = static_cast<int32_t>(integer());
            if (peek() == "group") {
                word();
                e.number = static_cast<int32_t>(integer());
            }
        } else if (kind == "effect" || kind == "effect2") {
            // effect: the shared (system) effect data; effect2: the model folder's own.
            e.kind = kind == "effect" ? 2 : 3;
            e.number = static_cast<int32_t>(integer());
            if (peek() == "life") {
                word();
                e.life = static_cast<int32_t>(integer());
            }
        } else if (kind == "setcoll") {
            e.kind = 4;
            // Kept as a name and not turned into a number, unlike the group of an anim line, so
            // the collision group may be defined later in the text.
            e.a = Ref(word());
            e.number = static_cast<int32_t>(integer());
        } else {
            fail("unknown event kind '" + kind + "'");
        }
        return e;
    }

    // Points at the caller's word list and is good only during a call of line; finish must not use
    // fail or the word readers.
    const std::vector<std::string>* words_ = nullptr;
    int lineNo_ = 0;
    size_t at_ = 0;
    int material_ = -1;
    Map* map_ = nullptr;
    bool mapIsWeight_ = true;
    Context context_ = Context::Part;
    // One set of bone names per part, in step with model.parts, so back() belongs to the part that
    // part() returns.
    std::vector<std::map<std::string, int>> partBones_;
    std::set<std::pair<size_t, size_t>> pivotGiven_; // (part, material)
};

// Lists the tree in the order numberBone counts it: the bone at index i has number i + 1.
void preorder(const std::vector<Bone>& bones, std::vector<const Bone*>& out) {
    for (const Bone& b : bones) {
        out.push_back(&b);
        preorder(b.children, out);
    }
}

// An animation binds every part of the model, through its part group when it has one, and
// needs a motion of each part and of each of its bones (which may be empty): the engine
// refuses the animation otherwise, the first time it is played.
void checkAnims(const Model& m, const std::vector<int>& lines) {
    // lines runs parallel to m.anims, one entry for each, because the parser appends to both in
    // the same branch.
    for (size_t ai = 0; ai < m.anims.size(); ++ai) {
        const Anim& a = m.anims[ai];
        const std::string where = "line " + std::to_string(lines[ai]) + ": anim '" + a.name + "': ";
        for (size_t pi = 0; pi < m.parts.size(); ++pi) {
            const Part& p = m.parts[pi];
            const int32_t part = static_cast<int32_t>(pi + 1);
            if (a.group) {
                const PartGroup& g = m.partGroups[a.group - 1];
                if (std::none_of(g.entries.begin(), g.entries.end(), [&](const GroupEntry& e) { return e.part == part; }))
                    throw DescriptionError(where + "group '" + g.name + "' does not place part '" + p.name + "'");
            }
            // Bone 0 stands for the part itself. A motion without keys counts too, as only its
            // part and bone are compared.
            auto moved = [&](int32_t bone) {
                return std::any_of(a.motions.begin(), a.motions.end(),
                                   [&](const Motion& mo) { return mo.part == part && mo.bone == bone; });
            };
            if (!moved(0)) throw DescriptionError(where + "no motion of part '" + p.name + "'");
            std::vector<const Bone*> bones;
            preorder(p.bones, bones);
            for (size_t b = 0; b < bones.size(); ++b)
                if (!moved(static_cast<int32_t>(b + 1)))
                    throw DescriptionError(where + "no motion of bone '" + bones[b]->name + "' of part '" + p.name + "'");
        }
    }
}

// What the engine would refuse or could not draw, said in the description's own names.
void check(const Model& m, const std::vector<int>& animLines) {
    if (m.version < 4 && !m.collGroups.empty())
        throw DescriptionError("collision groups are stored from version 4 on (this is version " +
                               std::to_string(m.version) + ")");
    for (const Part& p : m.parts) {
        for (size_t mi = 0; mi < p.materials.size(); ++mi) {
            const Material& mat = p.materials[mi];
            const std::string where = "part '" + p.name + "' material '" + mat.name + "': ";
            // In the order of a vertex's four indices. Positions and normals belong to the
            // material, colours and texture coordinates to the part, so materials share the last
            // two tables.
            const size_t limits[4] = {mat.positions.size(), mat.normals.size(), p.colors.size(), p.uvs.size()};
            const char* tables[4] = {"position", "normal", "color", "uv"};
            for (size_t v = 0; v < mat.vertices.size(); ++v)
                for (int k = 0; k < 4; ++k)
                    if (mat.vertices[v][k] >= limits[k])
                        throw DescriptionError(where + "vertex " + std::to_string(v) + " names " + tables[k] + " " +
                                               std::to_string(mat.vertices[v][k]) + " of " + std::to_string(limits[k]));
            for (uint32_t x : mat.indices)
                if (x >= mat.vertices.size())
                    throw DescriptionError(where + "triangle names vertex " + std::to_string(x) + " of " +
                                           std::to_string(mat.vertices.size()));
            // With 65535 vertices the highest index is 65534, which fits the uint16_t indices of
            // Runtime.
            if (mat.vertices.size() > 65535) throw DescriptionError(where + "more than 65535 vertices");
        }
        for (const auto* list : {&p.weightMaps, &p.morphMaps})
            for (const Map& map : *list)
                for (const MapElement& e : map.elements)
                    if (e.material >= p.materials.size() || e.vertex >= p.materials[e.material].vertices.size())
                        throw DescriptionError("part '" + p.name + "' map '" + map.name + "': no vertex " +
                                               std::to_string(e.vertex) + " in material " + std::to_string(e.material));
    }
    checkAnims(m, animLines);
}

} // namespace

// Any fault ends the parse with an exception, so a partly filled model is never returned. Empty
// text gives a default Model of version 12 with no parts.
Model parseDescription(const std::string& text) {
    Parser p;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        // Counted before blank lines are skipped, so messages give the line as an editor numbers
        // it, from 1.
        ++lineNo;
        const std::vector<std::string> words = splitWords(line, lineNo);
        if (!words.empty()) p.line(words, lineNo);
    }
    p.finish();
    check(p.model, p.animLines);
    return p.model;
}

} // namespace dgo
