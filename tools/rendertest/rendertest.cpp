// rendertest OUT.png: draws one 640x480 frame through the Direct3D layer on OpenGL (headless
// through EGL) and writes it as a PNG: a checkered strip skinned to two bones and bent, lit by
// one directional light, on a checkered floor that fades into the fog, with a DXT1 texture of
// coloured blocks drawn as a pre-transformed panel in the top right corner.
#include "os/d3d9/d3d9.h"
#include "os/d3d9/gl_device.h"
#include "os/d3d9shader/shader_builder.h"
#include "os/d3dx/d3dx.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace os::d3d9;
namespace sb = os::d3d9shader;

namespace {

// Shared by the back buffer, the projection's aspect ratio, the read-back check and the PNG
// writer, which indexes the pixels by these sizes.
constexpr uint32_t kWidth = 640, kHeight = 480;

// The engine's 56-byte vertex.
struct Vertex {
    float pos[3];
    float weight[4];
    // Indices of the bones that weight[0] and weight[1] apply to; the shader uses just the first
    // two of the four.
    uint8_t bone[4];
    float normal[3];
    uint32_t diffuse;
    float uv[2];
};
static_assert(sizeof(Vertex) == 56);

// The member order must match FVF_XYZRHW, FVF_DIFFUSE and FVF_TEX1, with which the panel is drawn.
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};

// Constants: c0 (1, fog scale, fog offset, 765.01), c1-c4 the transposed view-projection,
// c5 the direction towards the light, c6 ambient, c7 light colour, c8 zero, bones from c10 in
// three rows each (bone index x 3, from the D3DCOLOR bone bytes x 765.01).
std::vector<uint32_t> skinnedShader() {
    using namespace sb;
    ShaderBuilder b = ShaderBuilder::vertex(1, 1);
    b.dcl(kUsagePosition, 0, v(0)).dcl(kUsageBlendWeight, 0, v(1)).dcl(kUsageBlendIndices, 0, v(2));
    b.dcl(kUsageNormal, 0, v(3)).dcl(kUsageColor, 0, v(4)).dcl(kUsageTexCoord, 0, v(5));
    // A D3DCOLOR's first byte in memory arrives in z and its third in x, so zyxw restores the byte
    // order. Each byte arrives divided by 255: bone 1 becomes 1/255 x 765.01, just above 3, and
    // the small excess keeps rounding down from giving 2.
    b.op(Op::Mul, r(0), v(2).swz("zyxw"), c(0).swz("wwww"));
    for (int bone = 0; bone < 2; ++bone) {
        // Bone 0 leaves its position in r1 and normal in r2, bone 1 in r3 and r4, ready for the
        // blend after the loop.
        int p = bone == 0 ? 1 : 3, n = bone == 0 ? 2 : 4;
        // The address register takes the floor of the value. With 3 in it, the relative reads of
        // c10 to c12 below fetch c13 to c15, the rows of bone 1.
        b.op(Op::Mov, a0().mask("x"), r(0).swz(bone == 0 ? "x" : "y"));
        b.op(Op::Dp4, r(p).mask("x"), v(0), c(10).rel());
        b.op(Op::Dp4, r(p).mask("y"), v(0), c(11).rel());
        b.op(Op::Dp4, r(p).mask("z"), v(0), c(12).rel());
        // A three-component product leaves out the row's fourth value, the translation, which must
        // move positions but not normals.
        b.op(Op::Dp3, r(n).mask("x"), v(3), c(10).rel());
        b.op(Op::Dp3, r(n).mask("y"), v(3), c(11).rel());
        b.op(Op::Dp3, r(n).mask("z"), v(3), c(12).rel());
    }
    // Scales bone 0's results by the first weight; the two multiply-adds below then add bone 1's
    // by the second. The weights must add up to 1, or the blended position is scaled as well.
    b.op(Op::Mul, r(1).mask("xyz"), r(1), v(1).swz("xxxx"));
    b.op(Op::Mul, r(2).mask("xyz"), r(2), v(1).swz("xxxx"));
    b.op(Op::Mad, r(1).mask("xyz"), r(3), v(1).swz("yyyy"), r(1));
    b.op(Op::Mad, r(2).mask("xyz"), r(4), v(1).swz("yyyy"), r(2));
    // The blend wrote xyz only, and the projection below needs w to be 1.
    b.op(Op::Mov, r(1).mask("w"), c(0).swz("xxxx"));
    b.op(Op::M4x4, r(5), r(1), c(1));
    // The clip position is computed in r5 first because output registers cannot be read back, and
    // the fog at the end needs its w.
    b.op(Op::Mov, oPos(), r(5));
    // The blend of two differently turned unit normals is shorter than 1, so it is brought back to
    // unit length before lighting.
    b.op(Op::Dp3, r(6).mask("x"), r(2), r(2));
    b.op(Op::Rsq, r(6).mask("x"), r(6).swz("xxxx"));
    b.op(Op::Mul, r(2).mask("xyz"), r(2), r(6).swz("xxxx"));
    b.op(Op::Dp3, r(6).mask("y"), r(2), c(5));
    // A surface turned away from the light gives a negative product; clamped to zero, it keeps the
    // ambient colour alone.
    b.op(Op::Max, r(6).mask("y"), r(6).swz("yyyy"), c(8).swz("xxxx"));
    b.op(Op::Mad, r(7), c(7), r(6).swz("yyyy"), c(6));
    b.op(Op::Mul, oD(0), r(7), v(4));
    b.op(Op::Mov, oT(0), v(5));
    b.op(Op::Mad, oFog().mask("x"), r(5).swz("wwww"), c(0).swz("yyyy"), c(0).swz("zzzz"));
    return b.finish();
}

// D3DX matrices are meant for row vectors, with the translation in the fourth row. The shader
// takes dot products with whole registers, so it needs the columns, which the transpose turns into
// rows. Three rows suffice for a bone, as the fourth would be 0, 0, 0, 1.
void setMatrixRows(Device* dev, uint32_t reg, const D3DXMATRIX& m, uint32_t rows) {
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &m);
    dev->setVertexShaderConstantF(reg, &t._11, rows);
}

Texture* checkerTexture(Device* dev, uint32_t size, uint32_t a, uint32_t b) {
    Texture* t = nullptr;
    // Zero levels asks for the full mip chain, which the loop below fills level by level.
    if (failed(dev->createTexture(size, size, 0, 0, FMT_X8R8G8B8, POOL_MANAGED, &t))) return nullptr;
    for (uint32_t level = 0; level < t->getLevelCount(); ++level) {
        SurfaceDesc d;
        t->getLevelDesc(level, &d);
        LockedRect lr;
        if (failed(t->lockRect(level, &lr, nullptr, 0))) continue;
        // The cell shrinks with the level so that the pattern keeps its place: for size 64 it is
        // 8, 4, 2 and 1 texels at levels 0 to 3. From level 4 on the shift gives 0, and the lower
        // bound of 1 prevents a division by zero.
        uint32_t cell = std::max(1u, (size / 8) >> level);
        for (uint32_t y = 0; y < d.height; ++y) {
            // The pitch is in bytes and may exceed the width of a row, so the row is found by byte
            // arithmetic before the cast.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch);
            for (uint32_t x = 0; x < d.width; ++x) row[x] = ((x / cell + y / cell) & 1) ? a : b;
        }
        t->unlockRect(level);
    }
    return t;
}

// 128x128 DXT1: each block blends two colours of a hue ramp with a diagonal index pattern.
Texture* blockTexture(Device* dev) {
    Texture* t = nullptr;
    if (failed(dev->createTexture(128, 128, 1, 0, FMT_DXT1, POOL_MANAGED, &t))) return nullptr;
    LockedRect lr;
    if (failed(t->lockRect(0, &lr, nullptr, 0))) return t;
    for (uint32_t by = 0; by < 32; ++by) {
        for (uint32_t bx = 0; bx < 32; ++bx) {
            // The 128x128 texture is 32x32 blocks of 4x4 texels and 8 bytes each, and the pitch
            // spans one row of blocks, not of texels.
            uint8_t* p = static_cast<uint8_t*>(lr.bits) + size_t(by) * lr.pitch + bx * 8;
            // Packed as 5 bits red, 6 green, 5 blue. Block (31, 0) gives c0 = 0xF800 and c1 =
            // 0xFA00, which the swap below exchanges.
            uint16_t c0 = uint16_t((bx & 31) << 11 | ((by * 2) & 63) << 5 | (31 - bx));
            uint16_t c1 = uint16_t((31 - by) << 11 | 0x10 << 5 | by);
            // DXT1 has four colours only while c0 is greater than c1. At bx 23, by 8 both are
            // 0xBA08; flipping the lowest blue bit makes c1 0xBA09, and the swap then puts it
            // first.
            if (c0 == c1) c1 = uint16_t(c1 ^ 1);
            if (c0 < c1) std::swap(c0, c1);  // four-colour blocks
            p[0] = uint8_t(c0), p[1] = uint8_t(c0 >> 8), p[2] = uint8_t(c1), p[3] = uint8_t(c1 >> 8);
            const uint8_t rows[4] = {0x00, 0x50, 0xFA, 0xFF};
            // The starting row moves on by one with each block across or down, so neighbouring
            // blocks do not look alike.
            for (int i = 0; i < 4; ++i) p[4 + i] = rows[(i + bx + by) & 3];
        }
    }
    t->unlockRect(0);
    return t;
}

bool writePng(const char* path, const std::vector<uint32_t>& argb) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<uint8_t> row(kWidth * 3);
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                uint32_t p = argb[size_t(y) * kWidth + x];
                // Takes red, green and blue from the 0xAARRGGBB pixel and drops alpha: 0xFF8090A0
                // is stored as 80 90 A0.
                row[3 * x] = uint8_t(p >> 16), row[3 * x + 1] = uint8_t(p >> 8), row[3 * x + 2] = uint8_t(p);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    // The close comes first in the condition so that it happens either way, and because buffered
    // data may fail to reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "rendertest: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(argc == 2 ? stdout : stderr,
                     "usage: rendertest OUT.png\n"
                     "Renders a lit, fogged, textured, skinned strip and a DXT1 texture through the\n"
                     "Direct3D layer on OpenGL (headless) and writes the 640x480 frame as a PNG.\n");
        return argc == 2 ? 0 : 1;
    }
    std::unique_ptr<Direct3D9> d3d = createGlBackend();
    if (!d3d) return fail("no OpenGL 3.3 context can be made");
    PresentParameters pp;
    pp.backBufferWidth = kWidth;
    pp.backBufferHeight = kHeight;
    pp.backBufferFormat = FMT_X8R8G8B8;
    pp.windowed = true;
    pp.enableAutoDepthStencil = true;
    pp.autoDepthStencilFormat = FMT_D24S8;
    Device* dev = nullptr;
    if (failed(d3d->createDevice(0, nullptr, CREATE_MIXED_VERTEXPROCESSING, &pp, &dev))) return fail("no device");

    std::vector<uint32_t> tokens = skinnedShader();
    VertexShader* shader = nullptr;
    if (failed(dev->createVertexShader(tokens.data(), tokens.size(), &shader))) {
        dev->release();
        return fail("the vertex shader was refused");
    }
    Texture* checker = checkerTexture(dev, 64, 0xFFE8E0D0, 0xFFB03020);
    Texture* floor = checkerTexture(dev, 64, 0xFF90A0B0, 0xFF304050);
    Texture* blocks = blockTexture(dev);
    if (!checker || !floor || !blocks) return fail("a texture could not be made");

    // The strip: 2 x 8 cells from y 0 to 2, bone 1 taking over between y 0.6 and 1.4.
    std::vector<Vertex> strip;
    std::vector<uint16_t> stripIndices;
    const int cols = 2, rows = 8;
    for (int j = 0; j <= rows; ++j) {
        for (int i = 0; i <= cols; ++i) {
            float x = -0.6f + 1.2f * float(i) / cols, y = 2.0f * float(j) / rows;
            // The vertex rows are 0.25 apart, so just three of them blend: y 0.75 gets 0.1875, y 1
            // gets 0.5 and y 1.25 gets 0.8125. Those below follow bone 0 alone and those above
            // bone 1 alone.
            float w1 = std::fmin(1.0f, std::fmax(0.0f, (y - 0.6f) / 0.8f));
            strip.push_back({{x, y, 0}, {1 - w1, w1, 0, 0}, {0, 1, 0, 0}, {0, 0, 1}, 0xFFFFFFFF,
                             {float(i) / cols, 1.0f - float(j) / rows}});
        }
    }
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            // A row holds cols + 1 = 3 vertices. The cell at j 1, i 0 has a 3, b 4, c 6, d 7 and
            // gives the triangles 3, 6, 4 and 4, 6, 7.
            uint16_t a = uint16_t(j * (cols + 1) + i), b = uint16_t(a + 1), c = uint16_t(a + cols + 1), d = uint16_t(c + 1);
            stripIndices.insert(stripIndices.end(), {a, c, b, b, c, d});
        }
    // The floor hangs on bone 0 with full weight, so it goes through the same shader unbent. Its
    // texture coordinates run to 6 and 16 and rely on the default wrap addressing to repeat the
    // checker.
    Vertex ground[4] = {{{-6, 0, 3}, {1, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 0}, 0xFFFFFFFF, {0, 0}},
                        {{6, 0, 3}, {1, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 0}, 0xFFFFFFFF, {6, 0}},
                        {{-6, 0, -30}, {1, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 0}, 0xFFFFFFFF, {0, 16}},
                        {{6, 0, -30}, {1, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 0}, 0xFFFFFFFF, {6, 16}}};
    const uint16_t groundIndices[6] = {0, 2, 1, 1, 2, 3};

    D3DXMATRIX view, proj, viewProj, bone0, bone1, toPivot, rot, back;
    D3DXVECTOR3 eye{0.8f, 1.6f, 3.6f}, at{0, 0.9f, 0}, up{0, 1, 0};
    D3DXMatrixLookAtRH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovRH(&proj, 0.9f, float(kWidth) / float(kHeight), 0.5f, 50.0f);
    // With row vectors the left matrix applies first: view, then projection.
    D3DXMatrixMultiply(&viewProj, &view, &proj);
    D3DXMatrixIdentity(&bone0);
    D3DXMatrixTranslation(&toPivot, 0, -1.0f, 0);
    D3DXMATRIX lean;
    D3DXMatrixRotationZ(&rot, 0.5f);
    D3DXMatrixRotationX(&lean, -0.7f);  // the upper half leans towards the light: it shades differently
    D3DXMatrixMultiply(&rot, &rot, &lean);
    D3DXMatrixTranslation(&back, 0, 1.0f, 0);
    // Moves the pivot at height 1 to the origin, turns, and moves back, so the strip bends about
    // (0, 1, 0), the middle of the weight ramp. Another order would swing the upper half away from
    // the lower.
    D3DXMatrixMultiply(&bone1, &toPivot, &rot);
    D3DXMatrixMultiply(&bone1, &bone1, &back);
    const float fogStart = 3.0f, fogEnd = 16.0f;
    // The shader computes fog as w x c0.y + c0.z, here (16 - w) / 13: 1 (no fog) at distance 3,
    // 0.5 at 9.5 and 0 (all fog) at 16.
    const float c0[4] = {1.0f, -1.0f / (fogEnd - fogStart), fogEnd / (fogEnd - fogStart), 765.01f};
    D3DXVECTOR3 light{-0.5f, 0.8f, 0.6f};
    // The shader uses the plain dot product as the cosine, which holds only for a unit vector. The
    // floor's upward normal then gives about 0.716, and a red of 0.85 x 0.716 + 0.25, about 0.86.
    D3DXVec3Normalize(&light, &light);
    const float c5[4] = {light.x, light.y, light.z, 0}, c6[4] = {0.25f, 0.25f, 0.3f, 1}, c7[4] = {0.85f, 0.8f, 0.7f, 0},
                c8[4] = {0, 0, 0, 0};

    // The same red, green and blue as the fog colour below, so the far end of the floor melts into
    // the background.
    dev->clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF8090A0, 1.0f, 0);
    dev->beginScene();
    dev->setRenderState(RS_CULLMODE, CULL_NONE);
    dev->setRenderState(RS_LIGHTING, 0);
    dev->setRenderState(RS_FOGENABLE, 1);
    dev->setRenderState(RS_FOGCOLOR, 0x008090A0);
    dev->setSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
    dev->setSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
    dev->setSamplerState(0, SAMP_MIPFILTER, TEXF_LINEAR);
    dev->setTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    dev->setTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    dev->setTextureStageState(0, TSS_ALPHAARG1, TA_DIFFUSE);
    dev->setFVF(FVF_ENGINE_VERTEX);
    dev->setVertexShader(shader);
    dev->setVertexShaderConstantF(0, c0, 1);
    setMatrixRows(dev, 1, viewProj, 4);
    dev->setVertexShaderConstantF(5, c5, 1);
    dev->setVertexShaderConstantF(6, c6, 1);
    dev->setVertexShaderConstantF(7, c7, 1);
    dev->setVertexShaderConstantF(8, c8, 1);
    setMatrixRows(dev, 10, bone0, 3);
    // Must start at c13, three registers after bone 0, because the shader multiplies the bone
    // index by 3.
    setMatrixRows(dev, 13, bone1, 3);
    // Failed draws are counted rather than returned at once, so the frame is still finished and
    // the objects released before the report.
    int failures = 0;
    dev->setTexture(0, floor);
    failures += failed(dev->drawIndexedPrimitiveUP(PT_TRIANGLELIST, 0, 4, 2, groundIndices, FMT_INDEX16, ground,
                                                   sizeof(Vertex)));
    dev->setTexture(0, checker);
    failures += failed(dev->drawIndexedPrimitiveUP(PT_TRIANGLELIST, 0, uint32_t(strip.size()),
                                                   uint32_t(stripIndices.size() / 3), stripIndices.data(), FMT_INDEX16,
                                                   strip.data(), sizeof(Vertex)));
    // The DXT1 panel, pre-transformed, without fog.
    dev->setVertexShader(nullptr);
    // Without a vertex shader the coordinates are taken as finished screen positions, so the view,
    // bones and light have no effect on the panel.
    dev->setFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
    dev->setRenderState(RS_FOGENABLE, 0);
    // The panel goes over whatever the scene drew there, whatever its depth.
    dev->setRenderState(RS_ZENABLE, ZB_FALSE);
    dev->setTexture(0, blocks);
    // A square of 184 pixels from (440, 16) to (624, 200), which leaves 16 pixels to the top and
    // right edges.
    const float l = 440, t = 16, r = 440 + 184, b = 16 + 184;
    // Direct3D 9 puts pixel centres at whole coordinates, so moving the corners by half a pixel
    // makes the edges fall between pixels.
    ScreenVertex panel[4] = {{l - 0.5f, t - 0.5f, 0, 1, 0xFFFFFFFF, 0, 0}, {r - 0.5f, t - 0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                             {l - 0.5f, b - 0.5f, 0, 1, 0xFFFFFFFF, 0, 1}, {r - 0.5f, b - 0.5f, 0, 1, 0xFFFFFFFF, 1, 1}};
    failures += failed(dev->drawPrimitiveUP(PT_TRIANGLESTRIP, 2, panel, sizeof(ScreenVertex)));
    dev->endScene();
    dev->present();

    std::vector<uint32_t> pixels;
    uint32_t w = 0, h = 0;
    // Copies the frame into pixels while the device still exists; the PNG is written after its
    // release.
    bool read = readBackBuffer(dev, &pixels, &w, &h);
    dev->setTexture(0, nullptr);
    checker->release();
    floor->release();
    blocks->release();
    shader->release();
    dev->release();
    if (failures) return fail(std::to_string(failures) + " draw calls failed");
    if (!read || w != kWidth || h != kHeight) return fail("the frame could not be read back");
    if (!writePng(argv[1], pixels)) return fail(std::string("cannot write ") + argv[1]);
    return 0;
}
