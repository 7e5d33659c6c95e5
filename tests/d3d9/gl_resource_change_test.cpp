// The OpenGL device keeps a record of what its context holds and sends only what differs. These
// cases change what lies under the record without a state call: memory written again, an
// object made again under a name GL hands out again, a reset, a second device in between, a
// clear. Each frame must show the change.
#include "os/d3d9/d3d9.h"
#include "os/d3d9/gl_device.h"

#include "gl_paths.h"
#include "present_params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace os::d3d9;

namespace {

constexpr uint32_t kFvf = FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1;
// The OpenGL calls of a draw that changes nothing else: the draw, and in checked builds the
// error query after it.
#ifdef NDEBUG
constexpr uint64_t kDrawCalls = 1;
#else
constexpr uint64_t kDrawCalls = 2;
#endif
struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};

// Two triangles covering the pixel rectangle (l, t)-(r, b).
void quad(Vertex out[6], float l, float t, float r, float b, uint32_t diffuse) {
    const Vertex c[4] = {{l, t, 0.5f, 1, diffuse, 0, 0}, {r, t, 0.5f, 1, diffuse, 1, 0},
                         {l, b, 0.5f, 1, diffuse, 0, 1}, {r, b, 0.5f, 1, diffuse, 1, 1}};
    const int order[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; ++i) out[i] = c[order[i]];
}

class GlResourceChange : public ::testing::TestWithParam<GlPath> {
protected:
    std::unique_ptr<GlDirect3D9> d3d;
    Device* dev = nullptr;
    PresentParameters pp;

    void SetUp() override {
        GetParam().use();
        d3d = createGlBackend();
        if (!d3d) {
            GTEST_SKIP() << "no OpenGL 3.3";
        }
        dev = makeDevice(&pp, 16, 16);
        ASSERT_NE(dev, nullptr);
    }
    void TearDown() override {
        GlPath::useDefault();
        if (dev) {
            EXPECT_EQ(dev->release(), 0u);
        }
    }
    Device* makeDevice(PresentParameters* p, uint32_t w, uint32_t h) {
        *p = windowedParams(w, h);
        Device* d = nullptr;
        if (failed(d3d->createDevice(0, nullptr, CREATE_MIXED_VERTEXPROCESSING, p, &d))) return nullptr;
        prepare(d);
        return d;
    }
    static void prepare(Device* d) {
        d->setFVF(kFvf);
        d->setRenderState(RS_CULLMODE, CULL_NONE);
        d->setRenderState(RS_ZENABLE, ZB_FALSE);
        d->setRenderState(RS_LIGHTING, 0);
    }
    Texture* texture(Device* d, uint32_t texel) {
        Texture* t = nullptr;
        EXPECT_EQ(d->createTexture(1, 1, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t), D3D_OK);
        LockedRect lr;
        EXPECT_EQ(t->lockRect(0, &lr, nullptr, 0), D3D_OK);
        std::memcpy(lr.bits, &texel, 4);
        t->unlockRect(0);
        return t;
    }
    // A vertex buffer of `bytes` holding `data` from byte `at` on.
    VertexBuffer* vertexBuffer(uint32_t bytes, const void* data, uint32_t size, uint32_t at = 0) {
        VertexBuffer* vb = nullptr;
        void* p = nullptr;
        EXPECT_EQ(dev->createVertexBuffer(bytes, USAGE_WRITEONLY, kFvf, POOL_MANAGED, &vb), D3D_OK);
        if (!vb) return nullptr;
        EXPECT_EQ(vb->lock(at, size, &p, 0), D3D_OK);
        if (p) std::memcpy(p, data, size);
        vb->unlock();
        return vb;
    }
    HResult rect(Device* d, float l, float t, float r, float b, uint32_t diffuse) {
        Vertex q[6];
        quad(q, l, t, r, b, diffuse);
        d->beginScene();
        HResult hr = d->drawPrimitiveUP(PT_TRIANGLELIST, 2, q, sizeof(Vertex));
        d->endScene();
        return hr;
    }
    uint32_t at(Device* d, uint32_t x, uint32_t y) {
        std::vector<uint32_t> px;
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(readBackBuffer(d, &px, &w, &h));
        if (x >= w || y >= h) {
            ADD_FAILURE() << x << "," << y << " lies outside the back buffer";
            return 0;
        }
        return px[size_t(y) * w + x] & 0xFFFFFF;
    }
};

// A texture released and another made in its place, then written again while bound: each
// draw samples what was written last, and the stand-in of a stage without a texture stays white.
TEST_P(GlResourceChange, ATextureMadeAgainOrWrittenAgainIsSampled) {
    Texture* red = texture(dev, 0xFFFF0000);
    dev->setTexture(0, red);
    ASSERT_EQ(rect(dev, 0, 0, 4, 4, 0xFFFFFFFF), D3D_OK);
    EXPECT_EQ(at(dev, 1, 1), 0xFF0000u);
    dev->setTexture(0, nullptr);
    red->release();
    Texture* green = texture(dev, 0xFF00FF00);
    dev->setTexture(0, green);
    ASSERT_EQ(rect(dev, 0, 0, 4, 4, 0xFFFFFFFF), D3D_OK);
    EXPECT_EQ(at(dev, 1, 1), 0x00FF00u);
    // Written again while bound.
    LockedRect lr;
    ASSERT_EQ(green->lockRect(0, &lr, nullptr, 0), D3D_OK);
    const uint32_t blue = 0xFF0000FF;
    std::memcpy(lr.bits, &blue, 4);
    green->unlockRect(0);
    ASSERT_EQ(rect(dev, 0, 0, 4, 4, 0xFFFFFFFF), D3D_OK);
    EXPECT_EQ(at(dev, 1, 1), 0x0000FFu);
    dev->setTexture(0, nullptr);
    ASSERT_EQ(rect(dev, 0, 0, 4, 4, 0xFF808080), D3D_OK);
    EXPECT_EQ(at(dev, 1, 1), 0x808080u);
    green->release();
}

// Vertex and index buffers written again between two draws that bind nothing new.
TEST_P(GlResourceChange, BuffersWrittenAgainAreDrawnFromTheirNewContents) {
    Vertex q[12];
    quad(q, 0, 0, 4, 4, 0xFFFF0000);
    quad(q + 6, 8, 0, 12, 4, 0xFF00FF00);
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(dev->createVertexBuffer(sizeof q, USAGE_WRITEONLY, kFvf, POOL_MANAGED, &vb), D3D_OK);
    ASSERT_EQ(dev->createIndexBuffer(12, USAGE_WRITEONLY, FMT_INDEX16, POOL_MANAGED, &ib), D3D_OK);
    void* p = nullptr;
    ASSERT_EQ(vb->lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, q, sizeof q);
    vb->unlock();
    const uint16_t first[6] = {0, 1, 2, 3, 4, 5}, second[6] = {6, 7, 8, 9, 10, 11};
    ASSERT_EQ(ib->lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, first, sizeof first);
    ib->unlock();
    dev->setStreamSource(0, vb, 0, sizeof(Vertex));
    dev->setIndices(ib);
    auto draw = [&] {
        dev->clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1.0f, 0);
        dev->beginScene();
        EXPECT_EQ(dev->drawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 12, 0, 2), D3D_OK);
        dev->endScene();
    };
    draw();
    EXPECT_EQ(at(dev, 1, 1), 0xFF0000u);
    EXPECT_EQ(at(dev, 9, 1), 0u);
    ASSERT_EQ(ib->lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, second, sizeof second);
    ib->unlock();
    draw();
    EXPECT_EQ(at(dev, 1, 1), 0u);
    EXPECT_EQ(at(dev, 9, 1), 0x00FF00u);
    // The vertices of the second quad turn blue, written through a lock of part of the buffer.
    Vertex blue[6];
    quad(blue, 8, 0, 12, 4, 0xFF0000FF);
    ASSERT_EQ(vb->lock(sizeof(Vertex) * 6, sizeof blue, &p, 0), D3D_OK);
    std::memcpy(p, blue, sizeof blue);
    vb->unlock();
    draw();
    EXPECT_EQ(at(dev, 9, 1), 0x0000FFu);
    dev->setStreamSource(0, nullptr, 0, 0);
    dev->setIndices(nullptr);
    vb->release();
    ib->release();
}

// After a reset every state is the default again and the new back buffer is drawn in whole:
// the viewport, the clear and the pre-transformed positions follow its size.
TEST_P(GlResourceChange, AResetStartsFromTheDefaultsAtTheNewSize) {
    dev->setRenderState(RS_ALPHABLENDENABLE, 1);
    dev->setRenderState(RS_SRCBLEND, BLEND_ZERO);
    dev->setRenderState(RS_DESTBLEND, BLEND_ONE);
    dev->setRenderState(RS_COLORWRITEENABLE, 0x1);
    dev->setViewport(Viewport{0, 0, 8, 8, 0, 1});
    ASSERT_EQ(rect(dev, 0, 0, 4, 4, 0xFFFFFFFF), D3D_OK);
    pp.backBufferWidth = 40;
    pp.backBufferHeight = 24;
    ASSERT_EQ(dev->reset(&pp), D3D_OK);
    prepare(dev);
    dev->clear(0, nullptr, CLEAR_TARGET, 0xFF102030, 1.0f, 0);
    EXPECT_EQ(at(dev, 39, 23), 0x102030u);
    ASSERT_EQ(rect(dev, 32, 16, 40, 24, 0xFF00FF00), D3D_OK);
    EXPECT_EQ(at(dev, 35, 20), 0x00FF00u);
    EXPECT_EQ(at(dev, 30, 20), 0x102030u);
}

// Two devices, each with its own context, drawn in turn: neither sees the other's states.
TEST_P(GlResourceChange, TwoDevicesDrawnInTurnKeepTheirOwnStates) {
    PresentParameters otherParams;
    Device* other = makeDevice(&otherParams, 16, 16);
    ASSERT_NE(other, nullptr);
    Texture* red = texture(dev, 0xFFFF0000);
    Texture* green = texture(other, 0xFF00FF00);
    dev->setTexture(0, red);
    other->setTexture(0, green);
    other->setRenderState(RS_COLORWRITEENABLE, 0x2);  // green only
    for (int round = 0; round < 2; ++round) {
        dev->clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1.0f, 0);
        other->clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1.0f, 0);
        ASSERT_EQ(rect(dev, 0, 0, 4, 4, 0xFFFFFFFF), D3D_OK);
        ASSERT_EQ(rect(other, 0, 0, 4, 4, 0xFFFFFFFF), D3D_OK);
        ASSERT_EQ(rect(dev, 4, 0, 8, 4, 0xFFFFFFFF), D3D_OK);
        EXPECT_EQ(at(dev, 1, 1), 0xFF0000u) << round;
        EXPECT_EQ(at(dev, 5, 1), 0xFF0000u) << round;
        EXPECT_EQ(at(other, 1, 1), 0x00FF00u) << round;
    }
    dev->setTexture(0, nullptr);
    other->setTexture(0, nullptr);
    red->release();
    green->release();
    EXPECT_EQ(other->release(), 0u);
}

// Without a depth surface there is no depth buffer to clear: Direct3D refuses the clear and
// leaves the buffer as it was, so that the surface set back finds its depth unchanged.
TEST_P(GlResourceChange, NoDepthClearWithoutADepthSurface) {
    Surface* depth = nullptr;
    ASSERT_EQ(dev->getDepthStencilSurface(&depth), D3D_OK);
    dev->setRenderState(RS_ZENABLE, ZB_TRUE);
    dev->setRenderState(RS_ZFUNC, CMP_LESS);
    dev->clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 0.25f, 0);
    ASSERT_EQ(dev->setDepthStencilSurface(nullptr), D3D_OK);
    EXPECT_EQ(dev->clear(0, nullptr, CLEAR_ZBUFFER, 0, 1.0f, 0), ERR_INVALIDCALL);
    EXPECT_EQ(dev->clear(0, nullptr, CLEAR_TARGET | CLEAR_STENCIL, 0xFF000000, 1.0f, 0), ERR_INVALIDCALL);
    EXPECT_EQ(dev->clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(dev->setDepthStencilSurface(depth), D3D_OK);
    ASSERT_EQ(rect(dev, 0, 0, 4, 4, 0xFFFFFFFF), D3D_OK);  // at 0.5, behind 0.25
    EXPECT_EQ(at(dev, 1, 1), 0u);
    depth->release();
}

// Buffers share GL buffers: each draws its own contents whichever were made, released and made
// again around it, a buffer too large to share draws from its end, and draws that only switch
// between buffers of one layout send the draw call alone.
TEST_P(GlResourceChange, BuffersDrawTheirOwnContentsWhereverTheyLie) {
    auto filled = [&](float left, uint32_t diffuse, uint32_t bytes = 6 * sizeof(Vertex)) {
        Vertex q[6];
        quad(q, left, 0, left + 2, 2, diffuse);
        return vertexBuffer(bytes, q, sizeof q, bytes - sizeof q);
    };
    IndexBuffer* ib[2] = {};
    const uint16_t indices[2][6] = {{0, 1, 2, 3, 4, 5}, {3, 4, 5, 0, 1, 2}};
    for (int k = 0; k < 2; ++k) {
        void* p = nullptr;
        ASSERT_EQ(dev->createIndexBuffer(sizeof indices[k], USAGE_WRITEONLY, FMT_INDEX16, POOL_MANAGED, &ib[k]), D3D_OK);
        ASSERT_EQ(ib[k]->lock(0, 0, &p, 0), D3D_OK);
        std::memcpy(p, indices[k], sizeof indices[k]);
        ib[k]->unlock();
    }
    VertexBuffer* a = filled(0, 0xFFFF0000);
    VertexBuffer* b = filled(3, 0xFF00FF00);
    VertexBuffer* c = filled(6, 0xFF0000FF);
    b->release();
    VertexBuffer* d = filled(9, 0xFFFFFF00);  // where b was
    const uint32_t large = 3u << 20;         // more than a shared buffer takes
    VertexBuffer* e = filled(12, 0xFF00FFFF, large - large % sizeof(Vertex));
    struct Draw {
        VertexBuffer* vb;
        uint32_t first;
        uint32_t x, want;
    } draws[] = {{a, 0, 1, 0xFF0000}, {c, 0, 7, 0x0000FF}, {d, 0, 10, 0xFFFF00},
                 {e, (large - large % sizeof(Vertex)) / sizeof(Vertex) - 6, 13, 0x00FFFF}};
    dev->clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    dev->beginScene();
    int n = 0;
    for (int round = 0; round < 3; ++round) {
        for (const Draw& w : draws) {
            dev->setStreamSource(0, w.vb, 0, sizeof(Vertex));
            dev->setIndices(ib[n++ % 2]);
            const uint64_t calls = glCallCount();
            EXPECT_EQ(dev->drawIndexedPrimitive(PT_TRIANGLELIST, int32_t(w.first), 0, 6, 0, 2), D3D_OK);
            // After a draw from another shared buffer of the same layout.
            if (round == 2 && (w.vb == c || w.vb == d)) {
                EXPECT_EQ(glCallCount() - calls, kDrawCalls) << "draw at " << w.x;
            }
        }
    }
    dev->endScene();
    for (const Draw& w : draws) EXPECT_EQ(at(dev, w.x, 1), w.want) << "draw at " << w.x;
    dev->setStreamSource(0, nullptr, 0, 0);
    dev->setIndices(nullptr);
    for (VertexBuffer* vb : {a, c, d, e}) vb->release();
    for (IndexBuffer* i : ib) i->release();
}

// A stream that does not start at a whole vertex of its GL buffer, and two streams that start
// at different vertices, are read at their own offsets.
TEST_P(GlResourceChange, StreamsAtAnyOffsetReadTheirOwnVertices) {
    // The quad a word into the buffer.
    Vertex q[6];
    quad(q, 0, 0, 4, 4, 0xFFFF0000);
    VertexBuffer* vb = vertexBuffer(4 + sizeof q, q, sizeof q, 4);
    ASSERT_NE(vb, nullptr);
    dev->beginScene();
    dev->setStreamSource(0, vb, 4, sizeof(Vertex));
    EXPECT_EQ(dev->drawPrimitive(PT_TRIANGLELIST, 0, 2), D3D_OK);
    dev->endScene();
    EXPECT_EQ(at(dev, 1, 1), 0xFF0000u);
    dev->clear(0, nullptr, CLEAR_TARGET, 0xFF000000, 1.0f, 0);

    // Positions from one buffer, colours from another, each from its own vertex.
    const VertexElement elements[] = {{0, 0, DECLTYPE_FLOAT4, 0, DECLUSAGE_POSITIONT, 0},
                                      {1, 16, DECLTYPE_D3DCOLOR, 0, DECLUSAGE_COLOR, 0}, DECL_END};
    Vertex positions[7];
    quad(positions + 1, 0, 0, 4, 4, 0xFFFF0000);
    VertexBuffer* first = vertexBuffer(sizeof positions, positions, sizeof positions);
    VertexDeclaration* decl = nullptr;
    ASSERT_EQ(dev->createVertexDeclaration(elements, &decl), D3D_OK);
    Vertex colours[9];
    quad(colours + 3, 0, 0, 4, 4, 0xFF00FF00);
    VertexBuffer* second = vertexBuffer(sizeof colours, colours, sizeof colours);
    ASSERT_TRUE(first && second);
    dev->setVertexDeclaration(decl);
    dev->setStreamSource(0, first, sizeof(Vertex), sizeof(Vertex));
    dev->setStreamSource(1, second, 3 * sizeof(Vertex), sizeof(Vertex));
    dev->beginScene();
    EXPECT_EQ(dev->drawPrimitive(PT_TRIANGLELIST, 0, 2), D3D_OK);
    dev->endScene();
    EXPECT_EQ(at(dev, 1, 1), 0x00FF00u);
    dev->setStreamSource(0, nullptr, 0, 0);
    dev->setStreamSource(1, nullptr, 0, 0);
    dev->setFVF(kFvf);
    decl->release();
    vb->release();
    first->release();
    second->release();
}

INSTANTIATE_TEST_SUITE_P(Paths, GlResourceChange, glPaths(), glPathName);

} // namespace
