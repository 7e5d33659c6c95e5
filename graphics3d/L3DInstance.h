// The running copies of a model: object instances with their placement, one part instance
// per part (vertex copy, buffers, material instances, one node per bone), the animation
// instances bound to them (tracks with ready-made keys, material sets, morph steps), and the
// part-group and collision-group instances.
#pragma once
#include <cstdint>

#include "base/DBuffer.h"
#include "base/DList.h"
#include "base/rcptr.h"
#include "graphics3d/L3DAnimData.h"
#include "graphics3d/L3DCollGroupData.h"
#include "graphics3d/L3DObjectData.h"
#include "graphics3d/L3DPartData.h"
#include "graphics3d/L3DPartGroupData.h"
#include "graphics3d/L3DRenderer.h"
#include "graphics3d/L3DShaderOption.h"
#include "graphics3d/L3DTextureAnim.h"
#include "os/d3dx/d3dx.h"

class L3DObjectInstance;
class L3DPartInstance;
class L3DAnimInstance;
struct L3DTexture;
struct L3DVBuffer;
struct L3DIBuffer;
struct L3D_ANIMINST_PART;
struct L3D_PARTINST_MAT;

// Placement of an instance or a node, in world space.
struct L3D_TRANSFORM {
    D3DXVECTOR3 position = {0, 0, 0};
    D3DXVECTOR3 previousPosition = {0, 0, 0};
    D3DXVECTOR3 movement = {0, 0, 0};
    D3DXQUATERNION rotation = {0, 0, 0, 1};
    D3DXQUATERNION previousRotation = {0, 0, 0, 1};
    D3DXVECTOR3 scale = {1, 1, 1};
    D3DXVECTOR3 previousScale = {1, 1, 1};
};
static_assert(sizeof(L3D_TRANSFORM) == 92);

// out = scale x rotation x translation (row vectors).
void l3dMakeTransformMatrix(const L3D_TRANSFORM& transform, LMat& out);
void l3dMatrixTranslation(const D3DXVECTOR3& v, LMat& out);
void l3dMatrixScaling(const D3DXVECTOR3& v, LMat& out);

// The texture loader of the game: fills out (null when the name is empty or nothing is
// found) and returns it. flag is 1 for a material's base texture, 0 for option textures.
using L3D_TEXTURE_LOADER = noxl::rcptr<L3DTexture>& (*)(noxl::rcptr<L3DTexture>& out, L3DObjectInstance* owner,
                                                        const char* name, int flag);

struct L3D_OBJINST_DESC {
    uint32_t user = 0;
    L3D_TEXTURE_LOADER textureLoader = nullptr;
    NNID nnid = nullptr;
};

// A shader option bound to a material with its textures.
struct L3D_ANIMINST_MAT {
    noxl::rcptr<L3D_RENDERER_SHADEROPT> option;
    noxl::rcptr<L3DTexture> base;
    noxl::rcptr<L3DTexture> texture1;
    noxl::rcptr<L3DTexture> texture2;

    // Binds the first option of the list that applies to the part and material names and
    // loads its textures through the owner's loader; false when none applies.
    static bool Create(L3D_ANIMINST_MAT& mat, noxl::DList<L3D_RENDERER_SHADEROPT>& options, L3DObjectInstance* owner,
                       const L3D_PARTINST_MAT& material, const char* partName, const char* materialName);
};

// Material record flag bits.
inline constexpr uint32_t kL3DMatFromMemory = 0x01;  // the vertex copy changed this frame
inline constexpr uint32_t kL3DMatRefill = 0x02;      // the vertex buffer must be refilled
inline constexpr uint32_t kL3DMatMoved = 0x04;       // positions or normals differ from the compiled ones
inline constexpr uint32_t kL3DMatUvMoved = 0x08;     // texture coordinates differ
inline constexpr uint32_t kL3DMatWrap = 0x10;        // the texture is addressed with wrapping

struct L3D_PARTINST_MAT {
    uint32_t flags = 0;
    noxl::rcptr<L3D_PARTDATA_RUNTIME> runtime;
    noxl::rcptr<L3D_RENDERER_VERTEX> vertices;
    int32_t vertexCount = 0;
    int32_t maxWeights = 0;
    noxl::rcptr<L3DVBuffer> vertexBuffer;
    noxl::rcptr<L3DIBuffer> indexBuffer;
    L3D_ANIMINST_MAT material;
    L3D_ANIMINST_MAT* current = nullptr;
    noxl::rcptr<L3DTexture> currentBase;
};

struct L3D_COLLINST_SPHERE {
    noxl::rcptr<L3D_COLLDATA_SPHERE> data;
    D3DXVECTOR3 centre = {0, 0, 0};
    float radius = 0;
};

// Node flag bits.
inline constexpr uint32_t kL3DNodeFreshHistory = 0x1;
inline constexpr uint32_t kL3DNodeResetPose = 0x2;

struct L3D_PARTINST_NODE {
    uint32_t flags = 3;
    LMat* slot = nullptr;
    L3D_TRANSFORM transform;
    int32_t sphereCount = 0;
    noxl::rcptr<L3D_COLLINST_SPHERE*> spheres;
    D3DXVECTOR3 pivot = {0, 0, 0};
    L3D_ANIMINST_PART* track = nullptr;
    uint32_t keyIndex = 0;
    uint32_t framesLeft = 0;
    int32_t keyFlags = 0;
    D3DXVECTOR3 translation = {0, 0, 0};
    D3DXQUATERNION rotation = {0, 0, 0, 1};
    D3DXVECTOR3 scale = {1, 1, 1};
    LMat local;
    LMat world;
};

struct L3D_PARTINST_BONE {
    noxl::rcptr<L3D_PARTDATA_BONE> bone;
    D3DXVECTOR3 position = {0, 0, 0};
    int32_t matrix = 0;
    L3D_PARTINST_NODE node;
    int32_t childCount = 0;
    noxl::rcptr<L3D_PARTINST_BONE> children;
};

struct L3D_PARTINST_MMAPELEM {
    const L3D_PARTDATA_MMAPELEM* element = nullptr;
    L3D_RENDERER_VERTEX* vertex = nullptr;
    D3DXVECTOR3 positionStep = {0, 0, 0};
    D3DXVECTOR3 normalStep = {0, 0, 0};
};

struct L3D_PARTINST_MMAP {
    noxl::rcptr<L3D_PARTDATA_MMAP> map;
    int32_t count = 0;
    noxl::rcptr<L3D_PARTINST_MMAPELEM> elements;
};

// One segment of a track: from its key to the next.
struct L3D_ANIMINST_KEY {
    uint32_t length;
    int32_t flags;
    D3DXVECTOR3 trans[4];
    D3DXQUATERNION rot[4];
    D3DXVECTOR3 scale[4];
};
static_assert(sizeof(L3D_ANIMINST_KEY) == 168);

struct L3D_ANIMINST_MATSET {
    L3D_PARTINST_MAT* material = nullptr;
    L3D_ANIMINST_MAT set;
    L3D_ANIMINST_MAT* self = nullptr;
};

struct L3D_ANIMINST_MORPH {
    noxl::rcptr<L3D_PARTINST_MMAP> map;
    uint32_t frames = 0;
};

struct L3D_ANIMINST_MORPHGROUP {
    noxl::rcptr<L3D_ANIMDATA_MORPHGROUP> data;
    uint32_t count = 0;
    noxl::rcptr<L3D_ANIMINST_MORPH> entries;
    uint32_t loopIndex = 0;
    uint32_t current = 0;
    uint32_t remaining = 0;
};

struct L3D_ANIMINST_PART {
    L3DAnimInstance* anim = nullptr;
    noxl::rcptr<L3D_ANIMDATA_MOT> motion;
    noxl::rcptr<L3DPartInstance> part;
    noxl::rcptr<L3D_PARTINST_BONE> bone;
    const D3DXVECTOR3* restOffset = nullptr;
    LMat pivotMatrix;
    uint32_t matSetCount = 0;
    noxl::rcptr<L3D_ANIMINST_MATSET> matSets;
    uint32_t keyCount = 0;
    noxl::rcptr<L3D_ANIMINST_KEY> keys;
    uint32_t loopKey = 0;
    uint32_t morphGroupCount = 0;
    noxl::rcptr<L3D_ANIMINST_MORPHGROUP> morphGroups;
    noxl::DBuffer<L3D_PARTINST_MAT*, 4> morphMats;
    uint32_t morphMatCount = 0;
};

class L3DCollGroupInstance;
struct L3D_EFFECT_DATA;

// One event of a set with its names resolved. Kind 0 uses material, texture and the
// rectangle mapping; 1 group, sound, emitter; 2 and 3 effectData, effect and the three
// emitters; 4 collGroup and value; 5 target; 6 the texture animation.
struct L3D_OBJINST_EVENTSTATE {
    int32_t frame = 0;
    const L3D_OBJDATA_EVENT* event = nullptr;
    int32_t kind = 0;
    L3D_PARTINST_MAT* material = nullptr;
    noxl::rcptr<L3DTexture> texture;
    float uFrom = 0, uScale = 0, uTo = 0, vFrom = 0, vScale = 0, vTo = 0;
    int32_t group = 0;
    int32_t sound = 0;
    const L3D_TRANSFORM* emitter = nullptr;
    const L3D_TRANSFORM* emitter2 = nullptr;
    const L3D_TRANSFORM* emitter3 = nullptr;
    L3D_EFFECT_DATA* effectData = nullptr;
    int32_t effect = 0;
    L3DCollGroupInstance* collGroup = nullptr;
    uint32_t value = 0;
    int32_t target = 0;
    L3D_OBJINST_TEXANIM texAnim;
    uint32_t jumpPass = 0; // the set's pass in which this jump last fired
};

// The events of a model or an animation in play, sorted by frame.
struct L3D_OBJINST_EVENTSET {
    int32_t frame = -1;
    uint32_t next = 0;  // the first state not fired since the reset
    uint32_t count = 0; // states in use
    noxl::rcptr<L3D_OBJINST_EVENTSTATE> states;
    uint32_t pass = 0;  // firing passes so far
};

// One segment's Hermite coefficients of one component.
void l3dCalcCubicCoef(uint32_t a, uint32_t b, uint32_t g, float pPrev, float p0, float p1, float pNext, float& A,
                      float& B, float& C, float& D);

class L3DPartInstance {
public:
    L3DPartInstance() = default;
    L3DPartInstance(const L3DPartInstance&) = delete;
    L3DPartInstance& operator=(const L3DPartInstance&) = delete;
    ~L3DPartInstance();

    void Create(const noxl::rcptr<L3DObjectInstance>& owner, const L3DPartData* part);
    void _CreateBone(noxl::rcptr<L3D_PARTINST_BONE>& out, int32_t& outCount, const noxl::rcptr<L3D_PARTDATA_BONE>& bones,
                     int32_t count);
    void _CreateMat();
    void _InitNode(L3D_PARTINST_NODE& node, LMat* slot, L3D_PARTINST_BONE* bone, L3D_PARTINST_BONE* children,
                   int32_t count);

    L3D_PARTINST_MAT* GetMat(const char* name);
    L3D_PARTINST_BONE* GetBone(const L3D_PARTDATA_BONE* bone);
    noxl::rcptr<L3D_PARTINST_BONE> GetBoneHandle(const L3D_PARTDATA_BONE* bone);
    noxl::rcptr<L3D_PARTINST_MMAP> GetMMap(const L3D_PARTDATA_MMAP* map);

    // One frame from the parent's world matrix and transform.
    void Update(const LMat& parent, const L3D_TRANSFORM& parentTransform);
    void _UpdateNode(L3D_PARTINST_NODE& node, uint32_t frames, const LMat& parent, const L3D_TRANSFORM& parentTransform,
                     L3D_PARTINST_BONE* children, int32_t count);
    void UploadVertices();
    void RestoreVertices();
    void RestoreTexCoords();
    void Rewind();
    static void _DetachBoneTracks(L3D_PARTINST_BONE* children, int32_t count);
    void _ResetPose(L3D_PARTINST_NODE& node, L3D_PARTINST_BONE* children, int32_t count);
    static void _RewindNode(L3D_PARTINST_NODE& node);
    static void _RewindBones(L3D_PARTINST_BONE* children, int32_t count);
    static void _calcInterpolatedKey(uint32_t k, L3D_PARTINST_NODE& node, float t);

    // Bit 0 of the part node's current key flags hides the part.
    bool IsHidden() const { return (node.keyFlags & L3D_ANIMKEY_HIDDEN) != 0; }

    noxl::rcptr<L3DObjectInstance> owner; // non-owning
    noxl::rcptr<L3DPartData> part;
    int32_t materialCount = 0;
    noxl::rcptr<L3D_PARTINST_MAT> materials;
    int32_t rootBoneCount = 0;
    noxl::rcptr<L3D_PARTINST_BONE> rootBones;
    int32_t mmapCount = 0;
    noxl::rcptr<L3D_PARTINST_MMAP> mmaps;
    int32_t matrixCount = 0;
    noxl::rcptr<LMat> matrices;
    L3D_PARTINST_NODE node;

private:
    void collectSpheres(L3D_PARTINST_NODE& node, const L3D_PARTDATA_BONE* bone);
};

struct L3D_PARTGROUPINST_LINK {
    noxl::rcptr<L3DPartInstance> part;
    noxl::rcptr<L3DPartInstance> parentPart;
    noxl::rcptr<L3D_PARTINST_BONE> parentBone;
};

struct L3D_PARTGROUPINST_DATASET {
    uint32_t count = 0;
    noxl::rcptr<L3D_PARTGROUPINST_LINK> links;
};

class L3DPartGroupInstance {
public:
    void Create(const noxl::rcptr<L3DObjectInstance>& owner, const noxl::rcptr<L3DPartGroupData>& data);
    void _BuildLevel(const L3D_PARTGROUPINST_DATASET* parent);
    // One frame of every part of the tree, parents first.
    void Update(const LMat& root, const L3D_TRANSFORM& rootTransform);

    noxl::rcptr<L3DObjectInstance> owner; // non-owning
    noxl::rcptr<L3DPartGroupData> data;
    noxl::DList<L3D_PARTGROUPINST_DATASET> levels;
};

class L3DCollGroupInstance {
public:
    void Create(const noxl::rcptr<L3DObjectInstance>& owner, const noxl::rcptr<L3DCollGroupData>& data);

    noxl::rcptr<L3DObjectInstance> owner; // non-owning
    noxl::rcptr<L3DCollGroupData> data;
    uint32_t flags = 0;
    uint32_t count = 0;
    noxl::rcptr<L3D_COLLINST_SPHERE> spheres;
};

class L3DAnimInstance {
public:
    static void _Create(const noxl::rcptr<L3DAnimData>& anim, const noxl::rcptr<L3DObjectInstance>& owner,
                        L3DAnimInstance& out);
    static bool _InitTrack(L3DAnimInstance& anim, L3D_ANIMINST_PART& track, L3DPartInfoData* entry);
    static void _CreateBoneTracks(L3DAnimInstance& anim, const noxl::rcptr<L3DPartInstance>& part,
                                  const noxl::rcptr<L3D_PARTINST_BONE>& bones, int32_t count);
    static bool _CreateMatSets(L3DAnimInstance& anim, L3D_ANIMINST_PART& track, L3DPartInfoData* entry);
    static bool _CreateKeys(L3DAnimInstance& anim, L3D_ANIMINST_PART& track);
    static bool _CreateMorphTracks(L3DAnimInstance& anim, L3D_ANIMINST_PART& track);
    // Resolves a stored event list into the set, sorted by frame; areas may be null.
    static void __CreateEvents(L3DObjectInstance& instance, L3D_OBJINST_EVENTSET& set,
                               noxl::DList<L3D_OBJDATA_EVENT>& events, noxl::DList<L3D_OBJDATA_TEXAREA>* areas);
    static L3D_OBJDATA_TEXAREA* _FindTexArea(noxl::DList<L3D_OBJDATA_TEXAREA>& areas, const L3D_NAMEREF& name);
    static const L3D_TRANSFORM* _FindEventTransform(L3DObjectInstance& instance, const L3D_NAMEREF& part,
                                                    const L3D_NAMEREF& bone);

    noxl::rcptr<L3DObjectInstance> owner; // non-owning
    noxl::rcptr<L3DAnimData> data;
    uint32_t trackCount = 0;
    noxl::rcptr<L3D_ANIMINST_PART> tracks;
    L3D_OBJINST_EVENTSET events;
};

struct L3D_CLASS_SPHERE {
    float x = 0, y = 0, z = 0, radius = 0;
};

class L3DObjectInstance : public L3DRendererInstance {
public:
    static constexpr uint32_t kCreating = 0x1;
    static constexpr int kClassKinds = 7;

    L3DObjectInstance() = default;
    ~L3DObjectInstance() override;

    void Create(const noxl::rcptr<L3DRenderer>& renderer, const noxl::rcptr<L3DObjectData>& model,
                const L3D_OBJINST_DESC& desc);
    void Release() override;

    noxl::rcptr<L3DPartInstance> GetPartInstance(const L3DPartData* part);
    L3D_PARTINST_MAT* _GetPartMat(const char* partName, const char* materialName);
    noxl::rcptr<L3DAnimInstance> CreateAnim();
    noxl::rcptr<L3DAnimInstance> GetAnimInstance(const noxl::rcptr<L3DAnimData>& anim);
    // The model's animation of that name (ASCII case ignored); null when none.
    noxl::rcptr<L3DAnimData> FindAnim(const char* name);

    void SetAnim(const noxl::rcptr<L3DAnimInstance>& anim, uint8_t reset);
    void ForwardAnimFrame();
    void Rewind();
    void ResetCollGroups();
    // Takes a reference to every group of the list and gives up the groups held before.
    void SetSeGroups(const LSeManager::_GROUPLIST& groups);
    // Fires one event; true only for a frame jump, whose target goes to jumpTarget.
    bool _workEvent(L3D_OBJINST_EVENTSTATE& state, int32_t& jumpTarget, int32_t pass);
    // One frame of an event set: everything due fires, frame jumps included.
    void _fireEvents(L3D_OBJINST_EVENTSET& set);
    // Detaches and stops the sounds and effects started under this instance.
    void _stopOwned();

    noxl::rcptr<L3DRenderer> renderer; // non-owning
    noxl::rcptr<L3DObjectData> data;
    L3D_OBJINST_DESC desc;
    L3D_TRANSFORM transform;
    L3D_OBJINST_EVENTSET modelEvents;
    L3D_EFFECT_DATA* commonEffectData = nullptr; // effect events of kind 2
    L3D_EFFECT_DATA* ownEffectData = nullptr;    // kind 3: the data registered under desc.nnid
    LSeManager::_GROUPLIST seGroups;             // what sound events index
    noxl::DList<L3DPartInstance> parts;
    noxl::DList<L3DPartGroupInstance> partGroups;
    noxl::DList<L3DCollGroupInstance> collGroups;
    noxl::DList<L3DAnimInstance> anims;
    uint32_t flags = 0;
    noxl::rcptr<L3DPartGroupInstance> currentPartGroup;
    uint32_t sphereCount = 0;
    noxl::rcptr<L3D_COLLINST_SPHERE*> sphereTable;
    L3D_CLASS_SPHERE classSpheres[kClassKinds];
    // Weak pointers: the model set first, then the current animation's.
    L3D_OBJINST_EVENTSET* activeEventSets[2] = {nullptr, nullptr};
    int activeEventSetCount = 0;
    // Running texture animations, stepped every frame after the events.
    noxl::DList<L3D_OBJINST_TSR> textureAnims;

private:
    void updateSphereCentres(const LMat& root);
    void updateClassSpheres();
    noxl::rcptr<L3DObjectInstance> self() { return noxl::rcptr<L3DObjectInstance>::View(this); }
};
