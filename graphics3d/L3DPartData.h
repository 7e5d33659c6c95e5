// One mesh of a model: materials (triangles with one texture each), the part's colour and
// texture-coordinate tables, the bone tree, weight maps and morph maps, shader options, and
// the draw data of each material (stored from format version 2, or compiled).
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/DList.h"
#include "base/DString.h"
#include "base/rcptr.h"
#include "graphics3d/L3DRendererVertex.h"
#include "graphics3d/L3DShaderOption.h"
#include "os/d3dx/d3dx.h"

class L3DDevice;
class L3DModelReader;
struct L3DVBuffer;
struct L3DIBuffer;

// One vertex of a material: indices into the material's positions and normals and into the
// part's colours and texture coordinates.
struct L3D_PARTDATA_VERTEXDEF {
    uint32_t position, normal, color, uv;
};

struct L3D_PARTDATA_UV {
    float u, v;
};

struct L3D_PARTDATA_MAT {
    char name[264];
    int32_t flags; // bit 1: the pivot was computed by the loader (files before version 8)
    char texture[264];
    int32_t primType; // Direct3D primitive type; 4 is a triangle list
    int32_t primCount;
    int32_t indexCount;
    noxl::rcptr<uint32_t> indices; // into the vertex definitions
    int32_t vertexCount;
    noxl::rcptr<L3D_PARTDATA_VERTEXDEF> vertices;
    int32_t positionCount;
    noxl::rcptr<D3DXVECTOR3> positions;
    int32_t normalCount;
    noxl::rcptr<D3DXVECTOR3> normals;
    D3DXVECTOR3 pivot;
};

// A map element: in a weight map value[0] is the vertex's weight for the map's bone; in a
// morph map value[0..2] is the target position and value[3..5] the target normal.
struct L3D_PARTDATA_MMAPELEM {
    uint32_t material; // 0-based, into the part's materials
    uint32_t vertex;   // 0-based, into that material's vertex definitions
    float value[6];
};
static_assert(sizeof(L3D_PARTDATA_MMAPELEM) == 32, "map elements are stored as 32 bytes");

struct L3D_PARTDATA_MMAP {
    char name[264];
    int32_t count;
    noxl::rcptr<L3D_PARTDATA_MMAPELEM> elements;
};

struct L3D_PARTDATA_BONE {
    char name[264];
    char weightMap[264]; // name of the weight map that binds vertices to this bone
    D3DXVECTOR3 position;
    D3DXVECTOR3 second; // stored and kept; not used
    int32_t childCount;
    noxl::rcptr<L3D_PARTDATA_BONE> children;
};

// The draw data of one material.
struct L3D_PARTDATA_RUNTIME {
    L3D_PARTDATA_MAT* material;
    noxl::rcptr<L3D_RENDERER_VERTEX> vertices;
    int32_t vertexCount;
    int32_t maxWeights; // largest number of weights of any vertex, 0 to 4
    noxl::rcptr<uint8_t> indices; // 16-bit little-endian
    int32_t indexBytes;
    int32_t primType;
    int32_t primCount;
    int32_t paletteCount;
    noxl::rcptr<uint32_t> palette; // 1-based bone numbers (the part instance's matrix slots)

    // The device buffers that draw this material: vertexCount vertices from `vertices` (a
    // part instance's copy of the record's; the record's own when null) and the record's
    // indices. Both stay null for a material that draws nothing.
    void CreateBuffers(L3DDevice& device, const L3D_RENDERER_VERTEX* vertices, noxl::rcptr<L3DVBuffer>& vb,
                       noxl::rcptr<L3DIBuffer>& ib) const;
};

// Indices needed to draw count primitives of the Direct3D type; -1 for an unknown type.
int64_t l3dPrimitiveIndexCount(int32_t primType, int32_t count);

class L3DPartData {
public:
    L3DPartData() = default;
    L3DPartData(const L3DPartData&) = delete;
    L3DPartData& operator=(const L3DPartData&) = delete;
    ~L3DPartData();

    void _Load(L3DModelReader& in);
    static void _LoadBone(noxl::rcptr<L3D_PARTDATA_BONE>& bones, int32_t& count, L3DModelReader& in, int depth);
    static D3DXVECTOR3 CalcMatPivot(const L3D_PARTDATA_MAT& material);

    noxl::rcptr<L3D_PARTDATA_MMAP> GetMmapDataFromNumber(int32_t number);
    noxl::rcptr<L3D_PARTDATA_BONE> GetBoneDataFromName(const char* text, size_t length);
    noxl::rcptr<L3D_PARTDATA_MMAP> _FindWeightMap(const char* text, size_t length);
    static int32_t _CountBone(const L3D_PARTDATA_BONE* bones, int32_t count);
    void _ListBone(const L3D_PARTDATA_BONE* bones, int32_t count);
    // Rebuilds the bone list and the draw data of every material from the vertex
    // definitions, the tables and the weight maps.
    void CompileRuntime();

    noxl::DString name;
    noxl::DString pool;
    int32_t colorCount = 0;
    noxl::rcptr<uint32_t> colors;
    int32_t uvCount = 0;
    noxl::rcptr<L3D_PARTDATA_UV> uvs;
    int32_t materialCount = 0;
    noxl::rcptr<L3D_PARTDATA_MAT> materials;
    int32_t weightMapCount = 0;
    noxl::rcptr<L3D_PARTDATA_MMAP> weightMaps;
    int32_t morphMapCount = 0;
    noxl::rcptr<L3D_PARTDATA_MMAP> morphMaps;
    int32_t rootBoneCount = 0;
    noxl::rcptr<L3D_PARTDATA_BONE> rootBones;
    noxl::DList<L3D_RENDERER_SHADEROPT> shaders;
    int32_t boneCount = 0;
    noxl::rcptr<L3D_PARTDATA_BONE*> boneList; // depth-first pre-order; entry i is bone number i + 1
    int32_t runtimeCount = 0;
    noxl::rcptr<L3D_PARTDATA_RUNTIME> runtimes;

private:
    void readMaterial(L3D_PARTDATA_MAT& m, L3DModelReader& in);
    void readRuntime(L3D_PARTDATA_RUNTIME& r, L3DModelReader& in);
    // The vertex definitions and indices stay inside their tables.
    bool compiles(const L3D_PARTDATA_MAT& m) const;
    void rebuildBoneList();
    int32_t listBones(const L3D_PARTDATA_BONE* bones, int32_t count, int32_t next);
};
