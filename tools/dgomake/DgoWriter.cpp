/*
 * Turns an in-memory Model into the bytes of a model file. writeModelPlain lays out the header,
 * the model's own lists, parts, part groups, collision groups, legacy blocks and animations in a
 * fixed order, with the version deciding which fields appear; writeModel then keys the finished
 * bytes by position. Lists that refer to names go through withPool, which runs the same writing
 * code twice against one Pool so that the name text can stand ahead of the references into it.
 * Nothing marks where a field ends, so a field added or dropped in the wrong version shifts
 * everything after it.
 */
#include <cstring>
#include <functional>

#include "tools/dgomake/DgoModel.h"

namespace dgo {
namespace {

// Stored name references are base + offset with this base, so a present name is never 0.
constexpr int32_t kRefBase = 0x100;

// An owner's name pool: names are added on first use and found again by their text.
class Pool {
public:
    // The owner's given text stays at the front. The pool only grows at its end, so offsets handed
    // out earlier remain valid.
    explicit Pool(std::string start) : text_(std::move(start)) {}
    // The search matches any run of characters, not whole names, and names are joined without a
    // separator. With the text "forearm", the name "arm" is found at offset 4 and adds nothing;
    // "leg" is appended and gets offset 7. The length stored beside the offset is what delimits a
    // name.
    size_t offsetOf(const std::string& name) {
        if (name.empty()) return 0;
        const size_t at = text_.find(name);
        if (at != std::string::npos) return at;
        text_ += name;
        return text_.size() - name.size();
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// A growing buffer of plain bytes. No method here depends on the position in the file, so the same
// code can write into a throwaway buffer or into the real one.
class Out {
public:
    std::vector<uint8_t> bytes;

    void u8(uint8_t v) { bytes.push_back(v); }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void u32(uint32_t v) {
        // The low byte goes first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void f32(float f) {
        uint32_t v;
        // Copies the bit pattern; a cast to an integer would convert the value instead.
        std::memcpy(&v, &f, 4);
        u32(v);
    }
    template <size_t N>
    void floats(const std::array<float, N>& a) {
        for (float f : a) f32(f);
    }
    // The length comes first and no terminator follows, so an empty string is just four zero
    // bytes.
    void string(const std::string& s) {
        i32(static_cast<int32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    // A reference is three words in all three cases. A present name "arm" at pool offset 4 is
    // written as 0x104, 0x100, 3, so the offset is the first word minus the second. An absent name
    // is three zeros, while a present but empty one still carries the base with length 0. A raw
    // reference is copied as given and puts nothing in the pool.
    void ref(const Ref& r, Pool& pool) {
        if (r.raw) {
            i32(r.address);
            i32(r.base);
            i32(r.length);
        } else if (!r.present) {
            i32(0);
            i32(0);
            i32(0);
        } else {
            i32(kRefBase + static_cast<int32_t>(pool.offsetOf(r.text)));
            i32(kRefBase);
            i32(static_cast<int32_t>(r.text.size()));
        }
    }
};

// The owner's pool is written before the lists that point into it: a first pass over the
// lists adds their names to the pool, the second writes them.
void withPool(Out& out, const std::string& start, const std::function<void(Out&, Pool&, bool poolPass)>& body) {
    // Both passes must visit the same references. A name met only in the second pass would be
    // appended after the pool text had already been written, and its reference would point past
    // that text. The scratch bytes are thrown away; only the grown pool is kept.
    Pool pool(start);
    Out scratch;
    body(scratch, pool, true);
    body(out, pool, false);
}

// The fields between kind and part depend on the kind. Kinds 0 to 2 start with two colours, the
// others with a texture and a value; the part, material, blend and edge fields then follow for
// every kind.
void shaders(Out& o, Pool& pool, const std::vector<ShaderOpt>& list, int32_t version) {
    o.i32(static_cast<int32_t>(list.size()));
    for (const ShaderOpt& s : list) {
        o.i32(s.kind);
        switch (s.kind) {
        case 0:
        case 1:
        case 2:
            o.floats(s.colorA);
            o.floats(s.colorB);
            // Leaves the switch, not the loop, so the common fields below are still written. Kind
            // 1 goes on to the texture and value, and kind 2 adds the direction.
            if (s.kind == 0) break;
            o.ref(s.texture1, pool);
            o.f32(s.value1);
            if (s.kind == 2) o.floats(s.direction);
            break;
        default:
            o.ref(s.texture1, pool);
            o.f32(s.value1);
            // Kind 3 stops after one texture and value; the rest write a second pair, and only
            // kind 5 adds a direction. A kind outside 0 to 5 takes the same shape as kind 4.
            if (s.kind == 3) break;
            o.ref(s.texture2, pool);
            o.f32(s.value2);
            if (s.kind == 5) o.floats(s.direction);
            break;
        }
        o.ref(s.part, pool);
        o.ref(s.material, pool);
        // Up to version 2 the blend takes one byte, so the fields after it are not aligned to four
        // bytes; from version 3 it takes a full word.
        if (version <= 2) o.u8(static_cast<uint8_t>(s.blend));
        else o.i32(s.blend);
        o.f32(s.edgeWidth);
        o.floats(s.edgeColor);
    }
}

void texAreas(Out& o, Pool& pool, const std::vector<TexArea>& list) {
    o.i32(static_cast<int32_t>(list.size()));
    for (const TexArea& a : list) {
        o.ref(a.name, pool);
        o.ref(a.part, pool);
        o.ref(a.material, pool);
        o.ref(a.texture, pool);
        o.f32(a.u);
        o.f32(a.v);
        o.f32(a.width);
        o.f32(a.height);
    }
}

// An event is its kind, then fields chosen by the kind, then its frame. The frame comes last, so
// its place depends on the length of what precedes it.
void events(Out& o, Pool& pool, const std::vector<Event>& list, int32_t version) {
    o.i32(static_cast<int32_t>(list.size()));
    for (const Event& e : list) {
        o.i32(e.kind);
        switch (e.kind) {
        case 0:
            o.ref(e.a, pool);
            o.ref(e.b, pool);
            break;
        case 1:
            if (version >= 9) o.i32(e.number);
            o.i32(e.sound);
            o.ref(e.a, pool);
            o.ref(e.b, pool);
            break;
        case 2:
        case 3:
            o.i32(e.number);
            o.ref(e.a, pool);
            o.ref(e.b, pool);
            o.floats(e.position);
            o.floats(e.rotation);
            o.floats(e.scale);
            o.ref(e.tag, pool);
            // The version steps add up: version 10 writes the A pair only, version 11 both pairs,
            // and version 12 both pairs and the life.
            if (version >= 10) {
                o.ref(e.trailPartA, pool);
                o.ref(e.trailBoneA, pool);
            }
            if (version >= 11) {
                o.ref(e.trailPartB, pool);
                o.ref(e.trailBoneB, pool);
            }
            if (version >= 12) o.i32(e.life);
            break;
        case 4:
            o.ref(e.a, pool);
            o.i32(e.number);
            break;
        case 5: o.i32(e.number); break;
        case 6:
            o.ref(e.a, pool);
            o.ref(e.b, pool);
            o.u8(e.waveOn);
            o.f32(e.waveAmplitude[0]);
            o.f32(e.waveAmplitude[1]);
            o.u8(e.waveByHeight);
            o.f32(e.waveCentre[0]);
            o.f32(e.waveCentre[1]);
            o.i32(e.wavePeriod[0]);
            o.i32(e.wavePeriod[1]);
            o.u8(e.scrollOn);
            o.f32(e.scrollSpeed[0]);
            o.f32(e.scrollSpeed[1]);
            o.f32(e.scrollLimit[0]);
            o.f32(e.scrollLimit[1]);
            break;
        default: break; // an unknown kind is written bare (for broken files)
        }
        o.i32(e.frame);
    }
}

// Names are stored inline here, so maps need no pool.
void maps(Out& o, const std::vector<Map>& list) {
    o.i32(static_cast<int32_t>(list.size()));
    for (const Map& m : list) {
        o.string(m.name);
        o.i32(static_cast<int32_t>(m.elements.size()));
        for (const MapElement& e : m.elements) {
            o.u32(e.material);
            o.u32(e.vertex);
            o.floats(e.value);
        }
    }
}

// Writes the tree depth first, with a bone's children directly after its own fields. The count at
// the head of each level closes the recursion: a bone without children is followed by a zero.
void bones(Out& o, const std::vector<Bone>& list) {
    o.i32(static_cast<int32_t>(list.size()));
    for (const Bone& b : list) {
        o.string(b.name);
        o.string(b.weightMap);
        o.floats(b.position);
        o.floats(b.second);
        bones(o, b.children);
    }
}

// A given value of -1 means "derive it from the indices", three to a primitive: 12 indices give 4.
// Any other value, 0 included, is stored as it is, even if it disagrees with the indices.
int32_t primCountOf(int32_t given, size_t indices) {
    return given != -1 ? given : static_cast<int32_t>(indices / 3);
}

// The name stands before the pool, and the runtime data after the pooled body. Only the shaders at
// the end of that body use the pool, but the whole body runs in both passes because the pool text
// has to precede the colours.
void part(Out& out, const Part& p, int32_t version) {
    out.string(p.name);
    withPool(out, p.pool, [&](Out& o, Pool& pool, bool poolPass) {
        if (!poolPass) o.string(pool.text());
        o.i32(static_cast<int32_t>(p.colors.size()));
        for (uint32_t c : p.colors) o.u32(c);
        o.i32(static_cast<int32_t>(p.uvs.size()));
        for (const auto& t : p.uvs) o.floats(t);
        o.i32(static_cast<int32_t>(p.materials.size()));
        for (const Material& m : p.materials) {
            o.string(m.name);
            o.i32(m.flags);
            o.string(m.texture);
            o.i32(m.primType);
            o.i32(primCountOf(m.primCount, m.indices.size()));
            o.i32(static_cast<int32_t>(m.indices.size()));
            for (uint32_t x : m.indices) o.u32(x);
            o.i32(static_cast<int32_t>(m.vertices.size()));
            for (const auto& v : m.vertices)
                for (uint32_t x : v) o.u32(x);
            o.i32(static_cast<int32_t>(m.positions.size()));
            for (const Vec3& v : m.positions) o.floats(v);
            o.i32(static_cast<int32_t>(m.normals.size()));
            for (const Vec3& v : m.normals) o.floats(v);
            if (version >= 8) o.floats(m.pivot);
        }
        maps(o, p.weightMaps);
        maps(o, p.morphMaps);
        bones(o, p.bones);
        shaders(o, pool, p.shaders, version);
    });
    // Versions 0 and 1 end a part here, without even a zero count for the runtime data.
    if (version < 2) return;
    out.i32(static_cast<int32_t>(p.runtimes.size()));
    for (const Runtime& r : p.runtimes) {
        out.i32(r.material);
        out.i32(static_cast<int32_t>(r.vertices.size()));
        for (const Vertex& v : r.vertices) {
            out.floats(v.position);
            out.floats(v.weight);
            for (uint8_t b : v.bone) out.u8(b);
            out.floats(v.normal);
            out.u32(v.diffuse);
            out.f32(v.u);
            out.f32(v.v);
        }
        out.i32(r.maxWeights);
        // This count is in bytes: 6 indices are stored as 12. The primitive count below is still
        // derived from the number of indices.
        out.i32(static_cast<int32_t>(r.indices.size() * 2));
        for (uint16_t x : r.indices) {
            out.u8(static_cast<uint8_t>(x & 0xFF));
            out.u8(static_cast<uint8_t>(x >> 8));
        }
        out.i32(r.primType);
        out.i32(primCountOf(r.primCount, r.indices.size()));
        out.i32(static_cast<int32_t>(r.palette.size()));
        for (uint32_t b : r.palette) out.u32(b);
    }
}

// Writes a chain of single nodes, 4 * depth + 1 words long. Depth 2 gives 1 1 2 3, 1 1 2 3, 0;
// depth 0 gives the closing 0 alone.
void legacyTree(Out& o, int32_t depth) {
    o.i32(depth > 0 ? 1 : 0);
    if (depth > 0) {
        o.i32(1);
        o.i32(2);
        o.i32(3);
        legacyTree(o, depth - 1);
    }
}

void zeros(Out& o, size_t n) { o.bytes.insert(o.bytes.end(), n, 0); }

// Fills blocks that only older versions have, using fixed values and zeros; the Legacy fields set
// how many records there are and their shape. Versions 0 to 3 get the first and last blocks, 4 and
// 5 the last, 6 the middle and last, and 7 onwards nothing.
void legacy(Out& o, const Legacy& l, int32_t version) {
    if (version <= 3) {
        o.i32(l.collisions);
        for (int32_t i = 0; i < l.collisions; ++i) {
            o.i32(i);
            o.f32(1.5f);
            o.string("old");
            o.string("");
            o.i32(0);
            o.i32(1);
            o.i32(2);
            zeros(o, 12);
        }
    }
    if (version == 6) {
        const bool any = !l.blockAKinds.empty();
        o.i32(any ? 1 : 0);
        if (any) {
            o.string("a");
            o.string("b");
            o.i32(7);
            o.i32(static_cast<int32_t>(l.blockAKinds.size()));
            for (int32_t kind : l.blockAKinds) {
                o.i32(kind);
                // A record's length depends on its kind: after the kind word come 52 bytes, then
                // 12 more for kind 1, 4 more for kinds 2 and 3, and none otherwise.
                zeros(o, 12 + 16 + 4 + 20);
                if (kind == 1) zeros(o, 12);
                else if (kind == 2 || kind == 3) zeros(o, 4);
            }
        }
    }
    if (version <= 6) {
        o.i32(l.blockBRecords);
        for (int32_t i = 0; i < l.blockBRecords; ++i) {
            o.string("b");
            o.string("");
            o.i32(1);
            zeros(o, 316);
            legacyTree(o, l.treeDepth);
            o.i32(1);
            zeros(o, 304);
            o.i32(1);
            o.i32(1);
            o.i32(2);
            o.i32(3);
        }
    }
}

} // namespace

// Returns the bytes before keying. The order of the statements is the order of the file.
std::vector<uint8_t> writeModelPlain(const Model& m) {
    Out out;
    out.bytes.insert(out.bytes.end(), m.magic, m.magic + 4);
    out.i32(m.version);
    out.string(m.name);
    withPool(out, m.pool, [&](Out& o, Pool& pool, bool poolPass) {
        if (!poolPass) o.string(pool.text());
        // Version 0 has one extra zero word between the pool text and the shader list.
        if (m.version == 0) o.i32(0);
        shaders(o, pool, m.shaders, m.version);
        texAreas(o, pool, m.texAreas);
        events(o, pool, m.events, m.version);
    });
    out.i32(static_cast<int32_t>(m.parts.size()));
    for (const Part& p : m.parts) part(out, p, m.version);
    out.i32(static_cast<int32_t>(m.partGroups.size()));
    for (const PartGroup& g : m.partGroups) {
        out.string(g.name);
        out.i32(static_cast<int32_t>(g.entries.size()));
        for (const GroupEntry& e : g.entries) {
            out.i32(e.part);
            // Each entry has a pool of its own, so offsets from one entry mean nothing in another.
            withPool(out, e.pool, [&](Out& o, Pool& pool, bool poolPass) {
                if (!poolPass) o.string(pool.text());
                o.i32(e.parent);
                o.i32(e.parentBone);
                o.floats(e.offset);
                shaders(o, pool, e.shaders, m.version);
            });
        }
    }
    if (m.version >= 4) {
        out.i32(static_cast<int32_t>(m.collGroups.size()));
        for (const CollGroup& g : m.collGroups) {
            out.string(g.name);
            out.string(g.second);
            out.i32(g.kind);
            out.i32(g.flags);
            out.i32(static_cast<int32_t>(g.spheres.size()));
            for (const Sphere& s : g.spheres) {
                out.i32(s.part);
                out.i32(s.bone);
                out.floats(s.centre);
                // Versions 5 and 6 store 12 zero bytes where the others store the four-byte
                // radius, so the radius is lost when writing those two.
                if (m.version == 5 || m.version == 6) zeros(out, 12);
                else out.f32(s.radius);
            }
        }
    }
    legacy(out, m.legacy, m.version);
    out.i32(static_cast<int32_t>(m.anims.size()));
    for (const Anim& a : m.anims) {
        out.string(a.name);
        withPool(out, a.pool, [&](Out& o, Pool& pool, bool poolPass) {
            if (!poolPass) o.string(pool.text());
            o.i32(a.flags);
            o.i32(a.length);
            o.i32(a.loopFrame);
            o.i32(a.group);
            shaders(o, pool, a.shaders, m.version);
            texAreas(o, pool, a.texAreas);
            events(o, pool, a.events, m.version);
        });
        // Motions hold part and bone numbers and inline names, no pool references, so they are
        // written once, outside withPool.
        out.i32(static_cast<int32_t>(a.motions.size()));
        for (const Motion& mot : a.motions) {
            out.i32(mot.part);
            out.i32(mot.bone);
            out.i32(static_cast<int32_t>(mot.keys.size()));
            for (const Key& k : mot.keys) {
                out.i32(k.frame);
                out.i32(k.flags);
                out.floats(k.translation);
                out.floats(k.rotation);
                out.floats(k.scale);
            }
            out.i32(static_cast<int32_t>(mot.morphGroups.size()));
            for (const MorphGroup& g : mot.morphGroups) {
                out.string(g.name);
                out.i32(static_cast<int32_t>(g.morphs.size()));
                for (const Morph& mo : g.morphs) {
                    out.i32(mo.frame);
                    out.i32(mo.map);
                }
            }
        }
    }
    // A member of a local object is not moved implicitly on return; without std::move the whole
    // buffer would be copied.
    return std::move(out.bytes);
}

std::vector<uint8_t> writeModel(const Model& m) {
    std::vector<uint8_t> b = writeModelPlain(m);
    // The key is the low byte of the position and repeats every 256 bytes: byte 0 is unchanged,
    // byte 5 is XORed with 5, byte 256 is unchanged again. It runs over the complete file, magic
    // included, so nothing may be inserted afterwards. Applying it twice restores the plain bytes.
    for (size_t i = 0; i < b.size(); ++i) b[i] ^= static_cast<uint8_t>(i & 0xFF);
    return b;
}

} // namespace dgo
