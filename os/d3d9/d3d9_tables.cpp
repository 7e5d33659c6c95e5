// State numbers and their defaults, FVF layouts and the memory layouts of the formats.
#include "os/d3d9/d3d9.h"

#include <vector>

namespace os::d3d9 {

// Each pair is an inclusive range, and numbers in the gaps, such as 10 or 21, are not states.
// Bytes suffice for the table because its highest number is 209; s itself is compared at full
// width.
bool isRenderState(uint32_t s) {
    static const uint8_t ranges[][2] = {{7, 9},     {14, 16},   {19, 20},   {22, 29},   {34, 38},   {48, 48},
                                        {52, 60},   {128, 137}, {139, 143}, {145, 148}, {151, 152}, {154, 163},
                                        {165, 168}, {170, 176}, {178, 195}, {198, 209}};
    for (const auto& r : ranges)
        if (s >= r[0] && s <= r[1]) return true;
    return false;
}

// Every value travels as a uint32_t, so float states hold the bit pattern of the float: 1.0f is
// 0x3F800000, not 1. The final 0 serves both states that start at zero and numbers that are no
// state at all; isRenderState tells them apart.
uint32_t defaultRenderState(uint32_t s, bool autoDepthStencil) {
    const uint32_t one = floatBits(1.0f);
    switch (s) {
    // The one default that depends on the device: depth testing starts on only when a depth buffer
    // was created along with it.
    case RS_ZENABLE: return autoDepthStencil ? ZB_TRUE : ZB_FALSE;
    case RS_FILLMODE: return FILL_SOLID;
    case RS_SHADEMODE: return SHADE_GOURAUD;
    case RS_ZWRITEENABLE: case RS_LASTPIXEL: case RS_CLIPPING: case RS_LIGHTING: case RS_COLORVERTEX:
    case RS_LOCALVIEWER: case RS_MULTISAMPLEANTIALIAS:
        return 1;
    case RS_SRCBLEND: case RS_SRCBLENDALPHA: return BLEND_ONE;
    case RS_DESTBLEND: case RS_DESTBLENDALPHA: return BLEND_ZERO;
    case RS_CULLMODE: return CULL_CCW;
    case RS_ZFUNC: return CMP_LESSEQUAL;
    case RS_ALPHAFUNC: case RS_STENCILFUNC: case RS_CCW_STENCILFUNC: return CMP_ALWAYS;
    case RS_FOGEND: case RS_FOGDENSITY: case RS_POINTSIZE: case RS_POINTSIZE_MIN: case RS_POINTSCALE_A:
    case RS_MINTESSELLATIONLEVEL: case RS_MAXTESSELLATIONLEVEL: case RS_ADAPTIVETESS_Z:
        return one;
    case RS_POINTSIZE_MAX: return floatBits(64.0f);
    case RS_STENCILFAIL: case RS_STENCILZFAIL: case RS_STENCILPASS: case RS_CCW_STENCILFAIL:
    case RS_CCW_STENCILZFAIL: case RS_CCW_STENCILPASS:
        return STENCILOP_KEEP;
    case RS_STENCILMASK: case RS_STENCILWRITEMASK: case RS_TEXTUREFACTOR: case RS_MULTISAMPLEMASK:
    case RS_BLENDFACTOR:
        return 0xFFFFFFFFu;
    case RS_DIFFUSEMATERIALSOURCE: return MCS_COLOR1;
    case RS_SPECULARMATERIALSOURCE: return MCS_COLOR2;
    case RS_COLORWRITEENABLE: case RS_COLORWRITEENABLE1: case RS_COLORWRITEENABLE2: case RS_COLORWRITEENABLE3:
        // One bit for each of red, green, blue and alpha, so all channels are written.
        return 0x0F;
    case RS_BLENDOP: case RS_BLENDOPALPHA: return BLENDOP_ADD;
    case RS_POSITIONDEGREE: return 3;  // cubic
    case RS_NORMALDEGREE: return 1;    // linear
    default: return 0;
    }
}

uint32_t defaultSamplerState(uint32_t type) {
    switch (type) {
    case SAMP_ADDRESSU: case SAMP_ADDRESSV: case SAMP_ADDRESSW: return TADDRESS_WRAP;
    case SAMP_MAGFILTER: case SAMP_MINFILTER: return TEXF_POINT;
    case SAMP_MAXANISOTROPY: return 1;
    case SAMP_DMAPOFFSET: return 256;
    default: return 0;
    }
}

bool isTextureStageState(uint32_t t) { return (t >= 1 && t <= 11) || (t >= 22 && t <= 24) || (t >= 26 && t <= 28) || t == 32; }

uint32_t defaultTextureStageState(uint32_t stage, uint32_t type) {
    switch (type) {
    // Only stage 0 starts active, multiplying the texture by the current colour. Stage 1 is
    // disabled, which ends the chain there.
    case TSS_COLOROP: return stage == 0 ? TOP_MODULATE : TOP_DISABLE;
    case TSS_ALPHAOP: return stage == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
    case TSS_COLORARG1: case TSS_ALPHAARG1: return TA_TEXTURE;
    case TSS_COLORARG2: case TSS_ALPHAARG2: case TSS_COLORARG0: case TSS_ALPHAARG0: case TSS_RESULTARG:
        return TA_CURRENT;
    // Each stage reads the coordinate set of its own number.
    case TSS_TEXCOORDINDEX: return stage;
    default: return 0;
    }
}

// Zero means the format has no whole-pixel size, as for the DXT formats; levelLayout relies on
// that to refuse what neither size function knows.
uint32_t formatPixelBytes(Format f) {
    switch (f) {
    case FMT_A8R8G8B8: case FMT_X8R8G8B8: case FMT_A8B8G8R8: case FMT_X8B8G8R8: case FMT_A2R10G10B10:
    case FMT_D32: case FMT_D24S8: case FMT_D24X8: case FMT_D24X4S4:
        return 4;
    case FMT_R8G8B8: return 3;
    case FMT_R5G6B5: case FMT_X1R5G5B5: case FMT_A1R5G5B5: case FMT_A4R4G4B4: case FMT_X4R4G4B4: case FMT_D16:
    case FMT_D15S1:
        return 2;
    default: return 0;
    }
}

// Bytes for one block of 4x4 texels, or zero when the format is not block compressed.
uint32_t formatBlockBytes(Format f) {
    switch (f) {
    case FMT_DXT1: return 8;
    case FMT_DXT3: case FMT_DXT5: return 16;
    default: return 0;
    }
}

// Narrower than the size tables: R8G8B8, A2R10G10B10 and the depth formats have a pixel size but
// are not offered as textures.
bool offeredTextureFormat(Format f) {
    switch (f) {
    case FMT_A8R8G8B8: case FMT_X8R8G8B8: case FMT_A8B8G8R8: case FMT_X8B8G8R8: case FMT_R5G6B5: case FMT_X1R5G5B5:
    case FMT_A1R5G5B5: case FMT_A4R4G4B4: case FMT_X4R4G4B4: case FMT_DXT1: case FMT_DXT3: case FMT_DXT5:
        return true;
    default: return false;
    }
}

// Pitch is the bytes from one row to the next, or from one row of blocks to the next for DXT. A
// 5x5 DXT1 level is 2 by 2 blocks, giving pitch 16 and 32 bytes; a 3x2 R5G6B5 level pads its
// 6-byte rows to 8, giving 16 bytes. On false neither output is written.
bool levelLayout(Format f, uint32_t w, uint32_t h, uint32_t* pitch, uint32_t* bytes) {
    // 64 bits wide so that the size test below sees the real product: 65536x65536 at 4 bytes is
    // 2^34, which would wrap to 0 in 32 bits.
    uint64_t p, n;
    if (uint32_t block = formatBlockBytes(f)) {
        // Rounds up to whole blocks, so a 1x1 mip level still takes one full block.
        p = uint64_t((w + 3) / 4) * block;
        n = p * ((h + 3) / 4);
    } else if (uint32_t px = formatPixelBytes(f)) {
        p = (uint64_t(w) * px + 3) & ~uint64_t(3);  // rows start on 4 bytes
        n = p * h;
    } else {
        return false;
    }
    if (n > 0x7FFFFFFFu) return false;
    *pitch = static_cast<uint32_t>(p);
    *bytes = static_cast<uint32_t>(n);
    return true;
}

namespace {
uint8_t floatType(uint32_t floats) {
    static const uint8_t t[] = {DECLTYPE_UNUSED, DECLTYPE_FLOAT1, DECLTYPE_FLOAT2, DECLTYPE_FLOAT3, DECLTYPE_FLOAT4};
    return floats <= 4 ? t[floats] : uint8_t(DECLTYPE_UNUSED);
}
} // namespace

// Builds the elements in the fixed order FVF vertices have in memory, all in stream 0 and packed
// without gaps. XYZ with diffuse and one two-float texture coordinate gives offsets 0, 12 and 16.
// The list is collected locally first, so out is untouched on any failure.
bool fvfToDeclaration(uint32_t fvf, VertexElement* out, size_t capacity) {
    std::vector<VertexElement> e;
    uint16_t at = 0;
    auto add = [&](uint8_t type, uint8_t usage, uint8_t index, uint16_t size) {
        e.push_back({0, at, type, DECLMETHOD_DEFAULT, usage, index});
        at = static_cast<uint16_t>(at + size);
    };
    // The upper 16 bits hold the texture coordinate sizes and are let through whole, even for sets
    // beyond the count.
    const uint32_t known = FVF_POSITION_MASK | FVF_NORMAL | FVF_PSIZE | FVF_DIFFUSE | FVF_SPECULAR |
                           FVF_TEXCOUNT_MASK | FVF_LASTBETA_UBYTE4 | FVF_LASTBETA_D3DCOLOR | 0xFFFF0000u;
    if (fvf & ~known) return false;
    uint32_t pos = fvf & FVF_POSITION_MASK;
    if (pos == FVF_XYZ) {
        add(DECLTYPE_FLOAT3, DECLUSAGE_POSITION, 0, 12);
    } else if (pos == FVF_XYZRHW) {
        add(DECLTYPE_FLOAT4, DECLUSAGE_POSITIONT, 0, 16);
    } else if (pos >= FVF_XYZB1 && pos <= FVF_XYZB5) {
        // The XYZBn codes are two apart, so XYZB3 lies 4 above XYZB1 and gives 4 / 2 + 1 = 3.
        uint32_t betas = (pos - FVF_XYZB1) / 2 + 1;
        add(DECLTYPE_FLOAT3, DECLUSAGE_POSITION, 0, 12);
        bool last = fvf & (FVF_LASTBETA_UBYTE4 | FVF_LASTBETA_D3DCOLOR);
        // A LASTBETA flag turns the last beta into four packed bone indices. XYZB5 with it is 12 +
        // 16 + 4 = 32 bytes; without it, five float weights fit no declaration type and are
        // refused. XYZB1 with it has indices and no weight element.
        uint32_t weights = last ? betas - 1 : betas;
        if (weights > 4) return false;
        if (weights) add(floatType(weights), DECLUSAGE_BLENDWEIGHT, 0, static_cast<uint16_t>(4 * weights));
        if (last)
            add(fvf & FVF_LASTBETA_D3DCOLOR ? DECLTYPE_D3DCOLOR : DECLTYPE_UBYTE4, DECLUSAGE_BLENDINDICES, 0, 4);
    } else if (pos != 0) {
        return false;
    }
    if (fvf & FVF_NORMAL) add(DECLTYPE_FLOAT3, DECLUSAGE_NORMAL, 0, 12);
    if (fvf & FVF_PSIZE) add(DECLTYPE_FLOAT1, DECLUSAGE_PSIZE, 0, 4);
    if (fvf & FVF_DIFFUSE) add(DECLTYPE_D3DCOLOR, DECLUSAGE_COLOR, 0, 4);
    if (fvf & FVF_SPECULAR) add(DECLTYPE_D3DCOLOR, DECLUSAGE_COLOR, 1, 4);
    uint32_t tex = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
    if (tex > 8) return false;
    for (uint32_t i = 0; i < tex; ++i) {
        // Indexed by a two-bit code per set, starting at bit 16. Code 0 means two floats, so an
        // FVF that leaves these bits clear gets ordinary 2D coordinates.
        static const uint32_t floats[] = {2, 3, 4, 1};
        uint32_t n = floats[(fvf >> (16 + 2 * i)) & 3];
        add(floatType(n), DECLUSAGE_TEXCOORD, static_cast<uint8_t>(i), static_cast<uint16_t>(4 * n));
    }
    e.push_back(DECL_END);
    // The end marker counts towards capacity.
    if (e.size() > capacity) return false;
    for (size_t i = 0; i < e.size(); ++i) out[i] = e[i];
    return true;
}

uint32_t declTypeSize(uint8_t type) {
    switch (type) {
    case DECLTYPE_FLOAT1: case DECLTYPE_D3DCOLOR: case DECLTYPE_UBYTE4: case DECLTYPE_SHORT2: case DECLTYPE_UBYTE4N:
    case DECLTYPE_SHORT2N: case DECLTYPE_USHORT2N:
        return 4;
    case DECLTYPE_FLOAT2: case DECLTYPE_SHORT4: case DECLTYPE_SHORT4N: case DECLTYPE_USHORT4N: return 8;
    case DECLTYPE_FLOAT3: return 12;
    case DECLTYPE_FLOAT4: return 16;
    default: return 0;
    }
}

// Elements are packed in ascending order, so the end of the last one is the vertex size. The
// longest list is 16 entries with its end marker, which fits the 24 here. Zero comes back for a
// refused FVF and also for an FVF of 0, which has no elements.
uint32_t fvfVertexSize(uint32_t fvf) {
    VertexElement e[24];
    if (!fvfToDeclaration(fvf, e, 24)) return 0;
    uint32_t size = 0;
    for (size_t i = 0; e[i].stream != 0xFF; ++i) size = e[i].offset + declTypeSize(e[i].type);
    return size;
}

} // namespace os::d3d9
