// The 3D device in the shape of Direct3D 9's: a device made from the enumeration object
// (d3d9_enum.h), with its states, textures, buffers, vertex declarations, vertex shaders from
// Direct3D 9 vertex-shader bytecode, constants and draws, and the reset after a device loss.
// Objects are reference counted: every create call hands out one reference, release() drops
// one, and the device holds its own reference to every object bound to it (textures, streams,
// indices, declaration, shader) until something else is bound, reset() or its own end.
// Numbers of states, formats, flags and results are Direct3D 9's, so that stored values and the
// engine's state tables keep their meaning.
// Back ends: OpenGL 3.3 core (gl_device.cpp) and a recording fake for tests (recording_device.h).
#pragma once
#include "os/d3d9/d3d9_enum.h"

#include <cstddef>
#include <cstdint>

namespace os::window { struct Window; }

namespace os::d3d9 {

// ---- Results -------------------------------------------------------------------------------
using HResult = int32_t;
constexpr HResult D3D_OK = 0;
constexpr HResult ERR_WRONGTEXTUREFORMAT = static_cast<HResult>(0x88760818);
constexpr HResult ERR_OUTOFVIDEOMEMORY = static_cast<HResult>(0x8876017C);
constexpr HResult ERR_DEVICELOST = static_cast<HResult>(0x88760868);
constexpr HResult ERR_DEVICENOTRESET = static_cast<HResult>(0x88760869);
constexpr HResult ERR_NOTAVAILABLE = static_cast<HResult>(0x8876086A);
constexpr HResult ERR_INVALIDCALL = static_cast<HResult>(0x8876086C);
constexpr HResult ERR_NOTFOUND = static_cast<HResult>(0x88760866);
constexpr HResult E_OUTOFMEMORY = static_cast<HResult>(0x8007000E);
inline bool succeeded(HResult hr) { return hr >= 0; }
inline bool failed(HResult hr) { return hr < 0; }

// ---- Device creation -----------------------------------------------------------------------
enum DevType : uint32_t { DEVTYPE_HAL = 1, DEVTYPE_REF = 2, DEVTYPE_SW = 3 };

constexpr uint32_t CREATE_FPU_PRESERVE = 0x02;
constexpr uint32_t CREATE_MULTITHREADED = 0x04;
constexpr uint32_t CREATE_PUREDEVICE = 0x10;
constexpr uint32_t CREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr uint32_t CREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr uint32_t CREATE_MIXED_VERTEXPROCESSING = 0x80;

enum MultiSampleType : uint32_t { MULTISAMPLE_NONE = 0 };
enum SwapEffect : uint32_t { SWAPEFFECT_DISCARD = 1, SWAPEFFECT_FLIP = 2, SWAPEFFECT_COPY = 3 };
constexpr uint32_t PRESENT_INTERVAL_DEFAULT = 0;
constexpr uint32_t PRESENT_INTERVAL_ONE = 1;
constexpr uint32_t PRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

struct PresentParameters {
    uint32_t backBufferWidth = 0, backBufferHeight = 0;
    Format backBufferFormat = FMT_UNKNOWN;
    uint32_t backBufferCount = 0;
    MultiSampleType multiSampleType = MULTISAMPLE_NONE;
    uint32_t multiSampleQuality = 0;
    SwapEffect swapEffect = SWAPEFFECT_DISCARD;
    os::window::Window* deviceWindow = nullptr;  // null: the focus window of createDevice
    bool windowed = false;
    bool enableAutoDepthStencil = false;
    Format autoDepthStencilFormat = FMT_UNKNOWN;
    uint32_t flags = 0;
    uint32_t fullScreenRefreshRateInHz = 0;
    uint32_t presentationInterval = PRESENT_INTERVAL_DEFAULT;
};

struct CreationParameters {
    uint32_t adapterOrdinal = 0;
    DevType deviceType = DEVTYPE_HAL;
    os::window::Window* focusWindow = nullptr;
    uint32_t behaviorFlags = 0;
};

// ---- Resources -----------------------------------------------------------------------------
enum Pool : uint32_t { POOL_DEFAULT = 0, POOL_MANAGED = 1, POOL_SYSTEMMEM = 2, POOL_SCRATCH = 3 };

constexpr uint32_t LOCK_READONLY = 0x10;
constexpr uint32_t LOCK_NOSYSLOCK = 0x800;
constexpr uint32_t LOCK_NOOVERWRITE = 0x1000;
constexpr uint32_t LOCK_DISCARD = 0x2000;
constexpr uint32_t LOCK_NO_DIRTY_UPDATE = 0x8000;

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct LockedRect {
    int32_t pitch = 0;    // bytes from one row to the next (for DXT: one row of 4x4 blocks)
    void* bits = nullptr;
};

struct SurfaceDesc {
    Format format = FMT_UNKNOWN;
    ResourceType type = RTYPE_SURFACE;
    uint32_t usage = 0;
    Pool pool = POOL_DEFAULT;
    MultiSampleType multiSampleType = MULTISAMPLE_NONE;
    uint32_t multiSampleQuality = 0;
    uint32_t width = 0, height = 0;
};

struct BufferDesc {
    Format format = FMT_UNKNOWN;  // FMT_INDEX16 / FMT_INDEX32 for index buffers, else unknown
    uint32_t usage = 0;
    Pool pool = POOL_DEFAULT;
    uint32_t size = 0;
    uint32_t fvf = 0;
};

// The counting base of every object. A new object holds one reference.
class Unknown {
public:
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;  // deletes the object at zero; returns the count left

protected:
    virtual ~Unknown() = default;
};

class Resource : public Unknown {
public:
    virtual uint32_t setPriority(uint32_t priority) = 0;  // returns the previous priority
    virtual uint32_t getPriority() = 0;
    virtual ResourceType getType() = 0;
};

class BaseTexture : public Resource {
public:
    virtual uint32_t getLevelCount() = 0;
};

class Surface;

class Texture : public BaseTexture {
public:
    virtual HResult getLevelDesc(uint32_t level, SurfaceDesc* out) = 0;
    // The surface of one level, holding a reference to this texture.
    virtual HResult getSurfaceLevel(uint32_t level, Surface** out) = 0;
    // rect null locks the whole level. A rectangle that is empty, reaches outside the level,
    // or (for DXT formats) is not on 4x4 block boundaries is refused with ERR_INVALIDCALL.
    // The memory has Direct3D's layout for the format (little-endian packed pixels, ARGB from
    // the most significant bits down; DXT blocks row by row).
    virtual HResult lockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) = 0;
    virtual HResult unlockRect(uint32_t level) = 0;
};

class Surface : public Resource {
public:
    virtual HResult getDesc(SurfaceDesc* out) = 0;
    virtual HResult lockRect(LockedRect* out, const Rect* rect, uint32_t flags) = 0;
    virtual HResult unlockRect() = 0;
};

class VertexBuffer : public Resource {
public:
    // size 0 locks from offset to the end; a range outside the buffer is refused.
    virtual HResult lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) = 0;
    virtual HResult unlock() = 0;
    virtual HResult getDesc(BufferDesc* out) = 0;
};

class IndexBuffer : public Resource {
public:
    virtual HResult lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) = 0;
    virtual HResult unlock() = 0;
    virtual HResult getDesc(BufferDesc* out) = 0;
};

// ---- Vertex layout -------------------------------------------------------------------------
enum DeclType : uint8_t {
    DECLTYPE_FLOAT1 = 0,
    DECLTYPE_FLOAT2 = 1,
    DECLTYPE_FLOAT3 = 2,
    DECLTYPE_FLOAT4 = 3,
    DECLTYPE_D3DCOLOR = 4,  // bytes B, G, R, A read as (R, G, B, A) / 255
    DECLTYPE_UBYTE4 = 5,
    DECLTYPE_SHORT2 = 6,
    DECLTYPE_SHORT4 = 7,
    DECLTYPE_UBYTE4N = 8,
    DECLTYPE_SHORT2N = 9,
    DECLTYPE_SHORT4N = 10,
    DECLTYPE_USHORT2N = 11,
    DECLTYPE_USHORT4N = 12,
    DECLTYPE_UNUSED = 17,
};
enum DeclMethod : uint8_t { DECLMETHOD_DEFAULT = 0 };
enum DeclUsage : uint8_t {
    DECLUSAGE_POSITION = 0,
    DECLUSAGE_BLENDWEIGHT = 1,
    DECLUSAGE_BLENDINDICES = 2,
    DECLUSAGE_NORMAL = 3,
    DECLUSAGE_PSIZE = 4,
    DECLUSAGE_TEXCOORD = 5,
    DECLUSAGE_TANGENT = 6,
    DECLUSAGE_BINORMAL = 7,
    DECLUSAGE_TESSFACTOR = 8,
    DECLUSAGE_POSITIONT = 9,
    DECLUSAGE_COLOR = 10,
    DECLUSAGE_FOG = 11,
    DECLUSAGE_DEPTH = 12,
    DECLUSAGE_SAMPLE = 13,
};

struct VertexElement {
    uint16_t stream;  // 0xFF ends the list
    uint16_t offset;
    uint8_t type;     // DeclType
    uint8_t method;
    uint8_t usage;    // DeclUsage
    uint8_t usageIndex;
};
constexpr VertexElement DECL_END = {0xFF, 0, DECLTYPE_UNUSED, 0, 0, 0};

// Flexible vertex format bits.
constexpr uint32_t FVF_XYZ = 0x002;
constexpr uint32_t FVF_XYZRHW = 0x004;
constexpr uint32_t FVF_XYZB1 = 0x006;
constexpr uint32_t FVF_XYZB2 = 0x008;
constexpr uint32_t FVF_XYZB3 = 0x00A;
constexpr uint32_t FVF_XYZB4 = 0x00C;
constexpr uint32_t FVF_XYZB5 = 0x00E;
constexpr uint32_t FVF_POSITION_MASK = 0x400E;
constexpr uint32_t FVF_NORMAL = 0x010;
constexpr uint32_t FVF_PSIZE = 0x020;
constexpr uint32_t FVF_DIFFUSE = 0x040;
constexpr uint32_t FVF_SPECULAR = 0x080;
constexpr uint32_t FVF_TEXCOUNT_MASK = 0xF00;
constexpr uint32_t FVF_TEXCOUNT_SHIFT = 8;
constexpr uint32_t FVF_TEX1 = 0x100;
constexpr uint32_t FVF_TEX2 = 0x200;
constexpr uint32_t FVF_LASTBETA_UBYTE4 = 0x1000;
constexpr uint32_t FVF_LASTBETA_D3DCOLOR = 0x8000;
// The engine's 56-byte vertex: position float[3], weights float[4], bone indices as a D3DCOLOR,
// normal float[3], diffuse D3DCOLOR, one float[2] texture coordinate.
constexpr uint32_t FVF_ENGINE_VERTEX = FVF_XYZB5 | FVF_LASTBETA_D3DCOLOR | FVF_NORMAL | FVF_DIFFUSE | FVF_TEX1;
static_assert(FVF_ENGINE_VERTEX == 0x815E);

// The elements an FVF stands for (ended by DECL_END; at most 16 + 1); false for bits this
// layer does not know (texture coordinate sizes other than two floats, among others).
bool fvfToDeclaration(uint32_t fvf, VertexElement* out, size_t capacity);
// Bytes of one vertex of the FVF, 0 when unknown.
uint32_t fvfVertexSize(uint32_t fvf);
// Bytes of one element of the type, 0 for unused or unknown types.
uint32_t declTypeSize(uint8_t type);

class VertexDeclaration : public Unknown {
public:
    // With out null, *count receives the element count including DECL_END.
    virtual HResult getDeclaration(VertexElement* out, uint32_t* count) = 0;
};

// Vertex shaders come as Direct3D 9 vertex-shader bytecode (vs_1_1 and vs_2_0); anything else,
// or a token stream that does not validate, is refused with ERR_INVALIDCALL.
class VertexShader : public Unknown {
public:
    // With out null, *sizeBytes receives the size of the token stream.
    virtual HResult getFunction(void* out, uint32_t* sizeBytes) = 0;
};

// Pixel shaders come as ps_2_0 bytecode, checked like vertex shaders. The recording fake draws
// with them; the OpenGL device refuses draws while one is bound (ERR_NOTAVAILABLE).
class PixelShader : public Unknown {
public:
    virtual HResult getFunction(void* out, uint32_t* sizeBytes) = 0;
};
constexpr uint32_t kPixelFloatConstants = 32;

// ---- States --------------------------------------------------------------------------------
enum RenderState : uint32_t {
    RS_ZENABLE = 7,
    RS_FILLMODE = 8,
    RS_SHADEMODE = 9,
    RS_ZWRITEENABLE = 14,
    RS_ALPHATESTENABLE = 15,
    RS_LASTPIXEL = 16,
    RS_SRCBLEND = 19,
    RS_DESTBLEND = 20,
    RS_CULLMODE = 22,
    RS_ZFUNC = 23,
    RS_ALPHAREF = 24,
    RS_ALPHAFUNC = 25,
    RS_DITHERENABLE = 26,
    RS_ALPHABLENDENABLE = 27,
    RS_FOGENABLE = 28,
    RS_SPECULARENABLE = 29,
    RS_FOGCOLOR = 34,
    RS_FOGTABLEMODE = 35,
    RS_FOGSTART = 36,
    RS_FOGEND = 37,
    RS_FOGDENSITY = 38,
    RS_RANGEFOGENABLE = 48,
    RS_STENCILENABLE = 52,
    RS_STENCILFAIL = 53,
    RS_STENCILZFAIL = 54,
    RS_STENCILPASS = 55,
    RS_STENCILFUNC = 56,
    RS_STENCILREF = 57,
    RS_STENCILMASK = 58,
    RS_STENCILWRITEMASK = 59,
    RS_TEXTUREFACTOR = 60,
    RS_WRAP0 = 128,
    RS_WRAP7 = 135,
    RS_CLIPPING = 136,
    RS_LIGHTING = 137,
    RS_AMBIENT = 139,
    RS_FOGVERTEXMODE = 140,
    RS_COLORVERTEX = 141,
    RS_LOCALVIEWER = 142,
    RS_NORMALIZENORMALS = 143,
    RS_DIFFUSEMATERIALSOURCE = 145,
    RS_SPECULARMATERIALSOURCE = 146,
    RS_AMBIENTMATERIALSOURCE = 147,
    RS_EMISSIVEMATERIALSOURCE = 148,
    RS_VERTEXBLEND = 151,
    RS_CLIPPLANEENABLE = 152,
    RS_POINTSIZE = 154,
    RS_POINTSIZE_MIN = 155,
    RS_POINTSPRITEENABLE = 156,
    RS_POINTSCALEENABLE = 157,
    RS_POINTSCALE_A = 158,
    RS_POINTSCALE_B = 159,
    RS_POINTSCALE_C = 160,
    RS_MULTISAMPLEANTIALIAS = 161,
    RS_MULTISAMPLEMASK = 162,
    RS_PATCHEDGESTYLE = 163,
    RS_DEBUGMONITORTOKEN = 165,
    RS_POINTSIZE_MAX = 166,
    RS_INDEXEDVERTEXBLENDENABLE = 167,
    RS_COLORWRITEENABLE = 168,
    RS_TWEENFACTOR = 170,
    RS_BLENDOP = 171,
    RS_POSITIONDEGREE = 172,
    RS_NORMALDEGREE = 173,
    RS_SCISSORTESTENABLE = 174,
    RS_SLOPESCALEDEPTHBIAS = 175,
    RS_ANTIALIASEDLINEENABLE = 176,
    RS_MINTESSELLATIONLEVEL = 178,
    RS_MAXTESSELLATIONLEVEL = 179,
    RS_ADAPTIVETESS_X = 180,
    RS_ADAPTIVETESS_Y = 181,
    RS_ADAPTIVETESS_Z = 182,
    RS_ADAPTIVETESS_W = 183,
    RS_ENABLEADAPTIVETESSELLATION = 184,
    RS_TWOSIDEDSTENCILMODE = 185,
    RS_CCW_STENCILFAIL = 186,
    RS_CCW_STENCILZFAIL = 187,
    RS_CCW_STENCILPASS = 188,
    RS_CCW_STENCILFUNC = 189,
    RS_COLORWRITEENABLE1 = 190,
    RS_COLORWRITEENABLE2 = 191,
    RS_COLORWRITEENABLE3 = 192,
    RS_BLENDFACTOR = 193,
    RS_SRGBWRITEENABLE = 194,
    RS_DEPTHBIAS = 195,
    RS_WRAP8 = 198,
    RS_WRAP15 = 205,
    RS_SEPARATEALPHABLENDENABLE = 206,
    RS_SRCBLENDALPHA = 207,
    RS_DESTBLENDALPHA = 208,
    RS_BLENDOPALPHA = 209,
};
constexpr uint32_t kRenderStateCount = 210;  // numbers 0..209; not every number is a state
// Whether the number is one of Direct3D 9's render states (RS_ZENABLE .. RS_BLENDOPALPHA,
// RS_POINTSIZE and RS_DEBUGMONITORTOKEN included).
bool isRenderState(uint32_t state);
// Direct3D 9's documented default of a render state (floats as their bits); RS_ZENABLE is
// ZB_TRUE with an automatic depth buffer, else ZB_FALSE.
uint32_t defaultRenderState(uint32_t state, bool autoDepthStencil = true);

enum SamplerStateType : uint32_t {
    SAMP_ADDRESSU = 1,
    SAMP_ADDRESSV = 2,
    SAMP_ADDRESSW = 3,
    SAMP_BORDERCOLOR = 4,
    SAMP_MAGFILTER = 5,
    SAMP_MINFILTER = 6,
    SAMP_MIPFILTER = 7,
    SAMP_MIPMAPLODBIAS = 8,
    SAMP_MAXMIPLEVEL = 9,
    SAMP_MAXANISOTROPY = 10,
    SAMP_SRGBTEXTURE = 11,
    SAMP_ELEMENTINDEX = 12,
    SAMP_DMAPOFFSET = 13,
};
constexpr uint32_t kSamplerStateCount = 14;  // types 1..13
constexpr uint32_t kSamplerCount = 16;
uint32_t defaultSamplerState(uint32_t type);

enum TextureStageStateType : uint32_t {
    TSS_COLOROP = 1,
    TSS_COLORARG1 = 2,
    TSS_COLORARG2 = 3,
    TSS_ALPHAOP = 4,
    TSS_ALPHAARG1 = 5,
    TSS_ALPHAARG2 = 6,
    TSS_BUMPENVMAT00 = 7,
    TSS_BUMPENVMAT01 = 8,
    TSS_BUMPENVMAT10 = 9,
    TSS_BUMPENVMAT11 = 10,
    TSS_TEXCOORDINDEX = 11,
    TSS_BUMPENVLSCALE = 22,
    TSS_BUMPENVLOFFSET = 23,
    TSS_TEXTURETRANSFORMFLAGS = 24,
    TSS_COLORARG0 = 26,
    TSS_ALPHAARG0 = 27,
    TSS_RESULTARG = 28,
    TSS_CONSTANT = 32,
};
constexpr uint32_t kTextureStageStateCount = 33;  // types 1..32; not every number is a state
constexpr uint32_t kTextureStageCount = 8;
bool isTextureStageState(uint32_t type);
uint32_t defaultTextureStageState(uint32_t stage, uint32_t type);

enum ZBufferType : uint32_t { ZB_FALSE = 0, ZB_TRUE = 1, ZB_USEW = 2 };
enum FillMode : uint32_t { FILL_POINT = 1, FILL_WIREFRAME = 2, FILL_SOLID = 3 };
enum ShadeMode : uint32_t { SHADE_FLAT = 1, SHADE_GOURAUD = 2 };
enum Blend : uint32_t {
    BLEND_ZERO = 1,
    BLEND_ONE = 2,
    BLEND_SRCCOLOR = 3,
    BLEND_INVSRCCOLOR = 4,
    BLEND_SRCALPHA = 5,
    BLEND_INVSRCALPHA = 6,
    BLEND_DESTALPHA = 7,
    BLEND_INVDESTALPHA = 8,
    BLEND_DESTCOLOR = 9,
    BLEND_INVDESTCOLOR = 10,
    BLEND_SRCALPHASAT = 11,
    BLEND_BOTHSRCALPHA = 12,
    BLEND_BOTHINVSRCALPHA = 13,
    BLEND_BLENDFACTOR = 14,
    BLEND_INVBLENDFACTOR = 15,
};
enum BlendOp : uint32_t { BLENDOP_ADD = 1, BLENDOP_SUBTRACT = 2, BLENDOP_REVSUBTRACT = 3, BLENDOP_MIN = 4, BLENDOP_MAX = 5 };
enum Cull : uint32_t { CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3 };  // by winding on the screen (y down)
enum Cmp : uint32_t {
    CMP_NEVER = 1,
    CMP_LESS = 2,
    CMP_EQUAL = 3,
    CMP_LESSEQUAL = 4,
    CMP_GREATER = 5,
    CMP_NOTEQUAL = 6,
    CMP_GREATEREQUAL = 7,
    CMP_ALWAYS = 8,
};
enum StencilOp : uint32_t {
    STENCILOP_KEEP = 1,
    STENCILOP_ZERO = 2,
    STENCILOP_REPLACE = 3,
    STENCILOP_INCRSAT = 4,
    STENCILOP_DECRSAT = 5,
    STENCILOP_INVERT = 6,
    STENCILOP_INCR = 7,
    STENCILOP_DECR = 8,
};
enum FogMode : uint32_t { FOG_NONE = 0, FOG_EXP = 1, FOG_EXP2 = 2, FOG_LINEAR = 3 };
enum MaterialColorSource : uint32_t { MCS_MATERIAL = 0, MCS_COLOR1 = 1, MCS_COLOR2 = 2 };
enum TextureAddress : uint32_t {
    TADDRESS_WRAP = 1,
    TADDRESS_MIRROR = 2,
    TADDRESS_CLAMP = 3,
    TADDRESS_BORDER = 4,
    TADDRESS_MIRRORONCE = 5,
};
enum TextureFilter : uint32_t { TEXF_NONE = 0, TEXF_POINT = 1, TEXF_LINEAR = 2, TEXF_ANISOTROPIC = 3 };
enum TextureOp : uint32_t {
    TOP_DISABLE = 1,
    TOP_SELECTARG1 = 2,
    TOP_SELECTARG2 = 3,
    TOP_MODULATE = 4,
    TOP_MODULATE2X = 5,
    TOP_MODULATE4X = 6,
    TOP_ADD = 7,
    TOP_ADDSIGNED = 8,
    TOP_ADDSIGNED2X = 9,
    TOP_SUBTRACT = 10,
    TOP_ADDSMOOTH = 11,
    TOP_BLENDDIFFUSEALPHA = 12,
    TOP_BLENDTEXTUREALPHA = 13,
    TOP_BLENDFACTORALPHA = 14,
    TOP_BLENDTEXTUREALPHAPM = 15,
    TOP_BLENDCURRENTALPHA = 16,
    TOP_PREMODULATE = 17,
    TOP_MODULATEALPHA_ADDCOLOR = 18,
    TOP_MODULATECOLOR_ADDALPHA = 19,
    TOP_MODULATEINVALPHA_ADDCOLOR = 20,
    TOP_MODULATEINVCOLOR_ADDALPHA = 21,
    TOP_BUMPENVMAP = 22,
    TOP_BUMPENVMAPLUMINANCE = 23,
    TOP_DOTPRODUCT3 = 24,
    TOP_MULTIPLYADD = 25,
    TOP_LERP = 26,
};
// Texture-stage arguments: a source in the low bits and two modifiers.
constexpr uint32_t TA_DIFFUSE = 0;
constexpr uint32_t TA_CURRENT = 1;
constexpr uint32_t TA_TEXTURE = 2;
constexpr uint32_t TA_TFACTOR = 3;
constexpr uint32_t TA_SPECULAR = 4;
constexpr uint32_t TA_TEMP = 5;
constexpr uint32_t TA_CONSTANT = 6;
constexpr uint32_t TA_SELECTMASK = 0x0F;
constexpr uint32_t TA_COMPLEMENT = 0x10;
constexpr uint32_t TA_ALPHAREPLICATE = 0x20;
constexpr uint32_t TTFF_DISABLE = 0;

inline uint32_t floatBits(float f) {
    uint32_t u;
    __builtin_memcpy(&u, &f, 4);
    return u;
}
inline float bitsFloat(uint32_t u) {
    float f;
    __builtin_memcpy(&f, &u, 4);
    return f;
}

// D3DCOLOR: 0xAARRGGBB.
inline uint32_t colorArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return ((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}

// ---- Drawing -------------------------------------------------------------------------------
enum PrimitiveType : uint32_t {
    PT_POINTLIST = 1,
    PT_LINELIST = 2,
    PT_LINESTRIP = 3,
    PT_TRIANGLELIST = 4,
    PT_TRIANGLESTRIP = 5,
    PT_TRIANGLEFAN = 6,
};

constexpr uint32_t CLEAR_TARGET = 1;
constexpr uint32_t CLEAR_ZBUFFER = 2;
constexpr uint32_t CLEAR_STENCIL = 4;

struct Viewport {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.0f, maxZ = 1.0f;
};

// Float constant registers: 256 with hardware vertex processing, 1024 in software mode
// (enough for 8 + 3 x 255 bone rows). Writes that reach past the current mode's range are
// refused with ERR_INVALIDCALL and change nothing. 16 integer and 16 bool registers.
constexpr uint32_t kHardwareFloatConstants = 256;
constexpr uint32_t kSoftwareFloatConstants = 1024;
constexpr uint32_t kIntConstants = 16;
constexpr uint32_t kBoolConstants = 16;

class Device : public Unknown {
public:
    // OK, ERR_DEVICELOST (cannot be reset yet) or ERR_DEVICENOTRESET (reset() now).
    virtual HResult testCooperativeLevel() = 0;
    virtual HResult evictManagedResources() = 0;
    virtual HResult getDeviceCaps(Caps* out) = 0;
    virtual HResult getCreationParameters(CreationParameters* out) = 0;
    // Refused (ERR_INVALIDCALL) while default-pool resources are alive. Drops every binding and
    // returns every state to Direct3D's defaults; managed resources and shaders survive.
    virtual HResult reset(PresentParameters* params) = 0;
    virtual HResult present() = 0;

    virtual HResult createTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                                  Pool pool, Texture** out) = 0;  // levels 0: the full chain
    virtual HResult createVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                                       VertexBuffer** out) = 0;
    virtual HResult createIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                                      IndexBuffer** out) = 0;  // FMT_INDEX16 only
    virtual HResult createVertexDeclaration(const VertexElement* elements, VertexDeclaration** out) = 0;
    // tokenCount bounds the stream: the end token must lie within it.
    virtual HResult createVertexShader(const uint32_t* tokens, size_t tokenCount, VertexShader** out) = 0;

    virtual HResult beginScene() = 0;
    virtual HResult endScene() = 0;
    // rects null (count 0) clears the whole viewport.
    virtual HResult clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                          uint32_t stencil) = 0;
    virtual HResult setViewport(const Viewport& viewport) = 0;
    virtual HResult getViewport(Viewport* out) = 0;

    // The back buffer and the automatic depth buffer as surfaces (each call hands out one
    // reference; *out null and ERR_NOTFOUND without a depth buffer). They do not block reset()
    // but stand for the buffers of the reset they came from: after a reset they are refused.
    virtual HResult getBackBuffer(Surface** out) = 0;
    virtual HResult getDepthStencilSurface(Surface** out) = 0;
    // Target 0 only: the back buffer, or level 0 of a texture made with USAGE_RENDERTARGET
    // (refused by the OpenGL device, which draws into its back buffer only). reset() returns to
    // the back buffer and the automatic depth buffer. The depth surface may be null (none).
    virtual HResult setRenderTarget(uint32_t index, Surface* surface) = 0;
    virtual HResult setDepthStencilSurface(Surface* surface) = 0;

    // Every Direct3D 9 state number is accepted and kept, also those this layer does not use
    // for drawing; numbers that are no state are refused.
    virtual HResult setRenderState(uint32_t state, uint32_t value) = 0;
    virtual HResult getRenderState(uint32_t state, uint32_t* out) = 0;
    virtual HResult setSamplerState(uint32_t sampler, uint32_t type, uint32_t value) = 0;
    virtual HResult getSamplerState(uint32_t sampler, uint32_t type, uint32_t* out) = 0;
    virtual HResult setTextureStageState(uint32_t stage, uint32_t type, uint32_t value) = 0;
    virtual HResult getTextureStageState(uint32_t stage, uint32_t type, uint32_t* out) = 0;
    // A stage without a texture reads white (1, 1, 1, 1).
    virtual HResult setTexture(uint32_t stage, BaseTexture* texture) = 0;
    virtual HResult getTexture(uint32_t stage, BaseTexture** out) = 0;  // adds a reference

    virtual HResult setFVF(uint32_t fvf) = 0;  // also replaces the vertex declaration
    virtual HResult getFVF(uint32_t* out) = 0;
    virtual HResult setVertexDeclaration(VertexDeclaration* declaration) = 0;  // null allowed
    virtual HResult setVertexShader(VertexShader* shader) = 0;                 // null allowed
    virtual HResult createPixelShader(const uint32_t* tokens, size_t tokenCount, PixelShader** out) = 0;
    virtual HResult setPixelShader(PixelShader* shader) = 0;                   // null allowed
    virtual HResult setPixelShaderConstantF(uint32_t start, const float* data, uint32_t vec4Count) = 0;
    virtual HResult setSoftwareVertexProcessing(bool software) = 0;  // only with mixed processing
    virtual bool getSoftwareVertexProcessing() = 0;
    virtual HResult setVertexShaderConstantF(uint32_t start, const float* data, uint32_t vec4Count) = 0;
    virtual HResult getVertexShaderConstantF(uint32_t start, float* out, uint32_t vec4Count) = 0;
    virtual HResult setVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t vec4Count) = 0;
    virtual HResult setVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) = 0;
    virtual HResult setStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) = 0;
    virtual HResult setIndices(IndexBuffer* indices) = 0;

    virtual HResult drawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    virtual HResult drawIndexedPrimitive(PrimitiveType type, int32_t baseVertexIndex, uint32_t minIndex,
                                         uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount) = 0;
    // The draws from user memory leave stream 0 and the indices unbound afterwards.
    virtual HResult drawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                    uint32_t stride) = 0;
    virtual HResult drawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                           uint32_t primitiveCount, const void* indices, Format indexFormat,
                                           const void* vertices, uint32_t stride) = 0;
};

// Bytes of one pixel (0 for block formats), and for DXT formats the bytes of one 4x4 block.
uint32_t formatPixelBytes(Format format);
uint32_t formatBlockBytes(Format format);  // 8 for DXT1, 16 for DXT3/DXT5, 0 otherwise
// The texture formats the devices of this layer create (see gl_device.h).
bool offeredTextureFormat(Format format);
// The pitch and total size of one level in Direct3D's layout; false for formats without one.
bool levelLayout(Format format, uint32_t width, uint32_t height, uint32_t* pitch, uint32_t* bytes);

} // namespace os::d3d9
