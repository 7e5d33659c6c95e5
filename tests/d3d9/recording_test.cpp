// The device layer's checks and bookkeeping, through the recording fake.
#include "os/d3d9/d3d9.h"
#include "os/d3d9/fake_direct3d9.h"

#include "present_params.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace os::d3d9;

namespace {

// Runs the recording fake through valid and invalid calls and checks result codes, reference
// counts, default states and what was recorded. SetUp creates a fresh 320x240 device on one
// scripted adapter for each test, and TearDown expects its last release to return 0. Tests script
// failures through createDeviceResults and failNext, then check that the caller's pointer was
// cleared as well as the code returned. Many out pointers begin non-null or are reused for that
// reason.
struct Fixture : ::testing::Test {
    FakeDirect3D9 d3d;
    RecordingDevice* dev = nullptr;
    PresentParameters pp;

    void SetUp() override {
        // The adapter has to be in the list before createDevice() is asked for adapter 0.
        d3d.adapters.push_back(FakeDirect3D9::capable("GPU", 1, {{640, 480}}));
        pp = windowedParams(320, 240);
        Device* out = nullptr;
        ASSERT_EQ(d3d.createDevice(0, nullptr, CREATE_MIXED_VERTEXPROCESSING | CREATE_MULTITHREADED, &pp, &out), D3D_OK);
        // The tests need the fake's own type to reach draws and failNext. The next line confirms
        // it is the same object the caller was given.
        dev = d3d.lastDevice;
        ASSERT_EQ(static_cast<Device*>(dev), out);
    }
    void TearDown() override {
        // TearDown runs even when an assertion in SetUp stopped it early, and dev is then still
        // null.
        if (dev) {
            EXPECT_EQ(dev->release(), 0u);
        }
    }
};

TEST_F(Fixture, CreationParametersAndScriptedCreateFailure) {
    CreationParameters cp;
    ASSERT_EQ(dev->getCreationParameters(&cp), D3D_OK);
    EXPECT_EQ(cp.behaviorFlags, CREATE_MIXED_VERTEXPROCESSING | CREATE_MULTITHREADED);
    d3d.createDeviceResults = {ERR_NOTAVAILABLE};
    // Starting from a non-null value proves that the failing call itself clears the pointer.
    Device* out = reinterpret_cast<Device*>(1);
    EXPECT_EQ(d3d.createDevice(0, nullptr, 0x84, &pp, &out), ERR_NOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    // Refused calls are recorded too: entry 0 is the one from SetUp and entry 1 the scripted
    // failure.
    ASSERT_EQ(d3d.createCalls.size(), 2u);
    EXPECT_EQ(d3d.createCalls[1].behaviorFlags, 0x84u);
}

TEST_F(Fixture, TextureLevelsLayoutsAndLockRectangles) {
    Texture* t = nullptr;
    ASSERT_EQ(dev->createTexture(512, 256, 0, 0, FMT_X8R8G8B8, POOL_MANAGED, &t), D3D_OK);
    // Asking for 0 levels gives the full chain. 512 halves nine times to reach 1, which makes 10
    // levels; the height of 256 reaches 1 a level earlier and stays there.
    EXPECT_EQ(t->getLevelCount(), 10u);
    EXPECT_EQ(t->setPriority(0), 0u);
    Surface* s = nullptr;
    ASSERT_EQ(t->getSurfaceLevel(9, &s), D3D_OK);
    SurfaceDesc d;
    ASSERT_EQ(s->getDesc(&d), D3D_OK);
    EXPECT_EQ(d.width, 1u);
    EXPECT_EQ(d.height, 1u);
    // getSurfaceLevel() hands out a reference of its own, without whose release the texture could
    // not reach 0 at the end.
    s->release();
    LockedRect lr;
    ASSERT_EQ(t->lockRect(0, &lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(lr.pitch, 2048);
    EXPECT_EQ(t->lockRect(0, &lr, nullptr, 0), ERR_INVALIDCALL);  // already locked
    EXPECT_EQ(t->unlockRect(0), D3D_OK);
    // Right and bottom are exclusive, and the offset is top x pitch + left x 4 bytes: for {4, 2,
    // 8, 3} that is 2 x 2048 + 16.
    struct Case {
        Rect r;
        HResult want;
        ptrdiff_t offset;
    } cases[] = {
        {{0, 0, 512, 256}, D3D_OK, 0},
        {{4, 2, 8, 3}, D3D_OK, 2 * 2048 + 16},
        {{0, 0, 513, 256}, ERR_INVALIDCALL, 0},  // wider than the level
        {{0, 0, 512, 257}, ERR_INVALIDCALL, 0},
        {{5, 5, 5, 6}, ERR_INVALIDCALL, 0},      // empty
        {{-1, 0, 4, 4}, ERR_INVALIDCALL, 0},
    };
    ASSERT_EQ(t->lockRect(0, &lr, nullptr, 0), D3D_OK);
    // The address is kept after the unlock only to measure offsets, which relies on a later lock
    // returning the same memory.
    char* base = static_cast<char*>(lr.bits);
    t->unlockRect(0);
    for (const Case& c : cases) {
        EXPECT_EQ(t->lockRect(0, &lr, &c.r, 0), c.want) << c.r.left << "," << c.r.top << "," << c.r.right;
        if (c.want == D3D_OK) {
            EXPECT_EQ(static_cast<char*>(lr.bits) - base, c.offset);
            t->unlockRect(0);
        } else {
            // lr still held the address from an earlier lock, so null here shows that the refused
            // lock cleared it.
            EXPECT_EQ(lr.bits, nullptr);
        }
    }
    EXPECT_EQ(t->release(), 0u);
}

TEST_F(Fixture, OversizedResourcesFailAsVideoMemoryWould) {
    Texture* t = nullptr;
    VertexBuffer* vb = nullptr;
    EXPECT_EQ(dev->createTexture(4096, 4096, 0, 0, FMT_A8R8G8B8, POOL_MANAGED, &t), D3D_OK);  // 85 MB
    t->release();
    EXPECT_EQ(dev->createTexture(4096, 4097, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t), ERR_INVALIDCALL);  // above the cap
    // The size is just under 2 GB, so it still fits a signed 32-bit length and is refused for lack
    // of memory, not as an invalid call.
    EXPECT_EQ(dev->createVertexBuffer(0x7FFFFFF0u, 0, 0, POOL_MANAGED, &vb), ERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(vb, nullptr);
}

TEST_F(Fixture, DxtLevelsHoldBlocks) {
    Texture* t = nullptr;
    ASSERT_EQ(dev->createTexture(256, 256, 7, 0, FMT_DXT1, POOL_MANAGED, &t), D3D_OK);
    uint32_t total = 0;
    for (uint32_t i = 0; i < t->getLevelCount(); ++i) {
        LockedRect lr;
        ASSERT_EQ(t->lockRect(i, &lr, nullptr, 0), D3D_OK);
        SurfaceDesc d;
        t->getLevelDesc(i, &d);
        // The pitch of a compressed level is the size of a row of blocks, so the height is rounded
        // up to blocks of 4. Level 0 has 64 blocks of 8 bytes per row and 64 rows: 512 x 64 =
        // 32768.
        total += uint32_t(lr.pitch) * ((d.height + 3) / 4);
        t->unlockRect(i);
    }
    EXPECT_EQ(total, 32768u + 8192 + 2048 + 512 + 128 + 32 + 8);
    LockedRect lr;
    // The left edge at 2 falls inside a block, and a lock must begin on a block boundary.
    Rect unaligned{2, 0, 8, 4};
    EXPECT_EQ(t->lockRect(0, &lr, &unaligned, 0), ERR_INVALIDCALL);
    Texture* d3 = nullptr;
    ASSERT_EQ(dev->createTexture(8, 8, 1, 0, FMT_DXT3, POOL_MANAGED, &d3), D3D_OK);
    ASSERT_EQ(d3->lockRect(0, &lr, nullptr, 0), D3D_OK);
    // DXT3 blocks take 16 bytes, twice those of DXT1, and 8 pixels are two blocks wide.
    EXPECT_EQ(lr.pitch, 32);
    d3->unlockRect(0);
    d3->release();
    t->release();
}

TEST_F(Fixture, ConstantRangeFollowsVertexProcessing) {
    float c[1024 * 4] = {};
    EXPECT_EQ(dev->setVertexShaderConstantF(0, c, 256), D3D_OK);
    // The start register alone is valid; it is the end, 255 + 2 = 257, that passes the limit of
    // 256.
    EXPECT_EQ(dev->setVertexShaderConstantF(255, c, 2), ERR_INVALIDCALL);
    EXPECT_EQ(dev->setVertexShaderConstantF(256, c, 1), ERR_INVALIDCALL);
    // Switching is possible because SetUp asked for mixed vertex processing. It raises the limit
    // from 256 float registers to 1024.
    ASSERT_EQ(dev->setSoftwareVertexProcessing(true), D3D_OK);
    EXPECT_TRUE(dev->getSoftwareVertexProcessing());
    // Marks the last component of the last register, so reading it back shows that the whole range
    // was stored.
    c[4 * 1023 + 3] = 7.0f;
    EXPECT_EQ(dev->setVertexShaderConstantF(0, c, 1024), D3D_OK);
    EXPECT_EQ(dev->setVertexShaderConstantF(1023, c, 2), ERR_INVALIDCALL);
    float back[4];
    ASSERT_EQ(dev->getVertexShaderConstantF(1023, back, 1), D3D_OK);
    EXPECT_EQ(back[3], 7.0f);
    int32_t ints[4 * 17] = {};
    EXPECT_EQ(dev->setVertexShaderConstantI(0, ints, 16), D3D_OK);
    // The integer registers stay at 16 in software mode too, and 1 + 16 goes one past them.
    EXPECT_EQ(dev->setVertexShaderConstantI(1, ints, 16), ERR_INVALIDCALL);
}

TEST_F(Fixture, DeviceHoldsBoundObjectsAndResetDropsThem) {
    Texture* t = nullptr;
    ASSERT_EQ(dev->createTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t), D3D_OK);
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(dev->createVertexBuffer(56 * 3, USAGE_WRITEONLY, FVF_ENGINE_VERTEX, POOL_MANAGED, &vb), D3D_OK);
    ASSERT_EQ(dev->setTexture(0, t), D3D_OK);
    ASSERT_EQ(dev->setStreamSource(0, vb, 0, 56), D3D_OK);
    // release() returns the references left. After these two lines the binding holds the only one,
    // so t and vb must not be used once reset() has dropped it.
    EXPECT_EQ(t->release(), 1u);  // the device still holds it
    EXPECT_EQ(vb->release(), 1u);
    dev->setRenderState(RS_CULLMODE, CULL_NONE);
    dev->setSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
    dev->setTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    PresentParameters p2 = pp;
    p2.backBufferWidth = 100;
    ASSERT_EQ(dev->reset(&p2), D3D_OK);  // releases the texture and the buffer
    uint32_t v = 0;
    dev->getRenderState(RS_CULLMODE, &v);
    // The three states set before the reset are back at their defaults, and each was given a
    // different value first so that the change can be seen.
    EXPECT_EQ(v, uint32_t(CULL_CCW));
    dev->getSamplerState(0, SAMP_MINFILTER, &v);
    EXPECT_EQ(v, uint32_t(TEXF_POINT));
    dev->getTextureStageState(0, TSS_ALPHAOP, &v);
    EXPECT_EQ(v, uint32_t(TOP_SELECTARG1));
    Viewport vp;
    dev->getViewport(&vp);
    // The viewport follows the new back buffer width, not the 320 the device began with.
    EXPECT_EQ(vp.width, 100u);
    BaseTexture* bound = reinterpret_cast<BaseTexture*>(1);
    dev->getTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
}

TEST_F(Fixture, ResetRefusedWhileDefaultPoolLives) {
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(dev->createVertexBuffer(64, USAGE_DYNAMIC | USAGE_WRITEONLY, FVF_ENGINE_VERTEX, POOL_DEFAULT, &vb), D3D_OK);
    // A live default-pool buffer blocks the reset. Releasing it is the only change before the same
    // call succeeds.
    EXPECT_EQ(dev->reset(&pp), ERR_INVALIDCALL);
    vb->release();
    EXPECT_EQ(dev->reset(&pp), D3D_OK);
    dev->setCooperativeLevel(ERR_DEVICELOST);
    EXPECT_EQ(dev->testCooperativeLevel(), ERR_DEVICELOST);
    // failNext() makes the next call of the named operation return the given code, so losing the
    // device can be tested without a real loss.
    dev->failNext("reset", ERR_DEVICELOST);
    EXPECT_EQ(dev->reset(&pp), ERR_DEVICELOST);
}

TEST_F(Fixture, EveryStateNumberAcceptedAndOthersRefused) {
    int rs = 0;
    for (uint32_t s = 0; s < 256; ++s) {
        HResult hr = dev->setRenderState(s, 1);
        if (succeeded(hr)) ++rs;
        // Checks both directions at once: numbers isRenderState() knows must be accepted and
        // others refused. The count below guards against the two being wrong together.
        EXPECT_EQ(succeeded(hr), isRenderState(s)) << s;
    }
    EXPECT_EQ(rs, 103);  // the 101 the engine caches plus POINTSIZE and DEBUGMONITORTOKEN
    // Sampler states run from 1 to 13 and samplers from 0 to 15, so these three calls try the
    // edges of both ranges.
    EXPECT_EQ(dev->setSamplerState(0, 0, 0), ERR_INVALIDCALL);
    EXPECT_EQ(dev->setSamplerState(0, 13, 0), D3D_OK);
    EXPECT_EQ(dev->setSamplerState(16, 1, 0), ERR_INVALIDCALL);
    EXPECT_EQ(dev->setTextureStageState(0, 12, 0), ERR_INVALIDCALL);
    EXPECT_EQ(dev->setTextureStageState(3, TSS_CONSTANT, 0), D3D_OK);
    EXPECT_EQ(dev->setPixelShader(nullptr), D3D_OK);
    EXPECT_EQ(dev->setVertexDeclaration(nullptr), D3D_OK);
}

TEST_F(Fixture, EngineVertexFormat) {
    VertexElement e[20];
    ASSERT_TRUE(fvfToDeclaration(FVF_ENGINE_VERTEX, e, 20));
    struct {
        uint16_t offset;
        uint8_t type, usage;
    } want[] = {{0, DECLTYPE_FLOAT3, DECLUSAGE_POSITION},    {12, DECLTYPE_FLOAT4, DECLUSAGE_BLENDWEIGHT},
                {28, DECLTYPE_D3DCOLOR, DECLUSAGE_BLENDINDICES}, {32, DECLTYPE_FLOAT3, DECLUSAGE_NORMAL},
                {44, DECLTYPE_D3DCOLOR, DECLUSAGE_COLOR},     {48, DECLTYPE_FLOAT2, DECLUSAGE_TEXCOORD}};
    // Each offset is the sum of the sizes before it: 12, then 12 + 16 = 28, 32, 44 and 48. The
    // last 8 bytes bring the vertex to 56, as fvfVertexSize() must agree.
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(e[i].offset, want[i].offset) << i;
        EXPECT_EQ(e[i].type, want[i].type) << i;
        EXPECT_EQ(e[i].usage, want[i].usage) << i;
    }
    // Stream 0xFF marks the end of a declaration, so exactly six elements were written.
    EXPECT_EQ(e[6].stream, 0xFF);
    EXPECT_EQ(fvfVertexSize(FVF_ENGINE_VERTEX), 56u);
}

TEST_F(Fixture, DrawsFromUserMemoryUnbindStreams) {
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(dev->createVertexBuffer(56 * 3, 0, FVF_ENGINE_VERTEX, POOL_MANAGED, &vb), D3D_OK);
    dev->setStreamSource(0, vb, 0, 56);
    dev->setFVF(FVF_ENGINE_VERTEX);
    uint8_t verts[56 * 3] = {};
    uint16_t idx[3] = {0, 1, 2};
    // The arguments are the same as in the accepted draw below; the only thing lacking is
    // beginScene().
    EXPECT_EQ(dev->drawIndexedPrimitiveUP(PT_TRIANGLELIST, 0, 3, 1, idx, FMT_INDEX16, verts, 56), ERR_INVALIDCALL);
    ASSERT_EQ(dev->beginScene(), D3D_OK);
    EXPECT_EQ(dev->drawIndexedPrimitiveUP(PT_TRIANGLELIST, 0, 3, 1, idx, FMT_INDEX16, verts, 56), D3D_OK);
    ASSERT_EQ(dev->endScene(), D3D_OK);
    EXPECT_EQ(vb->release(), 0u);  // the draw dropped the stream binding
    // Just one entry, so the draw refused outside the scene was not recorded.
    ASSERT_EQ(dev->draws.size(), 1u);
    EXPECT_TRUE(dev->draws[0].fromUserMemory);
}

TEST_F(Fixture, BufferLocksAreBounded) {
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(dev->createIndexBuffer(12, USAGE_WRITEONLY, FMT_INDEX16, POOL_MANAGED, &ib), D3D_OK);
    void* p = nullptr;
    // The offset lies inside the 12 bytes but 8 + 8 = 16 runs past the end, so the sum has to be
    // checked.
    EXPECT_EQ(ib->lock(8, 8, &p, 0), ERR_INVALIDCALL);
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(ib->lock(0, 0, &p, 0), D3D_OK);
    std::memset(p, 0xAB, 12);
    EXPECT_EQ(ib->unlock(), D3D_OK);
    // A second unlock has no lock to match and is refused.
    EXPECT_EQ(ib->unlock(), ERR_INVALIDCALL);
    dev->failNext("lock", ERR_INVALIDCALL);
    EXPECT_EQ(ib->lock(0, 0, &p, 0), ERR_INVALIDCALL);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(ib->release(), 0u);
    // The 16-bit buffer created below with the same size and pool succeeds, so the index format is
    // the reason for this refusal.
    EXPECT_EQ(dev->createIndexBuffer(12, 0, FMT_INDEX32, POOL_MANAGED, &ib), ERR_INVALIDCALL);
    EXPECT_EQ(ib, nullptr);
    ASSERT_EQ(dev->createIndexBuffer(12, 0, FMT_INDEX16, POOL_MANAGED, &ib), D3D_OK);
    ib->release();
}

TEST_F(Fixture, ShaderTokensAreChecked) {
    const uint32_t good[] = {0xFFFE0101u, 0x0000001Fu, 0x80000000u, 0x900F0000u, 0x00000001u, 0xC00F0000u,
                             0x90E40000u, 0x0000FFFFu};
    VertexShader* s = nullptr;
    ASSERT_EQ(dev->createVertexShader(good, 8, &s), D3D_OK);
    uint32_t size = 0;
    s->getFunction(nullptr, &size);
    // With a null buffer getFunction() only reports the size, in bytes and not tokens: 8 x 4 = 32.
    EXPECT_EQ(size, 32u);
    s->release();
    EXPECT_EQ(dev->createVertexShader(good, 7, &s), ERR_INVALIDCALL);  // end token outside the stream
    EXPECT_EQ(s, nullptr);
    uint32_t ps[8];
    std::memcpy(ps, good, sizeof ps);
    // Only the first token differs from the accepted stream, so this refusal and the next come
    // from the version check.
    ps[0] = 0xFFFF0200u;
    EXPECT_EQ(dev->createVertexShader(ps, 8, &s), ERR_INVALIDCALL);
    ps[0] = 0xFFFE0300u;
    EXPECT_EQ(dev->createVertexShader(ps, 8, &s), ERR_INVALIDCALL);
}

} // namespace
