// Drawing object instances: material instances and their textures, the six shading styles
// and the outline as shader passes (device states, textures and vertex-shader constants),
// the opaque, outline and blended loops, and the posed vertices that blended triangles are
// sorted by.
#include <cmath>
#include <cstring>

#include "base/LMessage.h"
#include "graphics3d/L3DDevice.h"
#include "graphics3d/L3DIBuffer.h"
#include "graphics3d/L3DInstance.h"
#include "graphics3d/L3DInstanceMessages.h"
#include "graphics3d/L3DTexture.h"
#include "graphics3d/L3DVBuffer.h"
#include "graphics3d/L3DVShader.h"
#include "base/DText.h"

using noxl::rcptr;
using namespace os::d3d9;

namespace {

// ---- material instances ----

bool optionApplies(const L3D_RENDERER_SHADEROPT& o, const char* partName, const char* materialName) {
    // Both filters must agree before an option applies, and an empty filter accepts every name. An
    // option with a part filter and no material filter therefore covers all materials of the parts
    // it matches.
    if (!o.partFilter.IsEmpty() && !L3DRenderer::_MatchOptionName(o.partFilter.text, o.partFilter.length, partName))
        return false;
    return o.materialFilter.IsEmpty() ||
           L3DRenderer::_MatchOptionName(o.materialFilter.text, o.materialFilter.length, materialName);
}

// A texture named by an option: the name reference's bytes as a text.
void loadOptionTexture(rcptr<L3DTexture>& out, L3DObjectInstance* owner, const L3D_NAMEREF& name) {
    // The slot is cleared before anything can return, so an absent owner or loader leaves it null
    // instead of keeping the texture of an earlier option.
    out = nullptr;
    if (!owner || !owner->desc.textureLoader) return;
    char text[264];
    // The bytes are counted and need not end in a zero, so they are copied and terminated here. At
    // most 263 are taken, which leaves the last of the 264 bytes for the terminator; a null text
    // or a length of zero or less gives an empty string.
    const size_t n = name.text && name.length > 0 ? std::min<size_t>(static_cast<size_t>(name.length), 263) : 0;
    if (n) std::memcpy(text, name.text, n);
    text[n] = 0;
    noxl::DTextGetString(text, sizeof text, text);
    owner->desc.textureLoader(out, owner, text, 0);
}

} // namespace

// Walks the options in list order and takes the first whose filters accept both names, so an
// earlier general option hides a later specific one. Returns true once mat is filled in. When
// nothing applies it returns false with mat untouched, and the caller has to supply the option
// itself.
bool L3D_ANIMINST_MAT::Create(L3D_ANIMINST_MAT& mat, noxl::DList<L3D_RENDERER_SHADEROPT>& options,
                              L3DObjectInstance* owner, const L3D_PARTINST_MAT& material, const char* partName,
                              const char* materialName) {
    for (auto it = options.Begin(); !options.IsEnd(it); it = noxl::DList<L3D_RENDERER_SHADEROPT>::GetNext(it)) {
        rcptr<L3D_RENDERER_SHADEROPT> o = noxl::DList<L3D_RENDERER_SHADEROPT>::GetValue(it);
        if (!optionApplies(*o, partName, materialName)) continue;
        mat.option = o;
        // The texture slots are emptied first because each kind loads only the ones it uses.
        // Without this, changing from a two-texture kind to a plain one would keep the old
        // textures referenced.
        mat.base = nullptr;
        mat.texture1 = nullptr;
        mat.texture2 = nullptr;
        if (owner && owner->desc.textureLoader)
            owner->desc.textureLoader(mat.base, owner, material.runtime->material->texture, 1);
        // The kind tells which derived option type the object really is, so each cast below is
        // valid only under its own case labels. A new kind needs a case here and another in
        // L3DRenderer::_SetShaderPass, or it ends in a fatal error.
        switch (o->kind) {
        case L3D_SHADEROPT_NORMAL:
            break;
        case L3D_SHADEROPT_HIGHLIGHT:
        case L3D_SHADEROPT_FURLIGHT:
            loadOptionTexture(mat.texture1, owner, static_cast<L3D_RENDERER_SHADEROPT_HIGHLIGHT&>(*o).texture);
            break;
        case L3D_SHADEROPT_TEXLIGHT:
            loadOptionTexture(mat.texture1, owner, static_cast<L3D_RENDERER_SHADEROPT_TEXLIGHT&>(*o).texture1);
            break;
        case L3D_SHADEROPT_TEXHIGHLIGHT:
        case L3D_SHADEROPT_TEXFURLIGHT: {
            auto& t = static_cast<L3D_RENDERER_SHADEROPT_TEXHIGHLIGHT&>(*o);
            loadOptionTexture(mat.texture1, owner, t.texture1);
            loadOptionTexture(mat.texture2, owner, t.texture2);
            break;
        }
        default:
            lFatalError(l3d::msg::BadShaderKind(), o->kind);
        }
        return true;
    }
    return false;
}

// Created on first use and kept afterwards, so all callers share one object. DrawObjectInstance
// writes its colours into it, which changes them for every material that refers to this option.
const rcptr<L3D_RENDERER_SHADEROPT>& L3DRenderer::GetDefaultOption() {
    if (!defaultOption) defaultOption = L3D_RENDERER_SHADEROPT::_Create(L3D_SHADEROPT_NORMAL);
    return defaultOption;
}

// ---- constants ----

namespace {

struct Reg {
    float v[4];
};

// Up to the largest pass: 9 registers before the matrix block, 256 matrices of 3.
struct Constants {
    // The skinned highlight pass is the longest: fog, light, two colours, eye and four
    // view-projection rows make 9 registers. The 256 matrices behind them are M0 and up to 255
    // palette slots, 9 + 3 x 256 = 777 in total. The add methods write at count without checking
    // it, so a pass has to stay within that size.
    Reg regs[9 + 3 * 256];
    int32_t count = 0;
    void add(float x, float y, float z, float w) { regs[count++] = {{x, y, z, w}}; }
    void add(const D3DXVECTOR3& v, float w) { add(v.x, v.y, v.z, w); }
    void add(const float* c) { add(c[0], c[1], c[2], c[3]); }
    // Halves the vector and puts the matching bias in w, so that component plus w runs from 0 to 1
    // for a unit vector: -1 gives -0.5 + 0.5 = 0, and 1 gives 0.5 + 0.5 = 1.
    void half(const D3DXVECTOR3& v) { add(v.x * 0.5f, v.y * 0.5f, v.z * 0.5f, 0.5f); }
    // Writes rows as they stand, so callers pass matrices that are already transposed. Each
    // register then holds one column of the original, and three rows are enough for an affine
    // matrix, whose last column is 0, 0, 0, 1.
    void matrix(const LMat& m, int rows) {
        for (int r = 0; r < rows; ++r) add(m.m[r]);
    }
};

// The inverse by Gauss-Jordan elimination with partial pivoting; false when m is singular.
bool inverse(const LMat& m, LMat& out) {
    // The left half starts as m and the right half as the identity. The row operations that turn
    // the left half into the identity turn the right half into the inverse: a diagonal entry of 2
    // is scaled by 0.5, which leaves 0.5 on the right.
    float a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m.m[r][c];
            a[r][c + 4] = r == c ? 1.0f : 0.0f;
        }
    for (int c = 0; c < 4; ++c) {
        // Taking the largest entry left in the column as pivot avoids dividing by a small or zero
        // diagonal value when a lower row offers a better one, and keeps rounding errors down.
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        // Only an exact zero or a non-finite pivot counts as singular. out has not been written at
        // this point, so callers must replace it themselves; those here fall back to the identity.
        if (a[pivot][c] == 0.0f || !std::isfinite(a[pivot][c])) return false;
        // The whole row of eight is swapped, so the right half goes through the same operations as
        // the left.
        if (pivot != c)
            for (int k = 0; k < 8; ++k) std::swap(a[c][k], a[pivot][k]);
        const float inv = 1.0f / a[c][c];
        for (int k = 0; k < 8; ++k) a[c][k] *= inv;
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const float f = a[r][c];
            if (f != 0.0f)
                for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[r][c] = a[r][c + 4];
    return true;
}

D3DXVECTOR3 normalised(const D3DXVECTOR3& v) {
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

// The values every pass draws from, for one part and material.
struct PassInputs {
    // Holds references only, so it must not outlive the pass function that builds it. variant is
    // the material's largest number of bone weights: 0 means a rigid mesh that needs one combined
    // matrix, and higher values select a skinned shader that takes the matrix block.
    L3DRenderer& r;
    L3DPartInstance& part;
    L3D_PARTINST_MAT& mat;
    int variant;

    const LMat& world() const { return part.matrices[0]; }
    D3DXVECTOR3 light() const { return {r.lightDirection[0], r.lightDirection[1], r.lightDirection[2]}; }
    LMat inverseWorld() const {
        LMat inv;
        if (!inverse(world(), inv)) D3DXMatrixIdentity(&inv);
        return inv;
    }
    // A direction carried into the part's own space.
    D3DXVECTOR3 toObject(const D3DXVECTOR3& d) const {
        // Uses the inverse of the part's first matrix. The normal transform ignores translation,
        // and normalising afterwards removes any scale in the matrix. This lets the rigid variant
        // work in the part's own space without uploading a world matrix.
        D3DXVECTOR3 out;
        const LMat inv = inverseWorld();
        D3DXVec3TransformNormal(&out, &d, &inv);
        return normalised(out);
    }
    D3DXVECTOR3 eyeWorld() const {
        // The origin of clip space is the centre of the near plane. Carrying it back through the
        // inverse view-projection, with the divide by w, gives a world position, which is then
        // normalised to unit length.
        const D3DXVECTOR3 o = {0, 0, 0};
        D3DXVECTOR3 out;
        D3DXVec3TransformCoord(&out, &o, &r.GetInverseViewProjection());
        return normalised(out);
    }
    LMat worldViewProjection() const {
        LMat wvp;
        D3DXMatrixMultiply(&wvp, &world(), &r.viewProjection);
        return wvp;
    }
    D3DXVECTOR3 eyeObject() const {
        // Does the same as eyeWorld but inverts the part's full world-view-projection, so the
        // result is in the part's own space, to match the light direction from toObject.
        LMat inv;
        if (!inverse(worldViewProjection(), inv)) D3DXMatrixIdentity(&inv);
        const D3DXVECTOR3 o = {0, 0, 0};
        D3DXVECTOR3 out;
        D3DXVec3TransformCoord(&out, &o, &inv);
        return normalised(out);
    }
    LMat wvpTransposed() const {
        LMat t;
        const LMat wvp = worldViewProjection();
        D3DXMatrixTranspose(&t, &wvp);
        return t;
    }
    // Skinned variants take the fog scale and offset in y and z of their first register, while
    // fogf places them in x and y for rigid ones. The positions are part of each shader's constant
    // layout, so the two are not interchangeable.
    void fogF(Constants& c) const { c.add(1.0f, r.fogScale, r.fogOffset, 765.01f); }
    void fogf(Constants& c) const { c.add(r.fogScale, r.fogOffset, 0.0f, 0.0f); }
    // M0, then one matrix of three registers per palette slot.
    void matrixBlock(Constants& c) const {
        // Vertex bone index 0 means M0 and index i + 1 means palette slot i, the same numbering
        // ProcessVertexPoses uses. A slot beyond the part's matrices falls back to M0: with 6
        // matrices, a palette of {5, 9} uploads M0, matrix 5 and M0 again. Changing the order here
        // means changing it there too.
        c.matrix(r.boneMatrices[0], 3);
        const L3D_PARTDATA_RUNTIME& rt = *mat.runtime;
        for (int32_t i = 0; i < rt.paletteCount; ++i) {
            const uint32_t slot = rt.palette[i];
            c.matrix(slot < static_cast<uint32_t>(part.matrixCount) ? r.boneMatrices[slot] : r.boneMatrices[0], 3);
        }
    }
};

void upload(L3DRenderer& r, int kind, int variant, Constants& c) {
    // The shader and the processing mode are settled first, since the register count decides
    // whether hardware can hold the constants that are sent next. Constants start at register 0.
    r._SetVShaderRegisters(kind, variant, c.count);
    r.device->device->setVertexShaderConstantF(0, &c.regs[0].v[0], static_cast<uint32_t>(c.count));
}

void setTexture(L3DDevice& d, uint32_t stage, const rcptr<L3DTexture>& t) {
    d.SetStateTexture(stage, t ? t->texture : nullptr);
}

void beginPass(L3DRenderer& r, int blend) {
    L3DDevice& d = *r.device;
    // An opaque pass sets neither depth writing nor blending below, so it depends on this reset to
    // undo what an earlier blended pass left behind.
    d.ResetState();
    d.SetStateRender(RS_FOGENABLE, r.fogOn ? 1 : 0);
    if (r.fogOn) d.SetStateRender(RS_FOGCOLOR, r.fogColour);
    // Source and destination factors by blend mode. Row 0 is a placeholder for opaque and is never
    // read, because the test below admits only 1 to 6. Mode 1 with a source alpha of 0.25 gives
    // 0.25 x source + 0.75 x destination; mode 4 multiplies the destination by the source.
    static const uint32_t kBlend[7][2] = {{0, 0},
                                          {BLEND_SRCALPHA, BLEND_INVSRCALPHA},
                                          {BLEND_SRCALPHA, BLEND_ONE},
                                          {BLEND_ONE, BLEND_INVSRCALPHA},
                                          {BLEND_DESTCOLOR, BLEND_ZERO},
                                          {BLEND_INVDESTCOLOR, BLEND_INVSRCALPHA},
                                          {BLEND_DESTCOLOR, BLEND_ONE}};
    if (blend >= 1 && blend <= 6) {
        // Depth writing is off so that a blended triangle does not block other geometry drawn
        // later behind it.
        d.SetStateRender(RS_ZWRITEENABLE, 0);
        d.SetStateRender(RS_ALPHABLENDENABLE, 1);
        d.SetStateRender(RS_SRCBLEND, kBlend[blend][0]);
        d.SetStateRender(RS_DESTBLEND, kBlend[blend][1]);
    }
}

void stageOps(L3DDevice& d, uint32_t stage, uint32_t colourOp) {
    d.SetStateTexStage(stage, TSS_COLOROP, colourOp);
    d.SetStateTexStage(stage, TSS_ALPHAOP, TOP_MODULATE);
}

void baseTexture(L3DDevice& d, const L3D_PARTINST_MAT& mat) {
    if (mat.flags & kL3DMatWrap) {
        d.SetStateSampler(0, SAMP_ADDRESSU, TADDRESS_WRAP);
        d.SetStateSampler(0, SAMP_ADDRESSV, TADDRESS_WRAP);
    }
    setTexture(d, 0, mat.currentBase);
}

// Stands in for both colours when a textured style has to be drawn by the plain pass on a device
// with a single texture stage, since that pass takes its colours as arguments.
const float kWhite[4] = {1, 1, 1, 1};

} // namespace

void L3DRenderer::_SetVShaderRegisters(int kind, int variant, int32_t registers) {
    L3DDevice& d = *device;
    // Hardware is used only when every register of the pass fits. With 256 constants, a highlight
    // pass with 60 palette slots needs 9 + 3 x 61 = 192 and stays in hardware; 90 slots need 9 + 3
    // x 91 = 282 and switch to software.
    const bool hardware = (d.capabilities & kL3DCapVertexShader) &&
                          registers <= static_cast<int32_t>(d.caps.maxVertexShaderConst);
    // The mode and the shader are remembered on the device object, so repeated passes skip the
    // calls. Code that changes either one directly must update these fields too. drawMaterial also
    // reads the mode to choose how it submits vertices.
    if (d.softwareVertexProcessing != !hardware) {
        d.device->setSoftwareVertexProcessing(!hardware);
        d.softwareVertexProcessing = !hardware;
    }
    os::d3d9::VertexShader* shader = vertexShaders[kind * kBoneVariants + variant]->shader;
    if (d.lastVertexShader != shader) {
        d.device->setVertexShader(shader);
        d.lastVertexShader = shader;
    }
}

void L3DRenderer::_SetPassNormal(const float* a, const float* b, L3DPartInstance& part, L3D_PARTINST_MAT& mat) {
    // The colours come as arguments and not from the option, because other styles fall back to
    // this pass with colours of their own. The order of the adds is the shader's register layout:
    // 8 registers for the rigid variant, and 8 plus the matrix block for the skinned ones.
    PassInputs in{*this, part, mat, mat.maxWeights};
    beginPass(*this, mat.current->option->blend);
    Constants c;
    if (in.variant > 0) {
        in.fogF(c);
        c.add(in.light(), 0);
        c.add(a);
        c.add(b);
        c.matrix(viewProjectionTransposed, 4);
        in.matrixBlock(c);
    } else {
        c.add(in.toObject(in.light()), 0);
        c.add(a);
        c.add(b);
        in.fogf(c);
        c.matrix(in.wvpTransposed(), 4);
    }
    upload(*this, 0, in.variant, c);
    baseTexture(*device, mat);
}

void L3DRenderer::_SetPassTexLight(L3DPartInstance& part, L3D_PARTINST_MAT& mat, float value) {
    PassInputs in{*this, part, mat, mat.maxWeights};
    beginPass(*this, mat.current->option->blend);
    stageOps(*device, 1, TOP_MODULATE);
    Constants c;
    if (in.variant > 0) {
        in.fogF(c);
        c.half(in.light());
        c.add(value, 0, 0, 0);
        c.matrix(viewProjectionTransposed, 4);
        in.matrixBlock(c);
    } else {
        c.half(in.toObject(in.light()));
        // The rigid variant packs fog into the spare components beside value, where the skinned
        // one gives fog a register of its own. The two shaders therefore expect different layouts.
        c.add(value, fogScale, fogOffset, 0);
        c.matrix(in.wvpTransposed(), 4);
    }
    upload(*this, 3, in.variant, c);
    baseTexture(*device, mat);
    setTexture(*device, 1, mat.current->texture1);
}

namespace {

// The highlight and furlight passes: kind 1 or 2 of the option.
void passHighlight(L3DRenderer& r, L3DPartInstance& part, L3D_PARTINST_MAT& mat, bool fur) {
    PassInputs in{r, part, mat, mat.maxWeights};
    auto& o = static_cast<L3D_RENDERER_SHADEROPT_HIGHLIGHT&>(*mat.current->option);
    beginPass(r, o.blend);
    stageOps(*r.device, 1, TOP_ADD);
    const float h = o.highlight;
    Constants c;
    // The cast to the fur type is valid only when fur is set, so the direction is read only then.
    // The fur pass uploads this direction, halved, in the register where the plain highlight pass
    // puts the eye direction with 0.5 in w.
    const D3DXVECTOR3 dir = fur ? static_cast<L3D_RENDERER_SHADEROPT_FURLIGHT&>(o).direction : D3DXVECTOR3{0, 0, 0};
    if (in.variant > 0) {
        in.fogF(c);
        c.add(in.light(), h);
        c.add(o.colorA);
        c.add(o.colorB);
        if (fur) c.half(dir);
        else c.add(in.eyeWorld(), 0.5f);
        c.matrix(r.viewProjectionTransposed, 4);
        in.matrixBlock(c);
    } else {
        c.add(in.toObject(in.light()), h);
        c.add(o.colorA);
        c.add(o.colorB);
        if (fur) c.half(in.toObject(dir));
        else c.add(in.eyeObject(), 0.5f);
        in.fogf(c);
        c.matrix(in.wvpTransposed(), 4);
    }
    upload(r, fur ? 2 : 1, in.variant, c);
    baseTexture(*r.device, mat);
    setTexture(*r.device, 1, mat.material.texture1);
}

// Needs three texture stages: the base, texture1 modulated over it and texture2 added on top.
// _SetShaderPass calls it only when the device has at least three. Without fur the light goes up
// twice, once at full length with v1 in w and once halved; with fur it goes up only halved, and v1
// and v2 share a register.
void passTexHighlight(L3DRenderer& r, L3DPartInstance& part, L3D_PARTINST_MAT& mat, bool fur) {
    PassInputs in{r, part, mat, mat.maxWeights};
    auto& o = static_cast<L3D_RENDERER_SHADEROPT_TEXHIGHLIGHT&>(*mat.current->option);
    beginPass(r, o.blend);
    stageOps(*r.device, 1, TOP_MODULATE);
    stageOps(*r.device, 2, TOP_ADD);
    const float v1 = o.value1, v2 = o.value2;
    const D3DXVECTOR3 dir = fur ? static_cast<L3D_RENDERER_SHADEROPT_TEXFURLIGHT&>(o).direction : D3DXVECTOR3{0, 0, 0};
    Constants c;
    if (in.variant > 0) {
        in.fogF(c);
        if (fur) {
            c.half(in.light());
            c.half(dir);
            c.add(v1, v2, 0, 0);
        } else {
            c.add(in.light(), v1);
            c.half(in.light());
            c.add(in.eyeWorld(), v2);
        }
        c.matrix(r.viewProjectionTransposed, 4);
        in.matrixBlock(c);
    } else {
        const D3DXVECTOR3 lo = in.toObject(in.light());
        if (fur) {
            c.half(lo);
            c.half(in.toObject(dir));
            c.add(v1, v2, r.fogScale, r.fogOffset);
        } else {
            c.add(lo, v1);
            c.half(lo);
            c.add(in.eyeObject(), v2);
            in.fogf(c);
        }
        c.matrix(in.wvpTransposed(), 4);
    }
    upload(r, fur ? 5 : 4, in.variant, c);
    baseTexture(*r.device, mat);
    setTexture(*r.device, 1, mat.current->texture1);
    setTexture(*r.device, 2, mat.current->texture2);
}

} // namespace

bool L3DRenderer::_SetShaderPass(int pass, L3DPartInstance& part, L3D_PARTINST_MAT& mat) {
    // Every style is a single pass, so pass 1 returns false and ends the callers' loops, which
    // count up until that happens.
    if (pass != 0) return false;
    const L3D_RENDERER_SHADEROPT& o = *mat.current->option;
    // The style is reduced to what the texture stages allow. With one stage the highlight kinds
    // use the plain pass with their own colours, and the textured kinds use it in white. With
    // exactly two, the textured highlight and fur kinds drop texture2 and draw as a texture light
    // with value1. Three or more give the full style.
    const uint32_t stages = device->caps.maxSimultaneousTextures;
    switch (o.kind) {
    case L3D_SHADEROPT_NORMAL:
    case L3D_SHADEROPT_HIGHLIGHT:
    case L3D_SHADEROPT_FURLIGHT:
        if (o.kind == L3D_SHADEROPT_NORMAL || stages < 2) {
            auto& n = static_cast<const L3D_RENDERER_SHADEROPT_NORMAL&>(o);
            _SetPassNormal(n.colorA, n.colorB, part, mat);
        } else
            passHighlight(*this, part, mat, o.kind == L3D_SHADEROPT_FURLIGHT);
        return true;
    case L3D_SHADEROPT_TEXLIGHT:
    case L3D_SHADEROPT_TEXHIGHLIGHT:
    case L3D_SHADEROPT_TEXFURLIGHT:
        if (stages < 2) _SetPassNormal(kWhite, kWhite, part, mat);
        else if (o.kind == L3D_SHADEROPT_TEXLIGHT || stages == 2)
            _SetPassTexLight(part, mat, static_cast<const L3D_RENDERER_SHADEROPT_TEXLIGHT&>(o).value1);
        else
            passTexHighlight(*this, part, mat, o.kind == L3D_SHADEROPT_TEXFURLIGHT);
        return true;
    default:
        lFatalError("%s", l3d::msg::UnsupportedPassKind());
    }
}

void L3DRenderer::_SetPassEdge(L3DPartInstance& part, L3D_PARTINST_MAT& mat) {
    PassInputs in{*this, part, mat, mat.maxWeights};
    const L3D_RENDERER_SHADEROPT& o = *mat.current->option;
    L3DDevice& d = *device;
    d.ResetState();
    d.SetStateRender(RS_FOGENABLE, fogOn ? 1 : 0);
    if (fogOn) d.SetStateRender(RS_FOGCOLOR, fogColour);
    d.SetStateRender(RS_CULLMODE, CULL_CCW);
    // The second factor is x/y of the projection, so the width is stretched in y to look even on
    // screen. For a 16:9 view k is about 1.78: a width of 0.01 becomes 0.01 in x and 0.0178 in y,
    // and both cover the same distance.
    const float w = o.edgeWidth, k = GetAspectFactors()[1];
    Constants c;
    if (in.variant > 0) {
        in.fogF(c);
        c.add(w, w * k, 0, 0);
        c.add(o.edgeColor);
        c.matrix(viewProjectionTransposed, 4);
        in.matrixBlock(c);
    } else {
        c.add(w, w * k, 0, 0);
        c.add(o.edgeColor);
        in.fogf(c);
        c.matrix(in.wvpTransposed(), 4);
    }
    upload(*this, 6, in.variant, c);
}

void L3DRenderer::_SetTransform(const LMat& a, const LMat& b, const LMat& c) {
    L3DDevice& d = *device;
    // Unlike the shader passes this does not reset the device states, so whatever the caller has
    // set stays in force. The matrices combine as a x b x c, which applies a first, and the
    // constants take five registers.
    d.SetStateRender(RS_FOGENABLE, fogOn ? 1 : 0);
    if (fogOn) d.SetStateRender(RS_FOGCOLOR, fogColour);
    LMat ab, abc, t;
    D3DXMatrixMultiply(&ab, &a, &b);
    D3DXMatrixMultiply(&abc, &ab, &c);
    D3DXMatrixTranspose(&t, &abc);
    Constants k;
    k.add(fogScale, fogOffset, 0, 0);
    k.matrix(t, 4);
    upload(*this, 9, 0, k);
}

// ---- drawing ----

namespace {

void drawMaterial(L3DRenderer& r, L3D_PARTINST_MAT& mat) {
    L3DDevice& d = *r.device;
    const L3D_PARTDATA_RUNTIME& rt = *mat.runtime;
    if (mat.vertexCount == 0 || rt.primCount == 0) return;
    const auto type = static_cast<PrimitiveType>(rt.primType);
    // Vertices and indices are sent from system memory when the material is flagged for it, when
    // vertices are processed in software, or when either buffer is absent. The software flag is
    // set while the pass is prepared, so this has to run after the pass.
    if ((mat.flags & kL3DMatFromMemory) || d.softwareVertexProcessing || !mat.vertexBuffer || !mat.indexBuffer) {
        d.device->drawIndexedPrimitiveUP(type, 0, static_cast<uint32_t>(mat.vertexCount),
                                         static_cast<uint32_t>(rt.primCount), rt.indices.get(), FMT_INDEX16,
                                         mat.vertices.get(), sizeof(L3D_RENDERER_VERTEX));
        // Drawing from user memory makes Direct3D 9 unbind stream 0 and the index buffer.
        // Forgetting the remembered ones forces the next buffered draw to bind again; otherwise it
        // would skip the call and draw with nothing bound.
        d.lastStreamSource = nullptr;
        d.lastIndices = nullptr;
        return;
    }
    if (d.lastStreamSource != mat.vertexBuffer->buffer) {
        d.device->setStreamSource(0, mat.vertexBuffer->buffer, 0, sizeof(L3D_RENDERER_VERTEX));
        d.lastStreamSource = mat.vertexBuffer->buffer;
    }
    if (d.lastIndices != mat.indexBuffer->buffer) {
        d.device->setIndices(mat.indexBuffer->buffer);
        d.lastIndices = mat.indexBuffer->buffer;
    }
    d.device->drawIndexedPrimitive(type, 0, 0, static_cast<uint32_t>(mat.vertexCount), 0,
                                   static_cast<uint32_t>(rt.primCount));
}

} // namespace

void L3DRenderer::DrawObjectInstance(const float colourA[4], const float colourB[4], L3DObjectInstance& instance) {
    // The colours are stored before any part is drawn, because materials without an option of
    // their own read them from the shared default while their pass is set up.
    auto& n = static_cast<L3D_RENDERER_SHADEROPT_NORMAL&>(*GetDefaultOption());
    std::memcpy(n.colorA, colourA, sizeof n.colorA);
    std::memcpy(n.colorB, colourB, sizeof n.colorB);
    auto& parts = instance.parts;
    for (auto it = parts.Begin(); !parts.IsEnd(it); it = noxl::DList<L3DPartInstance>::GetNext(it))
        _DrawAnimMotionInstance(*noxl::DList<L3DPartInstance>::GetValue(it));
}

// Works in three sweeps over the materials: opaque ones are drawn at once, then the outlines of
// all materials with an edge width, blended ones included, and last the blended ones are only
// registered for depth sorting. Their drawing happens later, through _DrawAlphaShader.
void L3DRenderer::_DrawAnimMotionInstance(L3DPartInstance& part) {
    if (part.IsHidden()) return;
    boneMatrices.Grow(static_cast<uint32_t>(part.matrixCount));
    // Transposed copies, so that matrixBlock can upload the first three rows as they are. They
    // have to be ready before the first skinned pass below.
    for (int32_t i = 0; i < part.matrixCount; ++i) D3DXMatrixTranspose(&boneMatrices[i], &part.matrices[i]);

    for (int32_t i = 0; i < part.materialCount; ++i) {
        L3D_PARTINST_MAT& m = part.materials[i];
        if (m.current->option->blend != 0) continue;
        for (int pass = 0; _SetShaderPass(pass, part, m); ++pass) {
            // The pass only sets states on the device object; they are flushed after the pass is
            // complete and before the draw that needs them.
            device->FlushState();
            drawMaterial(*this, m);
        }
    }
    for (int32_t i = 0; i < part.materialCount; ++i) {
        L3D_PARTINST_MAT& m = part.materials[i];
        if (m.current->option->edgeWidth == 0.0f) continue;
        _SetPassEdge(part, m);
        device->FlushState();
        drawMaterial(*this, m);
    }
    for (int32_t i = 0; i < part.materialCount; ++i) {
        L3D_PARTINST_MAT& m = part.materials[i];
        if (m.current->option->blend == 0) continue;
        const L3D_PARTDATA_RUNTIME& rt = *m.runtime;
        // The sorter handles independent triangles, and the index count below is three per
        // primitive, so strips and other types cannot be accepted.
        if (rt.primType != PT_TRIANGLELIST) lFatalError("%s", l3d::msg::AlphaBadPrimitive());
        // Records come from blocks of 128, and the array holds pointers into them. The list keeps
        // the blocks alive and in place, so a record already handed out stays valid when the array
        // grows. The first blended material makes block one, and the 129th in use makes block two.
        if (alphaShaderUsed == alphaShaderAllocated) {
            rcptr<_L3D_RENDERER_ALPHASHADER_ALLOC> block = rcptr<_L3D_RENDERER_ALPHASHADER_ALLOC>::Make();
            alphaShaders.Grow(alphaShaderAllocated + _L3D_RENDERER_ALPHASHADER_ALLOC::kCount);
            for (uint32_t k = 0; k < _L3D_RENDERER_ALPHASHADER_ALLOC::kCount; ++k)
                alphaShaders[alphaShaderAllocated + k] = &block->records[k];
            alphaShaderAllocated += _L3D_RENDERER_ALPHASHADER_ALLOC::kCount;
            alphaShaderBlocks.AddTail(block);
        }
        _L3D_RENDERER_ALPHASHADER* record = alphaShaders[alphaShaderUsed++];
        *record = {&part, &m, 0};
        ProcessVertexPoses(m, rt.palette.get(), part.matrices.get(), part.matrixCount, view);

        L3D_RENDERER_ZSDREGIST_ELEMENT element;
        element.vertexCount = static_cast<uint32_t>(m.vertexCount);
        element.vertices = m.vertices.get();
        // This buffer is overwritten for the next blended material. That works because
        // registration reads the request before it returns.
        element.sortPositions = posedVertices.GetData();
        element.indexCount = 3 * static_cast<uint32_t>(rt.primCount);
        element.indices = reinterpret_cast<const uint16_t*>(rt.indices.get());
        element.callback = &L3DRenderer::_DrawAlphaShader;
        element.userData = record;
        L3D_RENDERER_ZSDREGIST request;
        D3DXVECTOR3 centre;
        D3DXVec3TransformCoord(&centre, &rt.material->pivot, &view);
        request.position[0] = centre.x;
        request.position[1] = centre.y;
        request.position[2] = centre.z;
        request.elements = &element;
        RegistZsdGroup(request);
    }
}

void L3DRenderer::ProcessVertexPoses(const L3D_PARTINST_MAT& mesh, const uint32_t* palette, const LMat* matrices,
                                     int32_t matrixCount, const LMat& viewMatrix) {
    if (matrixCount == 0) lFatalError("%s", l3d::msg::PoseNoMatrices());
    const L3D_PARTDATA_RUNTIME& rt = *mesh.runtime;
    const int n = mesh.maxWeights;
    if (n < 0 || n > 4) lFatalError(l3d::msg::PoseBadBoneCount(), n);
    // One more than the palette, since entry 0 is the part's first matrix and palette slot i sits
    // at i + 1. Each entry already includes the view, so a single transform takes a vertex to view
    // space.
    const uint32_t poses = static_cast<uint32_t>(rt.paletteCount) + 1;
    poseMatrices.GrowDiscard(poses);
    D3DXMatrixMultiply(&poseMatrices[0], &matrices[0], &viewMatrix);
    for (int32_t i = 0; i < rt.paletteCount; ++i) {
        const uint32_t slot = palette[i] < static_cast<uint32_t>(matrixCount) ? palette[i] : 0;
        D3DXMatrixMultiply(&poseMatrices[static_cast<uint32_t>(i) + 1], &matrices[slot], &viewMatrix);
    }
    // Old contents are dropped, and only the positions are written below. The other vertex fields
    // hold nothing meaningful and must not be read from this buffer.
    posedVertices.GrowDiscard(static_cast<uint32_t>(mesh.vertexCount));
    for (int32_t v = 0; v < mesh.vertexCount; ++v) {
        const L3D_RENDERER_VERTEX& src = mesh.vertices[v];
        const D3DXVECTOR3 p = {src.pos[0], src.pos[1], src.pos[2]};
        D3DXVECTOR3 out = {0, 0, 0};
        auto pose = [&](int k) -> const LMat& {
            const uint32_t index = src.bone[k];
            // A bone index beyond the palette uses entry 0, so bad vertex data moves with the
            // part's first matrix instead of reading past the array.
            return poseMatrices[index < poses ? index : 0];
        };
        // With no weights or one, the vertex follows a single matrix and the stored weight is
        // ignored. With more, the transformed positions are summed by weight: x values of 2 and 6
        // with weights 0.75 and 0.25 give 1.5 + 1.5 = 3. The weights are used as stored, without
        // being scaled to a sum of 1.
        if (n == 0) D3DXVec3TransformCoord(&out, &p, &poseMatrices[0]);
        else if (n == 1) D3DXVec3TransformCoord(&out, &p, &pose(0));
        else
            for (int k = 0; k < n; ++k) {
                D3DXVECTOR3 q;
                D3DXVec3TransformCoord(&q, &p, &pose(k));
                out.x += src.weight[k] * q.x;
                out.y += src.weight[k] * q.y;
                out.z += src.weight[k] * q.z;
            }
        posedVertices[static_cast<uint32_t>(v)].pos[0] = out.x;
        posedVertices[static_cast<uint32_t>(v)].pos[1] = out.y;
        posedVertices[static_cast<uint32_t>(v)].pos[2] = out.z;
    }
}

void L3DRenderer::_DrawAlphaShader(L3DRenderer* r, const L3D_RENDERER_VERTEX* vertices, uint32_t vertexCount,
                                   const uint16_t* indices, uint32_t indexCount, void* userData) {
    // userData must be the record that _DrawAnimMotionInstance registered with this callback. The
    // material's pass is set up again from it, because other drawing may have changed the device
    // states since then.
    auto* record = static_cast<_L3D_RENDERER_ALPHASHADER*>(userData);
    L3DDevice& d = *r->device;
    for (int pass = 0; r->_SetShaderPass(pass, *record->part, *record->material); ++pass) {
        d.FlushState();
        d.device->drawIndexedPrimitiveUP(PT_TRIANGLELIST, 0, vertexCount, indexCount / 3, indices, FMT_INDEX16,
                                         vertices, sizeof(L3D_RENDERER_VERTEX));
        // As in drawMaterial, the draw from user memory has unbound the stream and the indices, so
        // the remembered buffers are cleared after every pass.
        d.lastStreamSource = nullptr;
        d.lastIndices = nullptr;
    }
}
