// The object through which everything 3D is drawn: the fifty vertex shaders of the shader
// archive, the camera matrices, fog and light that the passes feed to the shaders, the name
// registry, the sound-effect and effect managers, the live object instances and the
// depth-sorted batches of blended geometry.
#pragma once
#include <cstdint>

#include "base/DBuffer.h"
#include "base/DData.h"
#include "base/DList.h"
#include "base/DObject.h"
#include "base/rcptr.h"
#include "graphics3d/L3DEffectManager.h"
#include "graphics3d/L3DRendererVertex.h"
#include "graphics3d/LResManager.h"
#include "os/d3dx/d3dx.h"

class L3DDevice;
class LSeManager;
class L3DObjectInstance;
class L3DObjectData;
class L3DPartInstance;
struct L3D_OBJINST_DESC;
struct L3D_PARTINST_MAT;
struct L3D_RENDERER_SHADEROPT;
struct L3DTexture;
struct L3DVShader;
namespace noxl {
class DsndManager;
}

using LMat = D3DXMATRIX;

// The renderer's linear fog factor f(z) = z x scale + offset, 1 at start and 0 at end. False
// (fog off) when the fog is disabled or its start equals its end, where the factor has no slope.
bool l3dLinearFog(bool enabled, float start, float end, float& scale, float& offset);

// What the renderer needs of the object instances it lists: their own release, which takes
// them off the renderer's list.
class L3DRendererInstance : public noxl::DObject {
public:
    virtual void Release() = 0;
};

// The draw callback of a depth-sorted element: a triangle list of 16-bit indices.
using L3D_RENDERER_ZSDCALLBACK = void (*)(L3DRenderer* renderer, const L3D_RENDERER_VERTEX* vertices,
                                          uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                                          void* userData);

// A registration request, read only during L3DRenderer::RegistZsdGroup.
struct L3D_RENDERER_ZSDREGIST_ELEMENT {
    static constexpr uint32_t kKeepOrder = 0x2;  // draw the indices as given, unsorted

    const L3D_RENDERER_ZSDREGIST_ELEMENT* next = nullptr;
    uint32_t vertexCount = 0;
    const L3D_RENDERER_VERTEX* vertices = nullptr;
    const L3D_RENDERER_VERTEX* sortPositions = nullptr;  // view-space positions, one per vertex
    uint32_t indexCount = 0;
    const uint16_t* indices = nullptr;
    L3D_RENDERER_ZSDCALLBACK callback = nullptr;
    void* userData = nullptr;
    uint32_t flags = 0;
};
struct L3D_RENDERER_ZSDREGIST {
    float position[3] = {};  // view space; the group's key is its squared length
    const L3D_RENDERER_ZSDREGIST_ELEMENT* elements = nullptr;
};

struct _L3D_RENDERER_ZSD_REGISTELEMENT {
    _L3D_RENDERER_ZSD_REGISTELEMENT* next = nullptr;
    L3D_RENDERER_ZSDCALLBACK callback = nullptr;
    void* userData = nullptr;
    uint32_t vertexCount = 0;
    noxl::DBuffer<L3D_RENDERER_VERTEX, 256> vertices;
    uint32_t indexCount = 0;
    noxl::DBuffer<uint16_t, 256> indices;
};

// The fog state that travels with a group: on, colour, scale, offset.
struct L3D_RENDERER_FOG {
    bool on = false;
    uint32_t colour = 0;
    float scale = 0.0f;
    float offset = 0.0f;
};

struct _L3D_RENDERER_ZSD_REGISTGROUP {
    _L3D_RENDERER_ZSD_REGISTGROUP* next = nullptr;
    float key = 0.0f;
    L3D_RENDERER_FOG fog;
    _L3D_RENDERER_ZSD_REGISTELEMENT* first = nullptr;
};

struct _L3D_RENDERER_ZSD_REGISTGROUP_ALLOC {
    static constexpr uint32_t kCount = 256;
    _L3D_RENDERER_ZSD_REGISTGROUP groups[kCount];
};
// The user data of a blended material's depth-sorted element.
struct _L3D_RENDERER_ALPHASHADER {
    L3DPartInstance* part = nullptr;
    L3D_PARTINST_MAT* material = nullptr;
    uint32_t flags = 0;
};
struct _L3D_RENDERER_ALPHASHADER_ALLOC {
    static constexpr uint32_t kCount = 128;
    _L3D_RENDERER_ALPHASHADER records[kCount];
};

struct _L3D_RENDERER_ZSD_REGISTELEMENT_ALLOC {
    static constexpr uint32_t kCount = 512;
    _L3D_RENDERER_ZSD_REGISTELEMENT elements[kCount];
};

class L3DRenderer {
public:
    static constexpr int kShaderKinds = 10;
    static constexpr int kBoneVariants = 5;
    // A merged batch draws with 16-bit indices: it never grows past this many vertices.
    static constexpr uint32_t kMaxBatchVertices = 65535;

    L3DRenderer();
    ~L3DRenderer();
    L3DRenderer(const L3DRenderer&) = delete;
    L3DRenderer& operator=(const L3DRenderer&) = delete;

    // device and soundManager are non-owning handles (soundManager may be null); archive is
    // the open shader archive. Every failure is fatal.
    void Create(const noxl::rcptr<L3DDevice>& device, const noxl::rcptr<noxl::DsndManager>& soundManager,
                noxl::DData& archive);
    void Release();
    void StopAll();

    // The object-instance list: instances append themselves when made and remove themselves
    // when released.
    void _AddObjectInstance(const noxl::rcptr<L3DRendererInstance>& instance);
    void RemoveObjectInstance(const L3DRendererInstance* instance);
    int32_t GetObjectInstanceCount() const { return objectInstances.GetCount(); }

    // Shared by key "<pack>/<name>"; may be null.
    noxl::rcptr<L3DTexture> LoadTexture(const char* name, uint32_t pack, uint32_t flags);
    static void _TextureKey(char* out, size_t size, uint32_t pack, const char* name);

    void SetViewProjection(const LMat& view, const LMat& projection);
    const LMat& GetInverseViewProjection();
    const LMat& GetInverseProjection();
    // y/x and x/y of the point (1, 1, 0) carried through the inverse projection.
    const float* GetAspectFactors();
    // Channels 0 to 1 (out-of-range values clamped, NaN as 0): colour 0x00RRGGBB.
    void SetFog(float red, float green, float blue);
    void _SetVShader(int kind, int variant);
    L3DVShader* GetVShader(int kind, int variant) const { return vertexShaders[kind * kBoneVariants + variant].get(); }

    // A stored shader-option name (double quotes and backslash escapes allowed, exactly
    // `length` bytes of the pool) against a part or material name.
    static bool _MatchOptionName(const char* stored, int32_t length, const char* name);

    _L3D_RENDERER_ZSD_REGISTGROUP* RegistZsdGroup(const L3D_RENDERER_ZSDREGIST& request);
    void FlushZsd();
    void _SortTriangles(const L3D_RENDERER_VERTEX* sortPositions, const uint16_t* indices, uint32_t indexCount,
                        uint32_t flags);
    uint32_t GetZsdGroupCount() const { return zsdGroupCount; }
    int32_t GetZsdGroupBlockCount() const { return zsdGroupBlocks.GetCount(); }
    int32_t GetZsdElementBlockCount() const { return zsdElementBlocks.GetCount(); }

    L3D_RENDERER_FOG _GetFog() const { return {fogOn, fogColour, fogScale, fogOffset}; }
    void _PutFog(const L3D_RENDERER_FOG& fog);

    noxl::rcptr<L3DDevice> device;
    int32_t frameRate = 0;
    noxl::rcptr<noxl::DsndManager> soundManager;
    noxl::rcptr<L3DEffectManager> effectManager;
    noxl::rcptr<LSeManager> seManager;
    noxl::rcptr<L3DVShader> vertexShaders[kShaderKinds * kBoneVariants];
    int32_t matrixBase[kShaderKinds] = {};
    int32_t matrixStride[kShaderKinds] = {};
    uint32_t matrixCacheFlags = 0;  // bit 0 inverse view-projection, 1 inverse projection, 2 aspect
    LMat identity;
    LMat view, projection;
    LMat viewProjection;
    LMat viewProjectionTransposed;
    LMat inverseViewProjection;
    LMat inverseProjection;
    float aspectFactors[2] = {};
    noxl::DBuffer<LMat, 32> boneMatrices;
    float lightDirection[3] = {};
    bool fogOn = false;
    uint32_t fogColour = 0;
    float fogScale = 0.0f, fogOffset = 0.0f;
    uint32_t alphaShaderUsed = 0;

    // Depth-sorted batches.
    _L3D_RENDERER_ZSD_REGISTGROUP* zsdGroups = nullptr;  // newest first
    uint32_t zsdGroupCount = 0;
    noxl::DList<_L3D_RENDERER_ZSD_REGISTGROUP_ALLOC> zsdGroupBlocks;
    noxl::DBuffer<_L3D_RENDERER_ZSD_REGISTGROUP*, 256> zsdGroupFree;
    uint32_t zsdGroupFreeCount = 0;
    noxl::DList<_L3D_RENDERER_ZSD_REGISTELEMENT_ALLOC> zsdElementBlocks;
    noxl::DBuffer<_L3D_RENDERER_ZSD_REGISTELEMENT*, 512> zsdElementFree;
    uint32_t zsdElementFreeCount = 0;
    noxl::DBuffer<_L3D_RENDERER_ZSD_REGISTGROUP*, 256> zsdSortGroups;
    noxl::DBuffer<float, 256> zsdSortKeys;
    noxl::DBuffer<float, 256> triangleKeys;
    noxl::DBuffer<uint16_t, 256> sortedIndices;
    uint32_t sortedIndexCount = 0;
    noxl::DBuffer<L3D_RENDERER_VERTEX, 256> batchVertices;
    noxl::DBuffer<uint16_t, 256> batchIndices;

    LResManager names;
    NNID systemName = nullptr;
    noxl::DList<L3DRendererInstance> objectInstances;

    // A new instance of the model, listed here until it is released (L3DObjectInstance.cpp).
    noxl::rcptr<L3DObjectInstance> CreateObjectInstance(const noxl::rcptr<L3DObjectData>& model,
                                                        const L3D_OBJINST_DESC& desc);
    // Drawing object instances with the shader passes (L3DRendererDraw.cpp).
    void DrawObjectInstance(const float colourA[4], const float colourB[4], L3DObjectInstance& instance);
    void _DrawAnimMotionInstance(L3DPartInstance& part);
    bool _SetShaderPass(int pass, L3DPartInstance& part, L3D_PARTINST_MAT& material);
    void _SetPassNormal(const float* colourA, const float* colourB, L3DPartInstance& part, L3D_PARTINST_MAT& material);
    void _SetPassTexLight(L3DPartInstance& part, L3D_PARTINST_MAT& material, float value);
    void _SetPassEdge(L3DPartInstance& part, L3D_PARTINST_MAT& material);
    void _SetTransform(const LMat& a, const LMat& b, const LMat& c);
    // The shader of the kind and variant, in software vertex processing when the registers
    // that the pass uploads do not fit the device's constant range.
    void _SetVShaderRegisters(int kind, int variant, int32_t registers);
    void ProcessVertexPoses(const L3D_PARTINST_MAT& mesh, const uint32_t* palette, const LMat* matrices,
                            int32_t matrixCount, const LMat& view);
    static void _DrawAlphaShader(L3DRenderer* renderer, const L3D_RENDERER_VERTEX* vertices, uint32_t vertexCount,
                                 const uint16_t* indices, uint32_t indexCount, void* record);
    // The option of materials that no option applies to; its colours are the last ones given
    // to DrawObjectInstance.
    const noxl::rcptr<L3D_RENDERER_SHADEROPT>& GetDefaultOption();

    noxl::rcptr<L3D_RENDERER_SHADEROPT> defaultOption;
    noxl::DBuffer<LMat, 32> poseMatrices;
    noxl::DBuffer<L3D_RENDERER_VERTEX, 256> posedVertices;
    noxl::DList<_L3D_RENDERER_ALPHASHADER_ALLOC> alphaShaderBlocks;
    noxl::DBuffer<_L3D_RENDERER_ALPHASHADER*, 128> alphaShaders;
    uint32_t alphaShaderAllocated = 0;

private:
    void freeZsd();
};
