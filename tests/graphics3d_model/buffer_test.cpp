// Compiled and stored draw data become the device's vertex and index buffers.
#include <cstring>

#include "graphics3d/L3DIBuffer.h"
#include "graphics3d/L3DPartData.h"
#include "graphics3d/L3DVBuffer.h"
#include "model_env.h"
#include "tests/graphics3d/g3d_env.h"

using noxl::rcptr;

namespace {

// Models go through the file writer and loader first, so the draw data under test is what a loaded
// file yields, not structures built by hand.
class ModelBufferTest : public g3dtest::G3dTest {
protected:
    static rcptr<L3DObjectData> load(const dgo::Model& model) { return loadModelBytes(dgo::writeModel(model)); }
    template <class B>
    static std::vector<uint8_t> contents(B* buffer) {
        os::d3d9::BufferDesc d;
        buffer->getDesc(&d);
        void* p = nullptr;
        // Offset 0 and size 0 lock the whole buffer. The bytes are copied out before unlock,
        // because the pointer is no longer valid afterwards.
        EXPECT_TRUE(os::d3d9::succeeded(buffer->lock(0, 0, &p, os::d3d9::LOCK_READONLY)));
        std::vector<uint8_t> out(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + d.size);
        buffer->unlock();
        return out;
    }
};

TEST_F(ModelBufferTest, DrawDataBecomesBuffers) {
    createDevice();
    rcptr<L3DObjectData> m = load(richModel(12));
    rcptr<L3DPartData> body = m->GetPartDataFromNumber(1), arm = m->GetPartDataFromNumber(2);
    // Only the arm is compiled here. The body's runtimes are used just as loading left them, so
    // the loop covers both sources of draw data.
    arm->CompileRuntime();
    for (L3DPartData* p : {body.get(), arm.get()}) {
        const L3D_PARTDATA_RUNTIME& r = p->runtimes[0];
        rcptr<L3DVBuffer> vb;
        rcptr<L3DIBuffer> ib;
        r.CreateBuffers(device, nullptr, vb, ib);
        ASSERT_TRUE(vb && ib);
        EXPECT_EQ(vb->length, 3u * 56);
        EXPECT_EQ(vb->fvf, 0x815Eu);
        const uint8_t* v = reinterpret_cast<const uint8_t*>(r.vertices.get());
        EXPECT_EQ(contents(vb->buffer), std::vector<uint8_t>(v, v + 3 * 56));
        EXPECT_EQ(contents(ib->buffer), (std::vector<uint8_t>{0, 0, 1, 0, 2, 0}));
    }
    // One record per part, each 3 * 56 = 168 bytes. This has to be checked before the next
    // CreateBuffers call, which asks for another vertex buffer.
    EXPECT_EQ(recording()->count("createVertexBuffer 168 usage=0x8 fvf=0x815e pool=1"), 2u);

    // A part instance's own copy goes into its buffer.
    std::vector<L3D_RENDERER_VERTEX> copy(body->runtimes[0].vertices.get(), body->runtimes[0].vertices.get() + 3);
    // The copy must differ from the shared vertices, otherwise a buffer filled from the part data
    // would pass too.
    copy[2].pos[1] = 42;
    rcptr<L3DVBuffer> vb;
    rcptr<L3DIBuffer> ib;
    body->runtimes[0].CreateBuffers(device, copy.data(), vb, ib);
    const uint8_t* c = reinterpret_cast<const uint8_t*>(copy.data());
    EXPECT_EQ(contents(vb->buffer), std::vector<uint8_t>(c, c + 3 * 56));
}

TEST_F(ModelBufferTest, MaterialThatDrawsNothingHasNoBuffers) {
    createDevice();
    // With a count of 0 the material has no vertices.
    dgo::Model model = materialModel(8, 0);
    rcptr<L3DObjectData> m = load(model);
    rcptr<L3DPartData> p = m->GetPartDataFromNumber(1);
    p->CompileRuntime();
    rcptr<L3DVBuffer> vb;
    rcptr<L3DIBuffer> ib;
    p->runtimes[0].CreateBuffers(device, nullptr, vb, ib);
    EXPECT_FALSE(vb);
    EXPECT_FALSE(ib);
    // Null pointers alone would not show that the device was never asked for a vertex buffer.
    EXPECT_EQ(g3dtest::callsStartingWith(recording(), "createVertexBuffer").size(), 0u);
}

} // namespace
