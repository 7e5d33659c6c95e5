// The sprite layer through the recording device: levels and their order, batches, corners and
// texture coordinates, colours, the pass's states, text images in both texel formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "base/LMessage.h"
#include "game/SpriteFont.h"
#include "graphics3d/L3DMessages.h"
#include "graphics3d/L3DRenderer.h"
#include "graphics3d/L3DTexture.h"
#include "os/text/cp932.h"
#include "tests/game/sprite_env.h"
#include "tests/support/image_writers.h"

namespace {

using gametest::SpriteTest;
using Draw = os::d3d9::RecordingDevice::DrawRecord;
using namespace os::d3d9;

L3D_RENDERER_VERTEX vertexOf(const Draw& d, size_t i) { return d.vertex<L3D_RENDERER_VERTEX>(i); }

// A rect at x with a width of 1: its left edge tells rects apart in the drawn vertices.
tz::SpriteRect* rectAt(tz::SpriteRenderer* r, tz::SpriteImage* image, int32_t level, int32_t x) {
    tz::SpriteRect* rect = r->newRect(image, level);
    rect->drawX = x;
    rect->drawWidth = rect->drawHeight = 1;
    return rect;
}

// The left edges of the quads of every draw, in drawing order.
std::vector<float> quadLefts(const std::vector<Draw>& draws) {
    std::vector<float> out;
    for (const Draw& d : draws)
        for (size_t q = 0; q * 4 < d.vertices.size() / sizeof(L3D_RENDERER_VERTEX); ++q)
            out.push_back(vertexOf(d, q * 4).pos[0]);
    return out;
}

class Watcher : public tz::SpriteWatcher {
public:
    void spriteGone(const void* object) override { gone.push_back(object); }
    std::vector<const void*> gone;
};

TEST_F(SpriteTest, LevelsDrawInOrderAndKeepTheirChain) {
    createSystem(false, 0, 0);  // no video size: no half-pixel shift
    tz::SpriteManager m(system.get(), pack);
    tz::SpriteImage* image = m.createDynamicImage(8, 8);
    tz::SpriteRenderer* r = m.createRenderer(640, 480, 4);
    EXPECT_EQ(r->halfPixelX, 0.0f);
    tz::SpriteRect* a = rectAt(r, image, 2, 1);
    tz::SpriteRect* b = rectAt(r, image, 0, 2);
    tz::SpriteRect* c = rectAt(r, image, 2, 3);
    EXPECT_EQ(quadLefts(drawPass(m)), (std::vector<float>{2, 1, 3}));
    EXPECT_EQ(r->firstLevel, 0);
    EXPECT_EQ(r->levels[0].next, 2);
    EXPECT_EQ(r->levels[2].prev, 0);

    a->setLevel(2);  // the same level again: to the top of it
    EXPECT_EQ(quadLefts(drawPass(m)), (std::vector<float>{2, 3, 1}));
    b->setLevel(-5);  // below 0 is 0
    EXPECT_EQ(b->level, 0);
    b->setLevel(99);  // past the last is the last
    EXPECT_EQ(b->level, 3);
    EXPECT_EQ(r->firstLevel, 2) << "emptying the lowest level makes the next the first";
    EXPECT_EQ(r->levels[2].next, 3);
    EXPECT_EQ(quadLefts(drawPass(m)), (std::vector<float>{3, 1, 2}));
    a->free();
    c->free();
    b->free();
    EXPECT_EQ(r->firstLevel, -1);
    for (uint32_t i = 0; i < r->levelCount; ++i) EXPECT_EQ(r->levels[i].prev + r->levels[i].next, -2);
    EXPECT_TRUE(drawPass(m).empty());

    // A renderer of no levels still has level 0, which every rect joins first.
    for (int32_t levels : {0, -3}) {
        tz::SpriteRenderer* none = m.createRenderer(100, 100, levels);
        EXPECT_EQ(none->levelCount, 1u);
        EXPECT_EQ(rectAt(none, image, 5, 0)->level, 0);
    }
}

TEST_F(SpriteTest, DisabledRectsWaitAndRenderersDrawInCreationOrder) {
    createSystem(false, 0, 0);
    tz::SpriteManager m(system.get(), pack);
    tz::SpriteImage* image = m.createDynamicImage(8, 8);
    tz::SpriteRenderer* first = m.createRenderer(640, 480, 1);
    tz::SpriteRenderer* second = m.createRenderer(320, 240, 1);
    rectAt(second, image, 0, 20);
    tz::SpriteRect* hidden = rectAt(first, image, 0, 10);
    rectAt(first, image, 0, 11);
    // One draw a renderer, the first made first, though its rects came later.
    std::vector<Draw> draws = drawPass(m);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(quadLefts(draws), (std::vector<float>{10, 11, 20}));

    // Hidden, it is not drawn, and what changes meanwhile waits for its next draw.
    hidden->flags &= ~tz::kSpriteEnabled;
    hidden->drawX = 30;
    hidden->flags |= tz::kSpriteRecomputeCorners;
    EXPECT_EQ(quadLefts(drawPass(m)), (std::vector<float>{11, 20}));
    EXPECT_NE(hidden->flags & tz::kSpriteRecomputeCorners, 0u);
    hidden->flags |= tz::kSpriteEnabled;
    EXPECT_EQ(quadLefts(drawPass(m)), (std::vector<float>{30, 11, 20}));
    EXPECT_EQ(hidden->flags & tz::kSpriteRecomputeCorners, 0u);
}

TEST_F(SpriteTest, BatchesOfThirtyOneQuadsWithThePassStates) {
    createSystem();
    tz::SpriteManager m(system.get(), pack);
    tz::SpriteImage* image = m.createDynamicImage(16, 16);
    tz::SpriteRenderer* r = m.createRenderer(640, 480, 1);
    for (int i = 0; i < 40; ++i) rectAt(r, image, 0, i);
    // Something 3D bound a stream and an index buffer before the pass.
    L3DDevice& d = system->device;
    d.lastStreamSource = reinterpret_cast<VertexBuffer*>(0x10);
    d.lastIndices = reinterpret_cast<IndexBuffer*>(0x20);
    std::vector<Draw> draws = drawPass(m);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].primitiveCount, 62u);
    EXPECT_EQ(draws[1].primitiveCount, 18u);
    EXPECT_EQ(d.lastStreamSource, nullptr);
    EXPECT_EQ(d.lastIndices, nullptr);
    for (const Draw& dr : draws) {
        EXPECT_TRUE(dr.fromUserMemory && dr.indexed);
        EXPECT_EQ(dr.stride, sizeof(L3D_RENDERER_VERTEX));
        EXPECT_EQ(dr.texture0, image->texture->texture);
        EXPECT_EQ(dr.renderStates[RS_ZENABLE], 0u);
        EXPECT_EQ(dr.renderStates[RS_ALPHABLENDENABLE], 1u);
        EXPECT_EQ(dr.renderStates[RS_SRCBLEND], static_cast<uint32_t>(BLEND_SRCALPHA));
        EXPECT_EQ(dr.renderStates[RS_DESTBLEND], static_cast<uint32_t>(BLEND_INVSRCALPHA));
        EXPECT_EQ(dr.renderStates[RS_ALPHATESTENABLE], 1u);
        EXPECT_EQ(dr.renderStates[RS_ALPHAFUNC], static_cast<uint32_t>(CMP_GREATER));
        EXPECT_EQ(dr.renderStates[RS_ALPHAREF], 0u);
        EXPECT_EQ(dr.stage0[TSS_ALPHAOP], static_cast<uint32_t>(TOP_MODULATE));
        EXPECT_TRUE(dr.vertexShader);
    }
    // Quad q: left-top, left-bottom, right-top twice, left-bottom, right-bottom.
    const std::vector<uint16_t> first = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    EXPECT_EQ(std::vector<uint16_t>(draws[0].indices.begin(), draws[0].indices.begin() + 12), first);
    EXPECT_EQ(draws[1].vertices.size(), 36 * sizeof(L3D_RENDERER_VERTEX));
    // The blend weights, bone indices and normals of sprite vertices are zero.
    const L3D_RENDERER_VERTEX v = vertexOf(draws[1], 5);
    EXPECT_EQ(v.weight[0] + v.weight[3] + v.normal[1], 0.0f);
    EXPECT_EQ(v.bone[0] | v.bone[3], 0);
}

TEST_F(SpriteTest, BatchesBreakOnTextureAndBlend) {
    createSystem();
    testsupport::PngSpec png;
    png.width = png.height = 2;
    png.samples.assign(2 * 2 * 3, 200);
    dir.write("tz/sys/guide/dot.png", testsupport::writePng(png));
    tz::SpriteManager m(system.get(), pack);
    tz::SpriteImage* a = m.createDynamicImage(8, 8);
    tz::SpriteImage* b = m.createDynamicImage(8, 8);
    tz::SpriteImage* fileA = m.createImageFromFile(u"tz/sys", u"guide/dot");
    tz::SpriteImage* fileB = m.createImageFromFile(u"tz/sys/", u"guide/dot");
    ASSERT_TRUE(fileA->texture);
    EXPECT_EQ(fileA->texture.get(), fileB->texture.get()) << "one file, one texture";
    tz::SpriteImage* blank = m.createImageFromFile(u"tz/sys", u"guide/dot");
    blank->texture.Release();  // an image without texture still draws, untextured
    tz::SpriteRenderer* r = m.createRenderer(640, 480, 1);
    rectAt(r, a, 0, 0);
    rectAt(r, b, 0, 1);
    rectAt(r, a, 0, 2);
    rectAt(r, fileA, 0, 3);
    rectAt(r, fileB, 0, 4);
    rectAt(r, blank, 0, 5);
    rectAt(r, a, 0, 6)->blend = 1;
    rectAt(r, a, 0, 7)->blend = 2;
    rectAt(r, a, 0, 8)->blend = 7;  // no such kind: the states stay
    std::vector<Draw> draws = drawPass(m);
    ASSERT_EQ(draws.size(), 8u);
    const std::vector<uint32_t> quads = {1, 1, 1, 2, 1, 1, 1, 1};
    for (size_t i = 0; i < draws.size(); ++i) EXPECT_EQ(draws[i].primitiveCount, quads[i] * 2) << i;
    EXPECT_EQ(draws[0].texture0, a->texture->texture);
    EXPECT_EQ(draws[1].texture0, b->texture->texture);
    EXPECT_EQ(draws[3].texture0, fileA->texture->texture);
    EXPECT_EQ(draws[4].texture0, nullptr);
    EXPECT_EQ(vertexOf(draws[4], 0).diffuse, 0xFFFFFFFFu);
    EXPECT_EQ(draws[5].renderStates[RS_DESTBLEND], static_cast<uint32_t>(BLEND_ONE));
    EXPECT_EQ(draws[5].renderStates[RS_ALPHATESTENABLE], 1u);
    EXPECT_EQ(draws[6].renderStates[RS_SRCBLEND], static_cast<uint32_t>(BLEND_ONE));
    EXPECT_EQ(draws[6].renderStates[RS_DESTBLEND], static_cast<uint32_t>(BLEND_INVSRCALPHA));
    EXPECT_EQ(draws[6].renderStates[RS_ALPHATESTENABLE], 0u);
    EXPECT_EQ(draws[7].renderStates, draws[6].renderStates);
    EXPECT_EQ(m.blend, 7);
}

TEST_F(SpriteTest, CornersReverseRotationAndTheHalfPixel) {
    createSystem(false, 1280, 960);
    tz::SpriteManager m(system.get(), pack);
    tz::SpriteImage* image = m.createDynamicImage(64, 32);
    tz::SpriteRenderer* r = m.createRenderer(640, 480, 1);
    EXPECT_FLOAT_EQ(r->halfPixelX, 0.25f);
    EXPECT_FLOAT_EQ(r->halfPixelY, 0.25f);
    tz::SpriteRect* rect = r->newRect(image, 0);
    rect->drawX = 10;
    rect->drawY = 5;
    rect->drawWidth = 20;
    rect->drawHeight = 8;
    rect->update();
    const float expectX[4] = {9.75f, 9.75f, 29.75f, 29.75f}, expectY[4] = {4.75f, 12.75f, 4.75f, 12.75f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(rect->corners[i].pos[0], expectX[i]) << i;
        EXPECT_FLOAT_EQ(rect->corners[i].pos[1], expectY[i]) << i;
    }
    rect->flags |= tz::kSpriteDrawReverseX | tz::kSpriteDrawReverseY | tz::kSpriteRecomputeCorners;
    rect->update();
    EXPECT_FLOAT_EQ(rect->corners[0].pos[0], 609.75f);
    EXPECT_FLOAT_EQ(rect->corners[2].pos[0], 629.75f);
    EXPECT_FLOAT_EQ(rect->corners[0].pos[1], 466.75f);
    EXPECT_FLOAT_EQ(rect->corners[1].pos[1], 474.75f);
    EXPECT_EQ(rect->flags & (tz::kSpriteRecomputeCorners | tz::kSpriteRecomputeMap), 0u);

    // A quarter turn about the pivot: the point one unit right of it ends one unit above.
    tz::SpriteRenderer* plain = m.createRenderer(640, 480, 1);
    plain->halfPixelX = plain->halfPixelY = 0.0f;
    tz::SpriteRect* turned = plain->newRect(image, 0);
    turned->drawX = 100;
    turned->drawY = 100;
    turned->drawWidth = 1;
    turned->drawHeight = 1;
    turned->drawRotation = 90.0f * 0.017453292f;
    turned->update();
    EXPECT_NEAR(turned->corners[2].pos[0], 100.0f, 1e-4);  // right-top: (101, 100) before
    EXPECT_NEAR(turned->corners[2].pos[1], 99.0f, 1e-4);
    EXPECT_NEAR(turned->corners[1].pos[0], 101.0f, 1e-4);  // left-bottom: (100, 101) before
    EXPECT_NEAR(turned->corners[1].pos[1], 100.0f, 1e-4);

    // Script values at the ends of the integer range are summed in 64 bits.
    turned->drawRotation = 0.0f;
    turned->drawX = std::numeric_limits<int32_t>::min();
    turned->pivotX = std::numeric_limits<int32_t>::max();
    turned->drawWidth = std::numeric_limits<int32_t>::max();
    turned->mapX = std::numeric_limits<int32_t>::max();
    turned->mapWidth = std::numeric_limits<int32_t>::max();
    turned->flags |= tz::kSpriteDrawReverseX | tz::kSpriteRecomputeCorners | tz::kSpriteRecomputeMap;
    turned->update();
    const double w = 640, x = std::numeric_limits<int32_t>::min(), p = std::numeric_limits<int32_t>::max();
    EXPECT_FLOAT_EQ(turned->corners[0].pos[0], static_cast<float>(w - x + p - p));
    EXPECT_FLOAT_EQ(turned->corners[2].pos[0], static_cast<float>(w - x + p));
    EXPECT_FLOAT_EQ(turned->corners[2].uv[0], static_cast<float>(2.0 * p) * (1.0f / 64.0f));

    // Texture coordinates: the map in texels over the image's size, swapped when reversed.
    tz::SpriteRect* mapped = plain->newRect(image, 0);
    mapped->mapX = 16;
    mapped->mapY = 8;
    mapped->mapWidth = 32;
    mapped->mapHeight = 16;
    mapped->flags |= tz::kSpriteMapReverseY;
    mapped->update();
    EXPECT_FLOAT_EQ(mapped->corners[0].uv[0], 0.25f);
    EXPECT_FLOAT_EQ(mapped->corners[3].uv[0], 0.75f);
    EXPECT_FLOAT_EQ(mapped->corners[0].uv[1], 0.75f);
    EXPECT_FLOAT_EQ(mapped->corners[1].uv[1], 0.25f);
}

TEST_F(SpriteTest, ColourAndAlphaBytes) {
    createSystem();
    tz::SpriteManager m(system.get(), pack);
    tz::SpriteRect* rect = m.createRenderer(8, 8, 1)->newRect(m.createDynamicImage(4, 4), 0);
    EXPECT_EQ(rect->corners[3].diffuse, 0xFFFFFFFFu);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float r, g, b, a;
        uint32_t want;
    } rows[] = {
        {0.5f, 0.0f, 1.0f, 0.5f, 0x808000FFu},
        {-1.0f, 2.0f, nan, nan, 0x0000FF00u},
        {1.0f, 1.0f, 1.0f, 0.25f, 0x40FFFFFFu},
    };
    for (const Row& row : rows) {
        rect->setAlpha(row.a);
        rect->setColor(row.r, row.g, row.b);
        for (const L3D_RENDERER_VERTEX& v : rect->corners) EXPECT_EQ(v.diffuse, row.want) << std::hex << row.want;
        // Each keeps what the other set.
        rect->setAlpha(row.a);
        EXPECT_EQ(rect->corners[1].diffuse, row.want);
    }
}

TEST_F(SpriteTest, DestroyedImageLivesUntilItsLastRect) {
    createSystem();
    tz::SpriteManager m(system.get(), pack);
    Watcher watcher;
    m.watcher = &watcher;
    tz::SpriteImage* image = m.createDynamicImage(8, 8);
    tz::SpriteRenderer* r = m.createRenderer(64, 64, 2);
    tz::SpriteRect* a = rectAt(r, image, 0, 0);
    tz::SpriteRect* b = rectAt(r, image, 1, 1);
    image->destroy();
    EXPECT_EQ(watcher.gone, std::vector<const void*>{image}) << "its handle ends at once";
    EXPECT_TRUE(brkListEmpty(&m.images));
    std::vector<Draw> draws = drawPass(m);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_NE(draws[0].texture0, nullptr);
    a->free();
    r->destroy();  // frees b, the last: the image goes with it (the sanitizer build checks)
    EXPECT_EQ(watcher.gone, (std::vector<const void*>{image, a, r, b}));
    m.destroy();
    EXPECT_EQ(m.owner, nullptr);
}

TEST_F(SpriteTest, ManagerDestroysRenderersThenFontsThenImages) {
    createSystem();
    tz::SpriteManager m(system.get(), pack);
    Watcher watcher;
    m.watcher = &watcher;
    tz::SpriteImage* image = m.createDynamicImage(8, 8);
    tz::SpriteFont* font = m.createFont(16);
    tz::SpriteRenderer* r = m.createRenderer(64, 64, 1);
    tz::SpriteRect* rect = rectAt(r, image, 0, 0);
    m.destroy();
    EXPECT_EQ(watcher.gone, (std::vector<const void*>{r, rect, font, image}));
    m.destroy();  // twice is nothing
}

// The process allocator with a ceiling: larger blocks are not there. Counts what it holds.
struct CappedAllocator {
    explicit CappedAllocator(size_t cap) : ceiling(cap) {
        allocator.malloc = [](void* user, size_t size) -> void* {
            auto* self = static_cast<CappedAllocator*>(user);
            if (size > self->ceiling) return nullptr;
            ++self->held;
            return std::malloc(size ? size : 1);
        };
        allocator.free = [](void* user, void* p) {
            if (p) --static_cast<CappedAllocator*>(user)->held;
            std::free(p);
        };
        allocator.realloc = [](void* user, void* p, size_t size) -> void* {
            auto* self = static_cast<CappedAllocator*>(user);
            if (size > self->ceiling) return nullptr;
            if (!p) ++self->held;
            return std::realloc(p, size ? size : 1);
        };
        allocator.user = this;
    }
    BRENK_ALLOCATOR allocator{};
    size_t ceiling;
    int held = 0;
};

// A script may ask for any number of levels; when their array cannot be had, the request is
// the fatal out-of-memory report and leaves no renderer behind, so the teardown that follows
// finds only whole ones.
TEST_F(SpriteTest, LevelsThatCannotBeHadLeaveNoRenderer) {
    createSystem();
    CappedAllocator capped(1 << 20);
    tz::SpriteManager m(system.get(), pack);
    m.allocator = &capped.allocator;
    Watcher watcher;
    m.watcher = &watcher;
    tz::SpriteImage* image = m.createDynamicImage(8, 8);
    tz::SpriteRenderer* kept = m.createRenderer(64, 64, 4);
    EXPECT_EQ(capped.held, 1) << "the levels come from the manager's allocator";
    for (int32_t levels : {INT32_MAX, 1 << 30, 1 << 20}) {
        EXPECT_EQ(fatal([&] { m.createRenderer(640, 480, levels); }), "Error: Out of memory.") << levels;
        EXPECT_EQ(m.renderers.count, 1u) << levels;
    }
    rectAt(kept, image, 3, 0);
    EXPECT_EQ(drawPass(m).size(), 1u);
    m.destroy();
    EXPECT_EQ(watcher.gone.size(), 3u) << "the kept renderer, its rect and the image";
    EXPECT_EQ(capped.held, 0);
}

TEST_F(SpriteTest, DynamicImageOfNoTexelsIsRefused) {
    createSystem();
    tz::SpriteManager m(system.get(), pack);
    const std::string text = os::cp932ToUtf8(l3d::msg::CannotCreateTexture());
    for (auto size : {std::pair{0, 16}, std::pair{16, 0}, std::pair{-4, 16}})
        EXPECT_EQ(fatal([&] { m.createDynamicImage(size.first, size.second); }), text)
            << size.first << "x" << size.second;
    tz::SpriteImage* odd = m.createDynamicImage(3, 5);
    EXPECT_EQ(odd->width, 3u);
    EXPECT_EQ(odd->height, 5u);
}

// ---- text images ----

// The texel at (x, y) of level 0, T the texel's size.
template <class T>
T texelOf(tz::SpriteImage* image, uint32_t x, uint32_t y) {
    LockedRect l;
    EXPECT_EQ(image->texture->texture->lockRect(0, &l, nullptr, 0), D3D_OK);
    T v;
    std::memcpy(&v, static_cast<uint8_t*>(l.bits) + y * l.pitch + x * sizeof(T), sizeof(T));
    image->texture->texture->unlockRect(0);
    return v;
}
uint32_t texel32(tz::SpriteImage* image, uint32_t x, uint32_t y) { return texelOf<uint32_t>(image, x, y); }
uint16_t texel16(tz::SpriteImage* image, uint32_t x, uint32_t y) { return texelOf<uint16_t>(image, x, y); }

struct Extent {
    int32_t width = -1, height = -1;
    bool ok = false;
};

Extent drawText(tz::SpriteImage* image, tz::SpriteFont* font, const char16_t* text) {
    Extent e;
    e.ok = image->drawText(*font->record, text, &e.width, &e.height);
    return e;
}

TEST_F(SpriteTest, TextExtentsAndLines) {
    using os::font::ScriptedFonts;
    fonts.glyphs[u'X'] = ScriptedFonts::box(6, 10, 1, 12, 8, 16);
    fonts.glyphs[u'Y'] = ScriptedFonts::box(5, 10, 1, 12, 7, 8);
    fonts.glyphs[u'Z'] = ScriptedFonts::box(18, 10, 0, 12, 20, 16);
    fonts.glyphs[u'W'] = ScriptedFonts::box(30, 10, 0, 12, 31, 16);
    createSystem();
    tz::SpriteManager m(system.get(), pack);
    tz::SpriteFont* font = m.createFont(16);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(fonts.heights.back(), -16);
    EXPECT_EQ(font->record->lineHeight, 17);
    EXPECT_TRUE(font->record->eightBit);
    tz::SpriteImage* image = m.createDynamicImage(32, 32);

    struct Row {
        const char16_t* text;
        int32_t width, height;
    } rows[] = {
        {u"", 0, 17},
        {u"XY\nZ", 20, 34},
        {u"XY\r\nZ", 20, 34},
        {u"XY", 15, 17},
        // W does not fit after X and Y (15 + 30 > 32) and counts nothing; the narrow X after
        // it still fits.
        {u"XYWX", 23, 17},
        {u"\n\n\n", 0, 68},  // lines below the bottom still count their height
    };
    for (const Row& r : rows) {
        Extent e = drawText(image, font, r.text);
        EXPECT_TRUE(e.ok);
        EXPECT_EQ(e.width, r.width) << static_cast<int>(r.text[0]);
        EXPECT_EQ(e.height, r.height) << static_cast<int>(r.text[0]);
    }
    // Gray 16 is alpha 255, gray 8 alpha 128; the colour stays white; the rest is cleared.
    drawText(image, font, u"XY");
    EXPECT_EQ(texel32(image, 1, 1), 0xFFFFFFFFu);  // X at x 1, from row 13 - 12 = 1
    EXPECT_EQ(texel32(image, 9, 1), 0x80FFFFFFu);  // Y at 8 + 1
    EXPECT_EQ(texel32(image, 0, 1), 0x00FFFFFFu);
    EXPECT_EQ(texel32(image, 1, 0), 0x00FFFFFFu);
    EXPECT_EQ(texel32(image, 31, 31), 0x00FFFFFFu);
}

TEST_F(SpriteTest, FourBitTexelsThroughTheDevice) {
    fonts.glyphs[u'X'] = os::font::ScriptedFonts::box(4, 4, 0, 13, 5, 16);
    fonts.glyphs[u'h'] = os::font::ScriptedFonts::box(4, 4, 0, 13, 5, 8);
    createSystem(true);
    EXPECT_EQ(system->device.alphaTextureFormat, FMT_A4R4G4B4);
    tz::SpriteManager m(system.get(), pack);
    tz::SpriteFont* font = m.createFont(16);
    EXPECT_FALSE(font->record->eightBit);
    tz::SpriteImage* image = m.createDynamicImage(16, 8);
    EXPECT_EQ(recording()->count("createTexture 16x8 levels=1 usage=0x0 fmt=26"), 1u);
    drawText(image, font, u"Xh");
    EXPECT_EQ(texel16(image, 0, 0), 0xFFFF);   // gray 16: alpha 15
    EXPECT_EQ(texel16(image, 5, 0), 0x8FFF);   // gray 8: trunc(8 x 0.9375 + 0.5) = 8
    EXPECT_EQ(texel16(image, 4, 0), 0x0FFF);
    EXPECT_EQ(texel16(image, 15, 7), 0x0FFF);
}

// A font writes texels of its own size: a font of 32-bit texels cannot go into an image of
// 16-bit ones (its glyph rows would run twice as far as the image's rows), nor one of 16-bit
// texels into an image of 32-bit ones. The image's own font draws; the other is refused.
class TexelSizes : public SpriteTest {
protected:
    void eachFont(bool fourBitImage);
};

void TexelSizes::eachFont(bool fourBitImage) {
    fonts.glyphs[u'X'] = os::font::ScriptedFonts::box(16, 1, 0, 13, 16, 16);
    createSystem(fourBitImage);
    tz::SpriteManager m(system.get(), pack);
    tz::SpriteImage* image = m.createDynamicImage(16, 2);
    ASSERT_EQ(image->width, 16u);
    ASSERT_EQ(image->height, 2u);
    image->clear();
    const uint32_t clear = fourBitImage ? 0x0FFFu : 0x00FFFFFFu;
    auto texel = [&](uint32_t x, uint32_t y) -> uint32_t {
        return fourBitImage ? texel16(image, x, y) : texel32(image, x, y);
    };
    for (bool eightBit : {false, true}) {
        const bool drawn = eightBit != fourBitImage;
        tz::FontRecord* record = tz::fontCreate(16, eightBit);
        ASSERT_NE(record, nullptr);
        clearReports();
        int32_t width = -1, height = -1;
        EXPECT_EQ(image->drawText(*record, u"X", &width, &height), drawn) << eightBit;
        EXPECT_EQ(width, drawn ? 16 : 0);
        EXPECT_EQ(warnings().size(), drawn ? 0u : 1u);
        // The glyph covers row 0 alone: row 1 stays clear either way.
        for (uint32_t x = 0; x < 16; ++x) EXPECT_EQ(texel(x, 1), clear) << x << " " << eightBit;
        tz::fontDestroy(record);
    }
}

TEST_F(TexelSizes, SixteenBitImage) { eachFont(true); }
TEST_F(TexelSizes, ThirtyTwoBitImage) { eachFont(false); }

TEST_F(SpriteTest, GlyphsAreClippedToTheImage) {
    using os::font::ScriptedFonts;
    // Left of the pen and above the line's top; larger than the image; no bitmap at all.
    fonts.glyphs[u'L'] = ScriptedFonts::box(4, 4, -2, 13, 4, 16);
    fonts.glyphs[u'T'] = ScriptedFonts::box(2, 4, 0, 15, 3, 16);
    fonts.glyphs[u'B'] = ScriptedFonts::box(40, 40, 0, 13, 41, 16);
    fonts.glyphs[u' '] = ScriptedFonts::blank(4);
    createSystem();
    tz::SpriteManager m(system.get(), pack);
    tz::SpriteFont* font = m.createFont(16);
    tz::SpriteImage* image = m.createDynamicImage(8, 16);
    // The texels that a glyph left of the pen would reach wrap to the end of the row above:
    // none of them may be written.
    Extent e = drawText(image, font, u"\nL");
    EXPECT_EQ(e.width, 0) << "the second line's top is below the image";
    e = drawText(image, font, u"L");
    EXPECT_EQ(e.width, 4);
    EXPECT_EQ(texel32(image, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(texel32(image, 1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(texel32(image, 2, 0), 0x00FFFFFFu);
    for (uint32_t y = 0; y < 16; ++y) EXPECT_EQ(texel32(image, 7, y) >> 24, 0u) << y;
    e = drawText(image, font, u"T");
    EXPECT_EQ(e.width, 3);
    EXPECT_EQ(texel32(image, 0, 0), 0xFFFFFFFFu);  // rows -2 and -1 were dropped
    EXPECT_EQ(texel32(image, 0, 2), 0x00FFFFFFu);
    e = drawText(image, font, u"B");
    EXPECT_EQ(e.width, 0);
    EXPECT_EQ(texel32(image, 0, 0), 0x00FFFFFFu);
    // After a drawn glyph, a space with no bitmap draws nothing of the glyph before it.
    e = drawText(image, font, u"L ");
    EXPECT_EQ(e.width, 8);
    EXPECT_EQ(texel32(image, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(texel32(image, 4, 13) >> 24, 0u) << "the space's 1 x 1 box at its origin";
}

// The real face through the sprite font: extents follow the face's own metrics.
TEST_F(SpriteTest, TextOfTheSystemFaceUsesItsMetrics) {
    os::font::installBackend(nullptr);
    createSystem();
    std::unique_ptr<os::font::Font> face = os::font::freeTypeBackend().create(-16);
    ASSERT_NE(face, nullptr);
    const os::font::Metrics& fm = face->metrics();
    os::font::AbcWidths a, b;
    ASSERT_TRUE(face->abcWidths(u'あ', &a) && face->abcWidths(u'A', &b));
    tz::SpriteManager m(system.get(), pack);
    tz::SpriteFont* font = m.createFont(16);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->record->lineHeight, fm.height + fm.externalLeading);
    tz::SpriteImage* image = m.createDynamicImage(128, 64);
    Extent e = drawText(image, font, u"");
    EXPECT_EQ(e.width, 0);
    EXPECT_EQ(e.height, fm.height + fm.externalLeading);
    e = drawText(image, font, u"あA\nA");
    EXPECT_EQ(e.width, a.a + static_cast<int32_t>(a.b) + a.c + b.a + static_cast<int32_t>(b.b) + b.c);
    EXPECT_EQ(e.height, 2 * (fm.height + fm.externalLeading));
    // Some texel of the kana is fully covered, and the colour stays white.
    bool full = false;
    for (uint32_t y = 0; y < 16 && !full; ++y)
        for (uint32_t x = 0; x < 16 && !full; ++x) full = texel32(image, x, y) == 0xFFFFFFFFu;
    EXPECT_TRUE(full);
}

TEST_F(SpriteTest, FontFailuresAndRefusedImages) {
    fonts.glyphs[u'!'].fails = true;
    createSystem();
    tz::SpriteManager m(system.get(), pack);
    const std::string created = "Error: [fontCreate] フォントを作成できませんでした";
    EXPECT_EQ(fatal([&] { m.createFont(0); }), created);
    EXPECT_EQ(fatal([&] { m.createFont(4097); }), created) << "beyond the largest texture";
    EXPECT_EQ(fatal([&] { m.createFont(std::numeric_limits<int32_t>::min()); }), created);
    fonts.failCreate = true;
    EXPECT_EQ(fatal([&] { m.createFont(12); }), created);
    fonts.failCreate = false;
    fonts.heights.clear();
    tz::SpriteFont* cell = m.createFont(-20);  // a negative size is a cell height
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(fonts.heights, std::vector<int32_t>{20});
    tz::SpriteImage* image = m.createDynamicImage(16, 16);
    EXPECT_EQ(fatal([&] { drawText(image, cell, u"a!"); }), "Error: [fontRender] フォントをレンダリングできませんでした(!)");

    // An image without texture takes no text.
    testsupport::PngSpec png;
    png.samples.assign(3, 9);
    dir.write("pic.png", testsupport::writePng(png));
    tz::SpriteImage* file = m.createImageFromFile(u"", u"pic");
    file->texture.Release();
    clearReports();
    Extent e = drawText(file, cell, u"a");
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.width, 0);
    EXPECT_EQ(e.height, 0);
    EXPECT_EQ(warnings().size(), 1u);
}

} // namespace
