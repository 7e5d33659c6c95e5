/*
 * Loads a mesh part from a model stream, checks it, and holds for each material the vertices,
 * 16-bit indices and bone palette that a device draws. That draw data is either stored in the
 * stream or built by CompileRuntime from the vertex definitions, the tables and the weight maps.
 * Both ways first flatten the bone tree into the bone list, because palettes hold bone numbers.
 * Runtimes point straight into the materials and the bone list into the bone tree, so those arrays
 * must stay in place while the pointers are in use.
 */
#include "graphics3d/L3DPartData.h"

#include <cstring>
#include <vector>

#include "base/LMessage.h"
#include "graphics3d/L3DDevice.h"
#include "graphics3d/L3DIBuffer.h"
#include "graphics3d/L3DModelMessages.h"
#include "graphics3d/L3DModelReader.h"
#include "graphics3d/L3DObjectData.h"
#include "graphics3d/L3DVBuffer.h"

using noxl::rcptr;

namespace {

// Bone indices are bytes and indices 16 bits: larger materials cannot be drawn.
constexpr int32_t kMaxPaletteBones = 255;
// An index of a material at this limit is at most 65534, so it fits the two bytes that
// CompileRuntime writes for it.
constexpr int32_t kMaxMaterialVertices = 65535;

// The unsigned comparison refuses negative versions as well: -1 turns into 4294967295.
void checkVersion(int32_t version, const char* message) {
    if (static_cast<uint32_t>(version) > static_cast<uint32_t>(L3D_MODEL_MAX_VERSION)) lFatalError(message, version);
}

// readOne must consume exactly one stored element, otherwise everything after it in the stream is
// misread.
template <class T, class Fn>
void readArray(rcptr<T>& out, int32_t& count, L3DModelReader& in, size_t minBytes, Fn readOne) {
    count = in.Count(minBytes);
    out.Allocate(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) readOne(out[i]);
}

// Each map's name is followed by its own elements, 4 + 4 + 6 * 4 = 32 bytes apiece. Their material
// and vertex numbers are not checked here; for weight maps CompileRuntime passes over those that
// match nothing.
void readMaps(rcptr<L3D_PARTDATA_MMAP>& maps, int32_t& count, L3DModelReader& in) {
    count = in.Count(8);
    maps.Create(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        L3D_PARTDATA_MMAP& m = maps[i];
        in.FixedName(m.name);
        readArray(m.elements, m.count, in, 32, [&](L3D_PARTDATA_MMAPELEM& e) {
            e.material = in.UInt();
            e.vertex = in.UInt();
            for (float& f : e.value) f = in.Float();
        });
    }
}

// The primitive count must fit the indices, and the type must be known to draw anything.
bool primitivesFit(int32_t primType, int32_t primCount, int64_t indexCount) {
    if (primCount < 0) return false;
    // Zero primitives pass whatever the type, and must be handled before the formula, which would
    // ask for 1 index for an empty line strip and 2 for an empty triangle strip.
    if (primCount == 0) return true;
    const int64_t need = l3dPrimitiveIndexCount(primType, primCount);
    // Spare indices are allowed: 12 triangles of type 4 need 36, so 40 pass and 35 do not. An
    // unknown type gives -1 and is refused.
    return need >= 0 && need <= indexCount;
}

// Searches a bone, then its whole subtree, then its next sibling, so of several bones with the
// same name the first in bone list order is found. Without a match, out is left as it was.
bool findBoneByName(const rcptr<L3D_PARTDATA_BONE>& bones, int32_t count, const char* text, size_t length,
                    rcptr<L3D_PARTDATA_BONE>& out) {
    for (int32_t i = 0; i < count; ++i) {
        const L3D_PARTDATA_BONE& b = bones[i];
        if (l3dNameEquals(b.name, std::strlen(b.name), text, length)) {
            out.Offset(bones, i);
            return true;
        }
        if (findBoneByName(b.children, b.childCount, text, length, out)) return true;
    }
    return false;
}

// A material that cannot be drawn keeps its record with nothing to draw.
void dropDrawData(L3D_PARTDATA_RUNTIME& r) {
    // The material pointer and primType stay. With vertexCount and indexBytes at 0, CreateBuffers
    // returns before it touches the device.
    r.vertices.Release();
    r.vertexCount = 0;
    r.maxWeights = 0;
    r.indices.Release();
    r.indexBytes = 0;
    r.primCount = 0;
    r.palette.Release();
    r.paletteCount = 0;
}

} // namespace

int64_t l3dPrimitiveIndexCount(int32_t primType, int32_t count) {
    // Widened before multiplying: 3 * 2147483647 is 6442450941, which an int32_t cannot hold.
    const int64_t n = count;
    switch (primType) {
    case 1: return n;          // point list
    case 2: return 2 * n;      // line list
    case 3: return n + 1;      // line strip
    case 4: return 3 * n;      // triangle list
    case 5:                    // triangle strip
    case 6: return n + 2;      // triangle fan
    default: return -1;
    }
}

void L3D_PARTDATA_RUNTIME::CreateBuffers(L3DDevice& device, const L3D_RENDERER_VERTEX* copy, rcptr<L3DVBuffer>& vb,
                                         rcptr<L3DIBuffer>& ib) const {
    // Cleared first, so a material that draws nothing also lets go of buffers the caller passed
    // in.
    vb = nullptr;
    ib = nullptr;
    if (vertexCount == 0 || indexBytes == 0) return;
    // The size comes from this record, so a caller's copy must hold at least vertexCount vertices.
    device.CreateVBuffer(vb, copy ? copy : vertices.get(), static_cast<uint32_t>(vertexCount) * sizeof(L3D_RENDERER_VERTEX));
    device.CreateIBuffer(ib, indices.get(), static_cast<uint32_t>(indexBytes));
}

// Releases the tables explicitly. boneList and runtimes hold raw pointers into rootBones and
// materials, which are released before them, so nothing between these steps may follow those
// pointers.
L3DPartData::~L3DPartData() {
    name = "";
    pool = "";
    colorCount = uvCount = materialCount = weightMapCount = morphMapCount = rootBoneCount = boneCount = runtimeCount = 0;
    colors.Release();
    uvs.Release();
    materials.Release();
    weightMaps.Release();
    morphMaps.Release();
    rootBones.Release();
    shaders.Reset();
    boneList.Release();
    runtimes.Release();
}

// The calls follow the order of the stream and cannot be swapped. Later steps also lean on earlier
// ones: the shaders are read with the pool text, and stored draw data is checked against the
// materials and the bone tree.
void L3DPartData::_Load(L3DModelReader& in) {
    checkVersion(in.version, l3d::msg::PartBadVersion());
    in.String(name);
    const size_t poolSize = in.String(pool);
    readArray(colors, colorCount, in, 4, [&](uint32_t& c) { c = in.UInt(); });
    readArray(uvs, uvCount, in, 8, [&](L3D_PARTDATA_UV& t) {
        t.u = in.Float();
        t.v = in.Float();
    });

    materialCount = in.Count(36);
    materials.Create(static_cast<size_t>(materialCount));
    for (int32_t i = 0; i < materialCount; ++i) {
        L3D_PARTDATA_MAT& m = materials[i];
        readMaterial(m, in);
        // Older files carry no pivot, so it is derived once readMaterial has filled the positions.
        // CalcMatPivot accepts triangle lists only, so any other primitive type in such a file
        // ends in its fatal error.
        if (in.version < 8) {
            m.flags |= 2;
            m.pivot = CalcMatPivot(m);
        }
    }
    readMaps(weightMaps, weightMapCount, in);
    readMaps(morphMaps, morphMapCount, in);
    _LoadBone(rootBones, rootBoneCount, in, 0);
    L3DObjectData::_LoadShader(shaders, in, pool.c_str(), poolSize);

    // Older versions skip this block, which leaves runtimeCount at 0 and sends every material
    // through the check at the end.
    if (in.version >= 2) {
        // Must come before readRuntime, which compares palette entries with boneCount.
        rebuildBoneList();
        runtimeCount = in.Count(28);
        runtimes.Create(static_cast<size_t>(runtimeCount));
        // Collected over all materials, so that each warning is given at most once per part.
        bool tooManyBones = false, tooManyVertices = false;
        for (int32_t i = 0; i < runtimeCount; ++i) {
            L3D_PARTDATA_RUNTIME& r = runtimes[i];
            readRuntime(r, in);
            // The same limits as compiled draw data: such a material is not drawn.
            if (r.paletteCount > kMaxPaletteBones || r.vertexCount > kMaxMaterialVertices) {
                (r.paletteCount > kMaxPaletteBones ? tooManyBones : tooManyVertices) = true;
                // Runs after readRuntime has consumed and checked the record, so the stream is
                // already at the next one. A material over both limits sets only the bone flag.
                dropDrawData(r);
            }
        }
        if (tooManyBones) lWarning("%s", l3d::msg::StoredTooManyBones());
        if (tooManyVertices) lWarning("%s", l3d::msg::StoredTooManyVertices());
    }
    // The draw data will be compiled from the vertex definitions: they must index inside
    // their tables.
    if (materialCount > 0 && runtimeCount == 0)
        for (int32_t i = 0; i < materialCount; ++i)
            if (!compiles(materials[i])) in.Fail();
}

// Only reads: the vertex definitions are not compared with their tables here. compiles does that,
// and _Load calls it only when there is no stored draw data.
void L3DPartData::readMaterial(L3D_PARTDATA_MAT& m, L3DModelReader& in) {
    in.FixedName(m.name);
    m.flags = in.Int();
    in.FixedName(m.texture);
    m.primType = in.Int();
    m.primCount = in.Int();
    readArray(m.indices, m.indexCount, in, 4, [&](uint32_t& x) { x = in.UInt(); });
    readArray(m.vertices, m.vertexCount, in, 16, [&](L3D_PARTDATA_VERTEXDEF& d) {
        d.position = in.UInt();
        d.normal = in.UInt();
        d.color = in.UInt();
        d.uv = in.UInt();
    });
    readArray(m.positions, m.positionCount, in, 12, [&](D3DXVECTOR3& p) { p = in.Vec3(); });
    readArray(m.normals, m.normalCount, in, 12, [&](D3DXVECTOR3& p) { p = in.Vec3(); });
    if (in.version >= 8) m.pivot = in.Vec3();
}

// Tells whether CompileRuntime can index the tables without further checks. Positions and normals
// belong to the material, colours and texture coordinates to the part, so those two tables must be
// loaded before this is called. With 8 positions, 0 to 7 are accepted.
bool L3DPartData::compiles(const L3D_PARTDATA_MAT& m) const {
    for (int32_t v = 0; v < m.vertexCount; ++v) {
        const L3D_PARTDATA_VERTEXDEF& d = m.vertices[v];
        if (d.position >= static_cast<uint32_t>(m.positionCount) || d.normal >= static_cast<uint32_t>(m.normalCount) ||
            d.color >= static_cast<uint32_t>(colorCount) || d.uv >= static_cast<uint32_t>(uvCount))
            return false;
    }
    for (int32_t i = 0; i < m.indexCount; ++i)
        if (m.indices[i] >= static_cast<uint32_t>(m.vertexCount)) return false;
    return primitivesFit(m.primType, m.primCount, m.indexCount);
}

// Reads one stored draw record and then checks its cross references, which is possible only once
// vertices, indices and palette are all in memory.
void L3DPartData::readRuntime(L3D_PARTDATA_RUNTIME& r, L3DModelReader& in) {
    const int32_t material = in.Int();
    if (material < 0 || material >= materialCount) in.Fail();
    // A raw pointer into the part's own array, so materials must not be reallocated while the
    // runtimes exist.
    r.material = &materials[material];
    r.vertexCount = in.Count(sizeof(L3D_RENDERER_VERTEX));
    r.vertices.Allocate(static_cast<size_t>(r.vertexCount));
    in.Bytes(r.vertices.get(), static_cast<size_t>(r.vertexCount) * sizeof(L3D_RENDERER_VERTEX));
    r.maxWeights = in.Int();
    // A vertex has four weight slots.
    if (r.maxWeights < 0 || r.maxWeights > 4) in.Fail();
    r.indexBytes = in.Count(1);
    r.indices.Allocate(static_cast<size_t>(r.indexBytes));
    in.Bytes(r.indices.get(), static_cast<size_t>(r.indexBytes));
    r.primType = in.Int();
    r.primCount = in.Int();
    readArray(r.palette, r.paletteCount, in, 4, [&](uint32_t& b) { b = in.UInt(); });

    // Every index names a vertex, every bone slot a palette entry, every palette entry a
    // matrix of the part instance (slot 0 its own, slot n bone number n).
    const int32_t indexCount = r.indexBytes / 2;
    // An odd last byte is left out by the division above.
    for (int32_t i = 0; i < indexCount; ++i) {
        // Low byte first: bytes 0x34 0x12 give 0x1234, or 4660.
        const uint32_t x = uint32_t(r.indices[2 * i]) | uint32_t(r.indices[2 * i + 1]) << 8;
        if (x >= static_cast<uint32_t>(r.vertexCount)) in.Fail();
    }
    if (!primitivesFit(r.primType, r.primCount, indexCount)) in.Fail();
    // A slot equal to paletteCount is valid, because slot n stands for palette[n - 1] and slot 0
    // uses no palette entry. With 3 entries, slots 0 to 3 pass.
    for (int32_t v = 0; v < r.vertexCount; ++v)
        for (uint8_t slot : r.vertices[v].bone)
            if (slot > r.paletteCount) in.Fail();
    // Entries are bone numbers from 1, so boneCount itself is valid; 0 passes too, as the part's
    // own matrix.
    for (int32_t i = 0; i < r.paletteCount; ++i)
        if (r.palette[i] > static_cast<uint32_t>(boneCount)) in.Fail();
}

// A bone's record is followed at once by its children's count and records, so the recursion has to
// happen inside the loop, before the next sibling is read. Root bones have depth 0.
void L3DPartData::_LoadBone(rcptr<L3D_PARTDATA_BONE>& bones, int32_t& count, L3DModelReader& in, int depth) {
    checkVersion(in.version, l3d::msg::BoneBadVersion());
    in.Enter(depth);
    count = in.Count(36);
    bones.Create(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        L3D_PARTDATA_BONE& b = bones[i];
        in.FixedName(b.name);
        in.FixedName(b.weightMap);
        b.position = in.Vec3();
        b.second = in.Vec3();
        _LoadBone(b.children, b.childCount, in, depth + 1);
    }
}

// Returns the centre of the bounding box, not the average: x values -1, 0 and 5 give 2. All
// positions count, even those no vertex definition uses.
D3DXVECTOR3 L3DPartData::CalcMatPivot(const L3D_PARTDATA_MAT& m) {
    if (m.primType != 4) lFatalError("%s", l3d::msg::PivotBadFormat());
    // Without this, positions[0] below would be read from an empty table.
    if (m.positionCount == 0) return D3DXVECTOR3{0, 0, 0};
    D3DXVECTOR3 lo = m.positions[0], hi = m.positions[0];
    for (int32_t i = 1; i < m.positionCount; ++i) {
        const D3DXVECTOR3& p = m.positions[i];
        if (p.x < lo.x) lo.x = p.x;
        if (p.y < lo.y) lo.y = p.y;
        if (p.z < lo.z) lo.z = p.z;
        if (p.x > hi.x) hi.x = p.x;
        if (p.y > hi.y) hi.y = p.y;
        if (p.z > hi.z) hi.z = p.z;
    }
    return D3DXVECTOR3{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
}

// Numbers start at 1: 0 gives a null handle, morphMapCount the last map, and anything outside that
// range is fatal.
rcptr<L3D_PARTDATA_MMAP> L3DPartData::GetMmapDataFromNumber(int32_t number) {
    rcptr<L3D_PARTDATA_MMAP> out;
    if (number == 0) return out;
    if (number < 0 || number > morphMapCount) lFatalError("%s", l3d::msg::NoMorphMapNumber());
    out.Offset(morphMaps, number - 1);
    return out;
}

// Gives a null handle for empty text and for a name that no bone has.
rcptr<L3D_PARTDATA_BONE> L3DPartData::GetBoneDataFromName(const char* text, size_t length) {
    rcptr<L3D_PARTDATA_BONE> out;
    if (!text || length == 0) return out;
    findBoneByName(rootBones, rootBoneCount, text, length, out);
    return out;
}

// The first map with the name wins. Empty text finds nothing, so a bone with an empty weightMap
// gets no map.
rcptr<L3D_PARTDATA_MMAP> L3DPartData::_FindWeightMap(const char* text, size_t length) {
    rcptr<L3D_PARTDATA_MMAP> out;
    if (!text || length == 0) return out;
    for (int32_t i = 0; i < weightMapCount; ++i)
        if (l3dNameEquals(weightMaps[i].name, std::strlen(weightMaps[i].name), text, length)) {
            out.Offset(weightMaps, i);
            break;
        }
    return out;
}

// Counts whole subtrees: one root with two childless children gives 3. This is the size _ListBone
// needs in boneList.
int32_t L3DPartData::_CountBone(const L3D_PARTDATA_BONE* bones, int32_t count) {
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) n += 1 + _CountBone(bones[i].children.get(), bones[i].childCount);
    return n;
}

void L3DPartData::_ListBone(const L3D_PARTDATA_BONE* bones, int32_t count) {
    listBones(bones, count, 0);
}

// Writes each bone ahead of its children and returns the next free entry, which the caller carries
// on from. Roots A (children B, C) and D fill entries 0 to 3 as A, B, C, D, so D is bone number 4.
// boneList must already have room for all of them.
int32_t L3DPartData::listBones(const L3D_PARTDATA_BONE* bones, int32_t count, int32_t next) {
    for (int32_t i = 0; i < count; ++i) {
        boneList[next++] = const_cast<L3D_PARTDATA_BONE*>(&bones[i]);
        next = listBones(bones[i].children.get(), bones[i].childCount, next);
    }
    return next;
}

// Counting comes first because listBones writes without checking the size. Must be run again
// whenever the bone tree changes, as the entries point into it.
void L3DPartData::rebuildBoneList() {
    boneList.Release();
    boneCount = _CountBone(rootBones.get(), rootBoneCount);
    boneList.Allocate(static_cast<size_t>(boneCount));
    _ListBone(rootBones.get(), rootBoneCount);
}

// Replaces all draw data, one record per material in the same order. For each material it gathers
// the weights by vertex, fills vertices and palette together, and writes the indices last, once
// the palette is known to fit.
void L3DPartData::CompileRuntime() {
    bool tooManyWeights = false, tooManyBones = false, tooManyVertices = false;
    rebuildBoneList();
    runtimeCount = materialCount;
    runtimes.Create(static_cast<size_t>(materialCount));

    // Each bone's weight map, found once.
    std::vector<const L3D_PARTDATA_MMAP*> boneMaps(static_cast<size_t>(boneCount));
    for (int32_t b = 0; b < boneCount; ++b) {
        const char* wm = boneList[b]->weightMap;
        // The handle ends with this statement, but the pointer stays good because weightMaps keeps
        // the array. Bones without a map get null.
        boneMaps[b] = _FindWeightMap(wm, std::strlen(wm)).get();
    }

    int32_t maxBlend = 0, maxBone = 0;
    struct Reach {
        int32_t bone;
        float weight;
    };
    for (int32_t m = 0; m < materialCount; ++m) {
        const L3D_PARTDATA_MAT& mat = materials[m];
        L3D_PARTDATA_RUNTIME& r = runtimes[m];
        r.material = &materials[m];
        r.paletteCount = 0;
        // boneCount entries are enough, since slotOf gives each bone at most one place.
        r.palette.Allocate(static_cast<size_t>(boneCount));
        r.maxWeights = 0;
        r.primType = mat.primType;
        if (mat.vertexCount > kMaxMaterialVertices) {
            tooManyVertices = true; // nothing of it is drawn
            continue;
        }
        // Has to precede the loops below, which index positions, normals, colours and texture
        // coordinates unchecked.
        if (!compiles(mat)) continue; // stored draw data was dropped for a broken material: draw nothing

        // The counting elements of each vertex: bones in list order, elements in map order.
        const int32_t n = mat.vertexCount;
        std::vector<std::vector<Reach>> reach(static_cast<size_t>(n));
        for (int32_t b = 0; b < boneCount; ++b) {
            const L3D_PARTDATA_MMAP* map = boneMaps[b];
            if (!map) continue;
            for (int32_t e = 0; e < map->count; ++e) {
                const L3D_PARTDATA_MMAPELEM& el = map->elements[e];
                // Weights of 0.001 or less are dropped here, before the limit of four applies, so
                // they take up no slot. Elements for other materials or for vertices out of range
                // are passed over.
                if (el.material == static_cast<uint32_t>(m) && el.vertex < static_cast<uint32_t>(n) &&
                    el.value[0] > 0.001f)
                    reach[el.vertex].push_back(Reach{b, el.value[0]});
            }
        }

        // Palette place of each bone for this material, -1 until a vertex first uses it. Palettes
        // thus list bones in order of first use, not in bone order.
        std::vector<int32_t> slotOf(static_cast<size_t>(boneCount), -1);
        r.vertexCount = n;
        r.vertices.Allocate(static_cast<size_t>(n));
        for (int32_t v = 0; v < n; ++v) {
            const L3D_PARTDATA_VERTEXDEF& d = mat.vertices[v];
            L3D_RENDERER_VERTEX& out = r.vertices[v];
            std::memcpy(out.pos, &mat.positions[d.position], sizeof(out.pos));
            std::memcpy(out.normal, &mat.normals[d.normal], sizeof(out.normal));
            out.diffuse = colors[d.color];
            out.uv[0] = uvs[d.uv].u;
            out.uv[1] = uvs[d.uv].v;
            std::memset(out.weight, 0, sizeof(out.weight));
            std::memset(out.bone, 0, sizeof(out.bone));
            // k counts the filled weight slots and j is the palette place of the current bone.
            // Elements of one bone are adjacent in reach, so lastBone saves repeated lookups.
            int32_t k = 0, lastBone = -1, j = 0;
            for (const Reach& x : reach[v]) {
                // With weights 0.4, 0.3, 0.2, 0.06 and 0.04, the last slot ends up with 0.04 and
                // its bone. The overwritten bone keeps its palette entry.
                if (++k > 4) {
                    k = 4; // a fifth and later weight overwrites the fourth slot
                    tooManyWeights = true;
                }
                if (x.bone != lastBone) {
                    lastBone = x.bone;
                    if (slotOf[x.bone] < 0) {
                        slotOf[x.bone] = r.paletteCount;
                        r.palette[r.paletteCount++] = static_cast<uint32_t>(x.bone + 1);
                    }
                    j = slotOf[x.bone];
                }
                out.weight[k - 1] = x.weight;
                // Shifted by one because 0 means the part's own matrix. Place 255 would wrap to 0
                // in the byte, but the palette then has over 255 entries and the material is
                // dropped below.
                out.bone[k - 1] = static_cast<uint8_t>(j + 1);
            }
            if (k > r.maxWeights) r.maxWeights = k;
            if (out.bone[0] != 0) {
                float sum = 0;
                int32_t used = 0;
                while (used < 4 && out.bone[used] != 0) sum += out.weight[used++];
                // Scales the kept weights to a sum of 1: 0.5 and 0.25 become 2/3 and 1/3. The sum
                // cannot be 0, as every weight passed the 0.001 test.
                for (int32_t i = 0; i < used; ++i) out.weight[i] /= sum;
            } else {
                // A vertex without bones follows the part's own matrix, slot 0, at full weight. It
                // does not raise maxWeights, which stays 0 if no vertex has a bone.
                out.weight[0] = 1.0f;
            }
        }
        // Taken before a possible drop, so the report also shows the figures of a material that is
        // not drawn.
        if (r.maxWeights > maxBlend) maxBlend = r.maxWeights;
        if (r.paletteCount > maxBone) maxBone = r.paletteCount;
        if (r.paletteCount > kMaxPaletteBones) {
            // Slots beyond 255 do not fit the vertex's bone bytes: nothing of it is drawn.
            tooManyBones = true;
            dropDrawData(r);
            continue;
        }
        r.primCount = mat.primCount;
        // Two bytes per index. compiles has ensured that each index is below vertexCount, so the
        // upper half cut off below is zero.
        r.indexBytes = 2 * mat.indexCount;
        r.indices.Allocate(static_cast<size_t>(r.indexBytes));
        for (int32_t i = 0; i < mat.indexCount; ++i) {
            r.indices[2 * i] = static_cast<uint8_t>(mat.indices[i] & 0xFF);
            r.indices[2 * i + 1] = static_cast<uint8_t>(mat.indices[i] >> 8 & 0xFF);
        }
    }
    if (tooManyWeights) lWarning("%s", l3d::msg::TooManyBlends());
    if (tooManyBones) lWarning("%s", l3d::msg::TooManyBones());
    if (tooManyVertices) lWarning("%s", l3d::msg::TooManyVertices());
    lLog(2, l3d::msg::CompileReport(), name.c_str(), maxBlend, maxBone);
}
