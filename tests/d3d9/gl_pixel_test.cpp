// Pixels of the OpenGL device on Mesa through EGL: Direct3D's conventions as the engine relies
// on them. Pre-transformed vertices keep these tests independent of the shader translator.
#include "os/d3d9/d3d9.h"
#include "os/d3d9/gl_device.h"

#include "present_params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace os::d3d9;

namespace {

// Draws small rectangles and triangles with a real OpenGL device and compares the pixels read back
// with the values Direct3D 9 would give. The fixture makes a 64 x 48 device for each test, sets
// neutral states, clears to black and opens a scene. Tests then set states, draw through rect or
// directly from vertices, and look at single pixels through at or at a whole frame through frame.
// Table-driven tests place their cases side by side, so that one case does not cover another.
// TearDown closes the scene and checks that the device is gone.
constexpr uint32_t kFvf = FVF_XYZRHW | FVF_DIFFUSE | FVF_SPECULAR | FVF_TEX1;
struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};
// Vertices go to the device as raw memory with this size as the stride, so the members must follow
// the order of kFvf without padding: 16 bytes of position, 8 of colours, 8 of texture coordinates.
static_assert(sizeof(Vertex) == 32);

struct GlPixels : ::testing::Test {
    std::unique_ptr<Direct3D9> d3d;
    Device* dev = nullptr;
    PresentParameters pp;

    void SetUp() override {
        d3d = createGlBackend();
        // A skip here leaves dev null, and GoogleTest still runs TearDown, which is why that
        // checks the pointer.
        if (!d3d) GTEST_SKIP() << "no OpenGL 3.3";
        pp = windowedParams(64, 48);
        ASSERT_EQ(d3d->createDevice(0, nullptr, CREATE_MIXED_VERTEXPROCESSING, &pp, &dev), D3D_OK);
        dev->setFVF(kFvf);
        // Winding, depth and lighting are taken out of play; a test that is about one of them
        // turns it on itself.
        dev->setRenderState(RS_CULLMODE, CULL_NONE);
        dev->setRenderState(RS_ZENABLE, ZB_FALSE);
        dev->setRenderState(RS_LIGHTING, 0);
        dev->clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        ASSERT_EQ(dev->beginScene(), D3D_OK);
    }
    void TearDown() override {
        // The switch is global and not part of the device, so it is put back here, where it also
        // happens after a test body that stopped early.
        forceSoftwareDxt(false);
        if (dev) {
            dev->endScene();
            // A count other than 0 means that something still holds the device, and fails the test
            // that left it so.
            EXPECT_EQ(dev->release(), 0u);
        }
    }
    // A screen rectangle as two triangles; corners in pixel coordinates.
    HResult rect(float l, float t, float r, float b, uint32_t diffuse, uint32_t specular = 0xFF000000,
                 float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1, float z = 0.5f) {
        // Both triangles run clockwise on the screen and share the diagonal from top right to
        // bottom left. The alpha of the specular colour is the fog factor for these vertices; the
        // default 0xFF means no fog.
        Vertex q[6] = {{l, t, z, 1, diffuse, specular, u0, v0}, {r, t, z, 1, diffuse, specular, u1, v0},
                       {l, b, z, 1, diffuse, specular, u0, v1}, {r, t, z, 1, diffuse, specular, u1, v0},
                       {r, b, z, 1, diffuse, specular, u1, v1}, {l, b, z, 1, diffuse, specular, u0, v1}};
        return dev->drawPrimitiveUP(PT_TRIANGLELIST, 2, q, sizeof(Vertex));
    }
    HResult rectAtDepth(float l, float t, float r, float b, float z, uint32_t diffuse) {
        return rect(l, t, r, b, diffuse, 0xFF000000, 0, 0, 1, 1, z);
    }
    std::vector<uint32_t> frame() {
        std::vector<uint32_t> px;
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(readBackBuffer(dev, &px, &w, &h));
        // The callers index rows with this width, so a back buffer of another size would make them
        // read the wrong pixels.
        EXPECT_EQ(w, pp.backBufferWidth);
        return px;
    }
    // Drops the alpha and reads the whole back buffer on each call; tests with many probes take
    // one frame() and index that instead.
    uint32_t at(int x, int y) { return frame()[size_t(y) * pp.backBufferWidth + x] & 0xFFFFFF; }
    // The bytes are copied in one run without regard to the pitch, so the data must already have
    // the row layout of the locked level. The caller gets a reference and has to release it.
    Texture* solid(Format f, uint32_t w, uint32_t h, const void* data, size_t bytes) {
        Texture* t = nullptr;
        EXPECT_EQ(dev->createTexture(w, h, 1, 0, f, POOL_MANAGED, &t), D3D_OK);
        LockedRect lr;
        EXPECT_EQ(t->lockRect(0, &lr, nullptr, 0), D3D_OK);
        std::memcpy(lr.bits, data, bytes);
        t->unlockRect(0);
        return t;
    }
};

TEST_F(GlPixels, ClearKeepsColourByteOrderAndViewport) {
    // Covers x from 8 to 23 and y from 4 to 11. The probes take the first and last pixel inside
    // and the neighbours just outside; three different colour bytes would show a swapped order.
    Viewport vp{8, 4, 16, 8, 0.0f, 1.0f};
    ASSERT_EQ(dev->setViewport(vp), D3D_OK);
    dev->clear(0, nullptr, CLEAR_TARGET, 0xFF336699, 1.0f, 0);
    EXPECT_EQ(at(8, 4), 0x336699u);
    EXPECT_EQ(at(23, 11), 0x336699u);
    EXPECT_EQ(at(7, 4), 0u);
    EXPECT_EQ(at(8, 12), 0u);
}

TEST_F(GlPixels, PixelCentresLieOnWholeCoordinates) {
    // A rectangle from 0 to 2 covers the centres 0 and 1; one moved by half a pixel covers 1 and 2.
    ASSERT_EQ(rect(0, 0, 2, 2, 0xFFFF0000), D3D_OK);
    ASSERT_EQ(rect(10.5f, 10.5f, 12.5f, 12.5f, 0xFF00FF00), D3D_OK);
    std::vector<uint32_t> f = frame();
    auto px = [&](int x, int y) { return f[size_t(y) * 64 + x] & 0xFFFFFF; };
    EXPECT_EQ(px(0, 0), 0xFF0000u);
    EXPECT_EQ(px(1, 1), 0xFF0000u);
    EXPECT_EQ(px(2, 1), 0u);
    EXPECT_EQ(px(1, 2), 0u);
    EXPECT_EQ(px(10, 10), 0u);
    EXPECT_EQ(px(11, 11), 0x00FF00u);
    EXPECT_EQ(px(12, 12), 0x00FF00u);
    EXPECT_EQ(px(13, 12), 0u);
}

TEST_F(GlPixels, TexelsMapToPixelsWithTheHalfPixelShift) {
    // 4 x 4 texels drawn at -0.5..3.5 with point sampling land one texel per pixel.
    uint32_t texels[16];
    // Red rises while blue falls, so each texel is unique: number 5 is 0xFF5000AF. A flipped,
    // swapped or shifted image would therefore show.
    for (uint32_t i = 0; i < 16; ++i) texels[i] = 0xFF000000u | (i * 16) << 16 | (255 - i * 16);
    Texture* t = solid(FMT_A8R8G8B8, 4, 4, texels, sizeof texels);
    dev->setTexture(0, t);
    // Pixel 0 lies 0.5 from the left edge of a 4 wide rectangle, so u is 0.5 / 4 = 0.125, exactly
    // the centre of texel 0. White diffuse leaves the texel unchanged.
    ASSERT_EQ(rect(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF), D3D_OK);
    std::vector<uint32_t> f = frame();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(f[size_t(y) * 64 + x], texels[y * 4 + x] | 0xFF000000u) << x << "," << y;
    dev->setTexture(0, nullptr);
    t->release();
}

TEST_F(GlPixels, NullTextureReadsWhiteAndStageOperations) {
    struct Case {
        uint32_t op, arg1, arg2;
        uint32_t diffuse;
        bool texture;
        // Channels are multiplied as fractions of 255: 0x80 times 0x80 is 128 * 128 / 255, about
        // 64 or 0x40. The complement of 0x80 is 255 - 128 = 0x7F.
        uint32_t want;
    } cases[] = {
        {TOP_MODULATE, TA_TEXTURE, TA_CURRENT, 0xFF204060, false, 0x204060},  // white x diffuse
        {TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE, 0xFFFF8000, true, 0x804000},   // 0x808080 x diffuse
        {TOP_ADD, TA_TEXTURE, TA_DIFFUSE, 0xFFC0C0C0, true, 0xFFFFFF},        // saturates
        {TOP_SELECTARG1, TA_TEXTURE, TA_DIFFUSE, 0xFF0000FF, true, 0x808080},
        {TOP_SELECTARG2, TA_TEXTURE, TA_DIFFUSE, 0xFF0000FF, true, 0x0000FF},
        {TOP_SELECTARG1, TA_TEXTURE | TA_COMPLEMENT, TA_DIFFUSE, 0, true, 0x7F7F7F},
    };
    const uint32_t grey = 0xFF808080;
    Texture* t = solid(FMT_X8R8G8B8, 1, 1, &grey, 4);
    // Each case gets its own square of 4 pixels, with one free column before the next; the probe
    // at x + 1 lies inside.
    int x = 0;
    for (const Case& c : cases) {
        dev->setTexture(0, c.texture ? t : nullptr);
        dev->setTextureStageState(0, TSS_COLOROP, c.op);
        dev->setTextureStageState(0, TSS_COLORARG1, c.arg1);
        dev->setTextureStageState(0, TSS_COLORARG2, c.arg2);
        ASSERT_EQ(rect(float(x), 0, float(x + 4), 4, c.diffuse), D3D_OK);
        uint32_t got = at(x + 1, 1);
        // Compares the three colour bytes one at a time and allows one step for rounding.
        for (int k = 0; k < 24; k += 8)
            EXPECT_NEAR(int((got >> k) & 0xFF), int((c.want >> k) & 0xFF), 1) << "case at x=" << x;
        x += 5;
    }
    dev->setTexture(0, nullptr);
    t->release();
}

// Texel 0xC0 alpha and 0x4080C0 colour against the diffuse 0x204060.
TEST_F(GlPixels, ModulateAddFamilyAndDotProduct) {
    struct Case {
        uint32_t op;
        // For the first row, red is 0x40 + 0xC0 / 255 * 0x20, about 64 + 24 = 0x58, and blue
        // passes 255 and is clamped. For the dot product the three terms sum to about 0.0615,
        // times 4 is 0.246, which is 0x3F in each channel.
        uint32_t want;
    } cases[] = {
        {TOP_MODULATEALPHA_ADDCOLOR, 0x58B0FF},    // texture + its alpha x diffuse
        {TOP_MODULATECOLOR_ADDALPHA, 0xC8E0FF},    // texture x diffuse + its alpha
        {TOP_MODULATEINVALPHA_ADDCOLOR, 0x4890D8}, // texture + (1 - its alpha) x diffuse
        {TOP_MODULATEINVCOLOR_ADDALPHA, 0xD8E0D8}, // (1 - texture) x diffuse + its alpha
        {TOP_BLENDTEXTUREALPHAPM, 0x4890D8},       // texture + diffuse x (1 - texture alpha)
        {TOP_DOTPRODUCT3, 0x3F3F3F},               // 4 x dot(texture - 0.5, diffuse - 0.5)
    };
    const uint32_t texel = 0xC04080C0;
    Texture* t = solid(FMT_A8R8G8B8, 1, 1, &texel, 4);
    dev->setTexture(0, t);
    dev->setTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    dev->setTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    int x = 0;
    for (const Case& c : cases) {
        dev->setTextureStageState(0, TSS_COLOROP, c.op);
        ASSERT_EQ(rect(float(x), 0, float(x + 4), 4, 0xFF204060), D3D_OK) << "operation " << c.op;
        uint32_t got = at(x + 1, 1);
        for (int k = 0; k < 24; k += 8)
            EXPECT_NEAR(int((got >> k) & 0xFF), int((c.want >> k) & 0xFF), 2) << "operation " << c.op;
        x += 5;
    }
    // The dot product fills the alpha too: the next stage shows it.
    dev->setTextureStageState(1, TSS_COLOROP, TOP_SELECTARG1);
    // Stage 0 still has the operation of the last row, so the dot product must stay last in the
    // table. Replicating the alpha makes it visible as grey; the texel's own alpha would show 0xC0
    // instead of 0x3F.
    dev->setTextureStageState(1, TSS_COLORARG1, TA_CURRENT | TA_ALPHAREPLICATE);
    ASSERT_EQ(rect(float(x), 0, float(x + 4), 4, 0xFF204060), D3D_OK);
    EXPECT_NEAR(int(at(x + 1, 1) & 0xFF), 0x3F, 2);
    dev->setTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
    dev->setTexture(0, nullptr);
    t->release();
}

// Operations that are not built are refused at the draw, with one line for each state.
TEST_F(GlPixels, StageOperationsThatAreNotBuiltAreRefused) {
    struct Case {
        const char* what;
        uint32_t colorOp, alphaOp;
    } cases[] = {
        {"premodulate", TOP_PREMODULATE, TOP_MODULATE},
        {"bump mapping", TOP_BUMPENVMAP, TOP_MODULATE},
        {"bump mapping with luminance", TOP_BUMPENVMAPLUMINANCE, TOP_MODULATE},
        {"an unknown colour operation", 27, TOP_MODULATE},
        {"a colour-only operation as alpha operation", TOP_MODULATE, TOP_MODULATEALPHA_ADDCOLOR},
        {"an unknown alpha operation", TOP_MODULATE, 0},
    };
    for (const Case& c : cases) {
        dev->setTextureStageState(0, TSS_COLOROP, c.colorOp);
        dev->setTextureStageState(0, TSS_ALPHAOP, c.alphaOp);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(rect(0, 0, 4, 4, 0xFFFFFFFF), ERR_INVALIDCALL) << c.what;
        // The same states again: the draw must fail once more, but without a second line in the
        // log.
        EXPECT_EQ(rect(0, 0, 4, 4, 0xFFFFFFFF), ERR_INVALIDCALL) << c.what;
        std::string log = ::testing::internal::GetCapturedStderr();
        // The target still has its clear colour, so a refused draw leaves no pixels behind.
        EXPECT_EQ(at(1, 1), 0u) << c.what;
        size_t first = log.find("d3d9: draw refused: texture stage 0");
        EXPECT_NE(first, std::string::npos) << c.what << ": " << log;
        EXPECT_EQ(log.find("d3d9: draw refused", first + 1), std::string::npos) << c.what << ": " << log;
    }
    dev->setTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    dev->setTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    // A refusal does not stick: with supported operations the same device draws again.
    EXPECT_EQ(rect(0, 0, 4, 4, 0xFFFFFFFF), D3D_OK);
    EXPECT_EQ(at(1, 1), 0xFFFFFFu);
}

TEST_F(GlPixels, BlendModes) {
    // The grey 0x40 is the destination of each case, which is why the squares must not overlap: a
    // second blend would start from the first one's result.
    dev->clear(0, nullptr, CLEAR_TARGET, 0xFF404040, 1.0f, 0);
    // By default the alpha comes from the texture, and no texture reads as white, so the 0x80 in
    // the diffuse colours would never reach the blend.
    dev->setTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    dev->setTextureStageState(0, TSS_ALPHAARG1, TA_DIFFUSE);
    dev->setRenderState(RS_ALPHABLENDENABLE, 1);
    struct Case {
        uint32_t src, dst;
        uint32_t diffuse;
        // In the first row red is 255 * 0.502 + 64 * 0.498, about 160 or 0xA0, and the other
        // channels keep 64 * 0.498, about 0x20.
        uint32_t want;
    } cases[] = {
        {BLEND_SRCALPHA, BLEND_INVSRCALPHA, 0x80FF0000, 0xA02020},  // half of red over 0x40
        {BLEND_SRCALPHA, BLEND_ONE, 0x80FF0000, 0xC04040},          // additive
        {BLEND_ONE, BLEND_ONE, 0xFFFFFF00, 0xFFFF40},               // saturates
        {BLEND_ONE, BLEND_INVSRCALPHA, 0x80800000, 0xA02020},       // premultiplied
    };
    int x = 0;
    for (const Case& c : cases) {
        dev->setRenderState(RS_SRCBLEND, c.src);
        dev->setRenderState(RS_DESTBLEND, c.dst);
        ASSERT_EQ(rect(float(x), 0, float(x + 4), 4, c.diffuse), D3D_OK);
        uint32_t got = at(x + 1, 1);
        for (int k = 0; k < 24; k += 8)
            EXPECT_NEAR(int((got >> k) & 0xFF), int((c.want >> k) & 0xFF), 2) << "case at x=" << x;
        x += 5;
    }
}

TEST_F(GlPixels, AlphaTestComparesEightBitAlpha) {
    dev->setTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    dev->setTextureStageState(0, TSS_ALPHAARG1, TA_DIFFUSE);
    dev->setRenderState(RS_ALPHATESTENABLE, 1);
    // The comparison is strict, so an alpha equal to the reference is rejected. The pairs 0x80 /
    // 0x81 and 0 / 1 differ by a single step, which would show an error in how the reference is
    // scaled or rounded.
    dev->setRenderState(RS_ALPHAFUNC, CMP_GREATER);
    dev->setRenderState(RS_ALPHAREF, 0x80);
    ASSERT_EQ(rect(0, 0, 4, 4, 0x80FFFFFF), D3D_OK);
    ASSERT_EQ(rect(5, 0, 9, 4, 0x81FFFFFF), D3D_OK);
    dev->setRenderState(RS_ALPHAREF, 0);
    ASSERT_EQ(rect(10, 0, 14, 4, 0x00FFFFFF), D3D_OK);
    ASSERT_EQ(rect(15, 0, 19, 4, 0x01FFFFFF), D3D_OK);
    EXPECT_EQ(at(1, 1), 0u);
    EXPECT_EQ(at(6, 1), 0xFFFFFFu);
    EXPECT_EQ(at(11, 1), 0u);
    EXPECT_EQ(at(16, 1), 0xFFFFFFu);
}

TEST_F(GlPixels, VertexFogMixesTheFogColour) {
    dev->setRenderState(RS_FOGENABLE, 1);
    dev->setRenderState(RS_FOGCOLOR, 0x0000FF00);
    ASSERT_EQ(rect(0, 0, 4, 4, 0xFFFF0000, 0xFF000000), D3D_OK);  // factor 1: no fog
    ASSERT_EQ(rect(5, 0, 9, 4, 0xFFFF0000, 0x00000000), D3D_OK);  // factor 0: all fog
    ASSERT_EQ(rect(10, 0, 14, 4, 0xFFFF0000, 0x80000000), D3D_OK);
    EXPECT_EQ(at(1, 1), 0xFF0000u);
    EXPECT_EQ(at(6, 1), 0x00FF00u);
    // Factor 0x80 is 128 / 255: red keeps 128, and the green of the fog fills the other 127, or
    // 0x7F.
    uint32_t half = at(11, 1);
    EXPECT_NEAR(int(half >> 16), 0x80, 2);
    EXPECT_NEAR(int((half >> 8) & 0xFF), 0x7F, 2);
}

TEST_F(GlPixels, CullingFollowsScreenWinding) {
    // Clockwise on the screen (y down): (0,0) -> (8,0) -> (0,8).
    Vertex cw[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0}, {8, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},
                    {0, 8, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0}};
    // Swapping the last two corners reverses the winding; the shift by 20 pixels keeps the two
    // triangles apart, so each has its own probe.
    Vertex ccw[3] = {cw[0], cw[2], cw[1]};
    for (Vertex& v : ccw) v.x += 20;
    dev->setRenderState(RS_CULLMODE, CULL_CW);
    dev->drawPrimitiveUP(PT_TRIANGLELIST, 1, cw, sizeof(Vertex));
    dev->drawPrimitiveUP(PT_TRIANGLELIST, 1, ccw, sizeof(Vertex));
    EXPECT_EQ(at(1, 1), 0u);
    EXPECT_EQ(at(21, 1), 0xFFFFFFu);
    dev->setRenderState(RS_CULLMODE, CULL_CCW);
    // Without this clear the triangle drawn in the first half would still be at (21, 1) and the
    // second half would fail.
    dev->clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
    dev->drawPrimitiveUP(PT_TRIANGLELIST, 1, cw, sizeof(Vertex));
    dev->drawPrimitiveUP(PT_TRIANGLELIST, 1, ccw, sizeof(Vertex));
    EXPECT_EQ(at(1, 1), 0xFFFFFFu);
    EXPECT_EQ(at(21, 1), 0u);
}

TEST_F(GlPixels, SixteenBitFormatsInDirect3DLayout) {
    struct Case {
        Format f;
        uint16_t texel;
        // Each field is either full or zero, so widening to eight bits gives exactly 0xFF or 0 and
        // no tolerance is needed. For instance 0xF0F0 has alpha and green at 0xF, red and blue at
        // 0.
        uint32_t want;
    } cases[] = {
        {FMT_R5G6B5, 0xF800, 0xFF0000},
        {FMT_R5G6B5, 0x07E0, 0x00FF00},
        {FMT_A1R5G5B5, 0x801F, 0x0000FF},
        {FMT_X1R5G5B5, 0x7C00, 0xFF0000},
        {FMT_A4R4G4B4, 0xF0F0, 0x00FF00},
        {FMT_X4R4G4B4, 0x000F, 0x0000FF},
    };
    int x = 0;
    for (const Case& c : cases) {
        Texture* t = solid(c.f, 1, 1, &c.texel, 2);
        dev->setTexture(0, t);
        ASSERT_EQ(rect(float(x), 0, float(x + 4), 4, 0xFFFFFFFF), D3D_OK);
        EXPECT_EQ(at(x + 1, 1), c.want) << "format " << c.f;
        dev->setTexture(0, nullptr);
        t->release();
        x += 5;
    }
}

// One 8x8 DXT1 texture: left blocks red (colour 0), right blocks blue (index 1); a DXT3
// texture of one block with alpha rows 0, 5, 10, 15.
void dxtCase(GlPixels& f) {
    uint8_t dxt1[4 * 8] = {};
    for (int b = 0; b < 4; ++b) {
        uint8_t* p = dxt1 + 8 * b;
        // Colours are little-endian 5:6:5, so the bytes 0x00, 0xF8 form 0xF800, full red. As it is
        // larger than colour 1, the block is in four-colour mode.
        p[0] = 0x00, p[1] = 0xF8;  // colour 0 red
        p[2] = 0x1F, p[3] = 0x00;  // colour 1 blue
        // Blocks run row by row, two per row here, so odd numbers are the right column. An index
        // byte holds four texels of two bits: 0x55 is 01 01 01 01, index 1 throughout.
        uint8_t idx = (b % 2) ? 0x55 : 0x00;
        p[4] = p[5] = p[6] = p[7] = idx;
    }
    Texture* t = f.solid(FMT_DXT1, 8, 8, dxt1, sizeof dxt1);
    f.dev->setTexture(0, t);
    ASSERT_EQ(f.rect(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFFFFFF), D3D_OK);
    EXPECT_EQ(f.at(1, 1), 0xFF0000u);
    EXPECT_EQ(f.at(6, 6), 0x0000FFu);
    // The first eight bytes are alpha with four bits per texel, two bytes per row, and 0x5 widens
    // to 0x55. Both colours are the same green, which must not appear, since the stage shows only
    // the alpha.
    uint8_t dxt3[16] = {0x00, 0x00, 0x55, 0x55, 0xAA, 0xAA, 0xFF, 0xFF, 0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0};
    Texture* a = f.solid(FMT_DXT3, 4, 4, dxt3, sizeof dxt3);
    f.dev->setTexture(0, a);
    f.dev->setTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    f.dev->setTextureStageState(0, TSS_COLORARG1, TA_TEXTURE | TA_ALPHAREPLICATE);
    ASSERT_EQ(f.rect(19.5f, -0.5f, 23.5f, 3.5f, 0xFFFFFFFF), D3D_OK);
    EXPECT_EQ(f.at(20, 0), 0x000000u);
    EXPECT_EQ(f.at(20, 1), 0x555555u);
    EXPECT_EQ(f.at(20, 3), 0xFFFFFFu);
    f.dev->setTexture(0, nullptr);
    a->release();
    t->release();
}

TEST_F(GlPixels, DxtUploadThroughTheDriver) { dxtCase(*this); }

TEST_F(GlPixels, DxtUploadDecodedInSoftware) {
    // Set after SetUp has made the device but before dxtCase creates its textures, so that their
    // uploads take the software path.
    forceSoftwareDxt(true);
    dxtCase(*this);
}

TEST_F(GlPixels, LockedRectangleUpdatesOnlyItsTexels) {
    uint32_t black[16] = {};
    for (uint32_t& v : black) v = 0xFF000000;
    Texture* t = solid(FMT_A8R8G8B8, 4, 4, black, sizeof black);
    // Left, top, right, bottom, with right and bottom exclusive: only the texels (1, 2) and (2,
    // 2).
    Rect r{1, 2, 3, 3};
    LockedRect lr;
    ASSERT_EQ(t->lockRect(0, &lr, &r, 0), D3D_OK);
    // The returned pointer starts at the rectangle's first texel, not at that of the texture, so
    // index 0 is texel (1, 2).
    static_cast<uint32_t*>(lr.bits)[0] = 0xFFFFFFFF;
    static_cast<uint32_t*>(lr.bits)[1] = 0xFFFFFFFF;
    t->unlockRect(0);
    dev->setTexture(0, t);
    ASSERT_EQ(rect(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF), D3D_OK);
    EXPECT_EQ(at(0, 2), 0u);
    EXPECT_EQ(at(1, 2), 0xFFFFFFu);
    EXPECT_EQ(at(2, 2), 0xFFFFFFu);
    EXPECT_EQ(at(3, 2), 0u);
    EXPECT_EQ(at(1, 1), 0u);
    dev->setTexture(0, nullptr);
    t->release();
}

TEST_F(GlPixels, ResetResizesTheBackBuffer) {
    dev->endScene();
    pp.backBufferWidth = 32;
    pp.backBufferHeight = 16;
    ASSERT_EQ(dev->reset(&pp), D3D_OK);
    dev->clear(0, nullptr, CLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    std::vector<uint32_t> px;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(readBackBuffer(dev, &px, &w, &h));
    EXPECT_EQ(w, 32u);
    EXPECT_EQ(h, 16u);
    EXPECT_EQ(px[31 + 15 * 32] & 0xFFFFFF, 0x0000FFu);
    // Reset also returns the states to their defaults: SetUp had chosen CULL_NONE, and now the
    // default is read back.
    uint32_t cull = 0;
    dev->getRenderState(RS_CULLMODE, &cull);
    EXPECT_EQ(cull, uint32_t(CULL_CCW));
    // Opens a scene again to pair with the endScene in TearDown.
    dev->beginScene();
}

TEST_F(GlPixels, BufferDrawsWithBaseVertexAndRangeChecks) {
    // Vertices 0 to 2 make a red triangle at the left edge, 3 to 5 a green one from x = 10, so the
    // colour and place tell which vertices a draw has used.
    Vertex q[6] = {{0, 0, 0.5f, 1, 0xFFFF0000, 0, 0, 0}, {4, 0, 0.5f, 1, 0xFFFF0000, 0, 0, 0},
                   {0, 4, 0.5f, 1, 0xFFFF0000, 0, 0, 0}, {10, 0, 0.5f, 1, 0xFF00FF00, 0, 0, 0},
                   {14, 0, 0.5f, 1, 0xFF00FF00, 0, 0, 0}, {10, 4, 0.5f, 1, 0xFF00FF00, 0, 0, 0}};
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(dev->createVertexBuffer(sizeof q, USAGE_WRITEONLY, kFvf, POOL_MANAGED, &vb), D3D_OK);
    ASSERT_EQ(dev->createIndexBuffer(6, USAGE_WRITEONLY, FMT_INDEX16, POOL_MANAGED, &ib), D3D_OK);
    void* p = nullptr;
    vb->lock(0, 0, &p, 0);
    std::memcpy(p, q, sizeof q);
    vb->unlock();
    const uint16_t idx[3] = {0, 1, 2};
    ib->lock(0, 0, &p, 0);
    std::memcpy(p, idx, sizeof idx);
    ib->unlock();
    dev->setStreamSource(0, vb, 0, sizeof(Vertex));
    dev->setIndices(ib);
    // Base vertex 3 turns the indices 0, 1, 2 into vertices 3, 4, 5, so only the green triangle
    // appears. With base 4 the last index would reach vertex 6, one past the end.
    EXPECT_EQ(dev->drawIndexedPrimitive(PT_TRIANGLELIST, 3, 0, 3, 0, 1), D3D_OK);
    EXPECT_EQ(dev->drawIndexedPrimitive(PT_TRIANGLELIST, 4, 0, 3, 0, 1), ERR_INVALIDCALL);  // past the buffer
    EXPECT_EQ(at(1, 1), 0u);
    EXPECT_EQ(at(11, 1), 0x00FF00u);
    EXPECT_EQ(dev->drawPrimitive(PT_TRIANGLELIST, 0, 1), D3D_OK);
    EXPECT_EQ(at(1, 1), 0xFF0000u);
    // Starting at vertex 4, a triangle needs 4, 5 and 6, but the buffer ends at 5.
    EXPECT_EQ(dev->drawPrimitive(PT_TRIANGLELIST, 4, 1), ERR_INVALIDCALL);
    const uint16_t bad[3] = {0, 1, 9};
    // Index 9 lies outside the six vertices announced, so the indices themselves are checked and
    // not only their number.
    EXPECT_EQ(dev->drawIndexedPrimitiveUP(PT_TRIANGLELIST, 0, 6, 1, bad, FMT_INDEX16, q, sizeof(Vertex)),
              ERR_INVALIDCALL);
    dev->setStreamSource(0, nullptr, 0, 0);
    dev->setIndices(nullptr);
    vb->release();
    ib->release();
}

// Without a depth surface Direct3D neither tests nor writes depth, whatever the render states say.
TEST_F(GlPixels, NoDepthTestOrWriteWithoutADepthSurface) {
    dev->setRenderState(RS_ZENABLE, ZB_TRUE);
    dev->setRenderState(RS_ZWRITEENABLE, 1);
    dev->setRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    ASSERT_EQ(rectAtDepth(0, 0, 4, 4, 0.2f, 0xFFFF0000), D3D_OK);
    ASSERT_EQ(rectAtDepth(0, 0, 4, 4, 0.8f, 0xFF00FF00), D3D_OK);  // behind: tested away
    EXPECT_EQ(at(1, 1), 0xFF0000u);
    Surface* depth = nullptr;
    // Getting the surface adds a reference, which keeps it for binding again later and is given
    // back at the end.
    ASSERT_EQ(dev->getDepthStencilSurface(&depth), D3D_OK);
    ASSERT_EQ(dev->setDepthStencilSurface(nullptr), D3D_OK);
    ASSERT_EQ(rectAtDepth(0, 0, 4, 4, 0.8f, 0xFF00FF00), D3D_OK);  // no test: drawn over
    EXPECT_EQ(at(1, 1), 0x00FF00u);
    ASSERT_EQ(rectAtDepth(8, 0, 12, 4, 0.1f, 0xFF0000FF), D3D_OK);  // no write: leaves 1.0 there
    ASSERT_EQ(dev->setDepthStencilSurface(depth), D3D_OK);
    // Passes only if the blue draw left the cleared 1.0 in place; a stored 0.1 would reject a
    // depth of 0.9.
    ASSERT_EQ(rectAtDepth(8, 0, 12, 4, 0.9f, 0xFFFFFFFF), D3D_OK);
    EXPECT_EQ(at(9, 1), 0xFFFFFFu);
    // The depth of 0.2 from the first red draw is still stored, because the green draw over it
    // wrote colour only.
    ASSERT_EQ(rectAtDepth(0, 0, 4, 4, 0.5f, 0xFF808080), D3D_OK);  // tested again: behind 0.2
    EXPECT_EQ(at(1, 1), 0x00FF00u);
    depth->release();
}

} // namespace
