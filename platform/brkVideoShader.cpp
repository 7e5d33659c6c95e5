// The five multi-stream vertex declarations and the built-in shaders: a transform with colour
// and one texture coordinate, and a pixel shader that modulates the texture by the colour.
#include "os/d3d9shader/shader_builder.h"
#include "platform/brkVideoObject.h"

using namespace os::d3d9;
namespace sb = os::d3d9shader;

namespace {

// Streams: 0 position and normal, 1 the second position and normal (tweening), 2 diffuse,
// 4 specular, 5 to 8 texture coordinates 0 to 3.
constexpr VertexElement kPosition0 = {0, 0, DECLTYPE_FLOAT3, DECLMETHOD_DEFAULT, DECLUSAGE_POSITION, 0};
// Offset 12 skips the three 4-byte floats of the position in the same stream, so a vertex there
// needs a stride of at least 24 bytes.
constexpr VertexElement kNormal0 = {0, 12, DECLTYPE_FLOAT3, DECLMETHOD_DEFAULT, DECLUSAGE_NORMAL, 0};
constexpr VertexElement kPosition1 = {1, 0, DECLTYPE_FLOAT3, DECLMETHOD_DEFAULT, DECLUSAGE_POSITION, 1};
constexpr VertexElement kNormal1 = {1, 12, DECLTYPE_FLOAT3, DECLMETHOD_DEFAULT, DECLUSAGE_NORMAL, 1};
constexpr VertexElement kDiffuse = {2, 0, DECLTYPE_D3DCOLOR, DECLMETHOD_DEFAULT, DECLUSAGE_COLOR, 0};
constexpr VertexElement kSpecular = {4, 0, DECLTYPE_D3DCOLOR, DECLMETHOD_DEFAULT, DECLUSAGE_COLOR, 1};
constexpr VertexElement texcoord(uint8_t n) {
    // The stream number and the usage index both follow n: texcoord(3) reads stream 8 as texture
    // coordinate 3.
    return {uint16_t(5 + n), 0, DECLTYPE_FLOAT2, DECLMETHOD_DEFAULT, DECLUSAGE_TEXCOORD, n};
}

// Each array must end with DECL_END, since createVertexDeclaration gets only a pointer and finds
// the length by that terminator.
const VertexElement kDecl0[] = {kPosition0, kNormal0, kDiffuse, DECL_END};
const VertexElement kDecl1[] = {kPosition0, kNormal0, kDiffuse, texcoord(0), DECL_END};
const VertexElement kDecl2[] = {kPosition0, kNormal0, kDiffuse, kSpecular, texcoord(0), texcoord(1), DECL_END};
const VertexElement kDecl3[] = {kPosition0, kNormal0, kPosition1, kNormal1, kDiffuse, texcoord(0), DECL_END};
const VertexElement kDecl4[] = {kPosition0, kNormal0,    kPosition1,  kNormal1,    kDiffuse, kSpecular,
                                texcoord(0), texcoord(1), texcoord(2), texcoord(3), DECL_END};
// The position in this table is the index that brkMswVideoSetDeclaration takes, so reordering it
// changes what callers select. The count 5 is repeated in the creation loop and in that method's
// range check.
const VertexElement* const kDeclarations[5] = {kDecl0, kDecl1, kDecl2, kDecl3, kDecl4};

// Register 0 and length 4 match the c0 to c3 that M4x4 reads in builtinVertexShader; change them
// together.
const BRENK_VIDEO_CONSTANT kVertexConstants[] = {{"WorldViewProj", 0, 4}};

// oPos = position x c0..c3, oD0 = diffuse, oT0 = texture coordinate 0.
std::vector<uint32_t> builtinVertexShader() {
    sb::ShaderBuilder b = sb::ShaderBuilder::vertex(1, 1);
    b.dcl(sb::kUsagePosition, 0, sb::v(0)).dcl(sb::kUsageColor, 0, sb::v(1)).dcl(sb::kUsageTexCoord, 0, sb::v(2));
    // M4x4 makes x, y, z and w from the dot products of v0 with c0, c1, c2 and c3, so each
    // register must hold the coefficients of one output component. A FLOAT3 position arrives with
    // w = 1, which lets the fourth coefficient translate.
    b.op(sb::Op::M4x4, sb::oPos(), sb::v(0), sb::c(0));
    b.op(sb::Op::Mov, sb::oD(0), sb::v(1));
    b.op(sb::Op::Mov, sb::oT(0).mask("xy"), sb::v(2));
    return b.finish();
}

// oC0 = texture 0 x diffuse.
std::vector<uint32_t> builtinPixelShader() {
    sb::ShaderBuilder b = sb::ShaderBuilder::pixel(2, 0);
    // These are the interpolated oD0 and oT0 of the vertex shader, not its input registers of the
    // same number.
    b.dclInput(sb::v(0)).dclInput(sb::t(0).mask("xy")).dclSampler(0);
    b.texld(sb::r(0), sb::t(0), 0);
    // The product is built in r0 because pixel shader 2.0 lets only a mov write oC0. Alpha is
    // multiplied too: 0.5 in the texture and 0.5 in the diffuse give 0.25.
    b.op(sb::Op::Mul, sb::r(0), sb::r(0), sb::v(0));
    b.op(sb::Op::Mov, sb::oC(0), sb::r(0));
    return b.finish();
}

} // namespace

bool _brkMswVideoCreateDeclarations(BRENK_VIDEO* v) {
    for (uint32_t i = 0; i < 5; ++i)
        if (failed(v->device->createVertexDeclaration(kDeclarations[i], &v->declarations[i]))) {
            // Null makes brkMswVideoSetDeclaration refuse this index. Declarations created before
            // the failure stay in the object.
            v->declarations[i] = nullptr;
            return false;
        }
    return true;
}

bool _brkMswVideoCreateShaders(BRENK_VIDEO* v) {
    std::vector<uint32_t> vs = builtinVertexShader();
    if (failed(v->device->createVertexShader(vs.data(), vs.size(), &v->vertexShader))) {
        v->vertexShader = nullptr;
        return false;
    }
    // This refers to the static table above, so there is nothing to free with the shader.
    v->vertexConstants = {kVertexConstants, 1};
    // Without pixel shaders 2.0 the fixed pixel stage does the same.
    if (v->flags & BRENK_VIDEO_COMPATIBILITY) return true;
    std::vector<uint32_t> ps = builtinPixelShader();
    if (failed(v->device->createPixelShader(ps.data(), ps.size(), &v->pixelShader))) {
        v->pixelShader = nullptr;
        return false;
    }
    v->pixelConstants = {nullptr, 0};
    return true;
}

void _brkMswVideoReleaseShaders(BRENK_VIDEO* v) {
    _brkMswVideoRelease(v->vertexShader);
    _brkMswVideoRelease(v->pixelShader);
}
