/*
 * Exercises the device's vertex buffers, index buffers and vertex shaders from creation to
 * release, and the fatal errors when creating one fails. A test makes the device first, because
 * recording() gives the device made last, then creates records into rcptr handles and compares
 * their fields and the calls the fake noted. A refusal is armed with failNext just ahead of the
 * call that is to meet it. For shaders, bytesOf turns words into bytes and openBytes turns bytes
 * into the stream CreateVShader reads.
 */
#include <cstring>

#include "graphics3d/L3DIBuffer.h"
#include "graphics3d/L3DVBuffer.h"
#include "graphics3d/L3DVShader.h"
#include "tests/graphics3d/g3d_env.h"
#include "tests/support/byte_writer.h"

using namespace os::d3d9;
using noxl::rcptr;

namespace g3dtest {
namespace {

// mov oPos, v0 after dcl_position v0, in vs_1_1.
const std::vector<uint32_t> kPassThrough = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000,
                                            0x00000001, 0xC00F0000, 0x90E40000, 0x0000FFFF};

std::vector<uint8_t> bytesOf(const std::vector<uint32_t>& words) {
    testsupport::ByteWriter w;
    for (uint32_t v : words) w.u32(v);
    return w.take();
}

class BufferTest : public G3dTest {
protected:
    template <class B>
    static std::vector<uint8_t> contents(B* buffer) {
        BufferDesc d;
        buffer->getDesc(&d);
        void* p = nullptr;
        // Offset 0 and size 0 lock the whole buffer, as in Direct3D 9. The check cannot be an
        // ASSERT, which returns without a value, and the bytes must be copied out before unlock
        // ends the pointer's life.
        EXPECT_TRUE(succeeded(buffer->lock(0, 0, &p, LOCK_READONLY)));
        std::vector<uint8_t> out(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + d.size);
        buffer->unlock();
        return out;
    }
    // A stream over the bytes, named like a file.
    static void openBytes(noxl::DData& s, const std::vector<uint8_t>& bytes) {
        rcptr<unsigned char> block;
        // The spare byte keeps the block from being zero bytes long when the input is empty; the
        // length given to OpenMemory leaves it out, so that case still opens as an empty stream.
        block.Allocate(bytes.size() + 1);
        if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
        ASSERT_TRUE(s.OpenMemory("shader/normal_b0", block, static_cast<int64_t>(bytes.size()), noxl::DData::kMemRead));
    }
};

TEST_F(BufferTest, FillCopiesNoMoreThanTheBufferHolds) {
    createDevice();
    // The source is 224 bytes, 56 more than the 168 that CreateVBuffer is told to take. The values
    // 0 to 223 are all different, so a copy from the wrong offset shows.
    std::vector<uint8_t> vertices(56 * 4);
    for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = static_cast<uint8_t>(i);
    rcptr<L3DVBuffer> vb;
    device.CreateVBuffer(vb, vertices.data(), 56 * 3);
    EXPECT_EQ(recording()->count("createVertexBuffer 168 usage=0x8 fvf=0x815e pool=1"), 1u);
    EXPECT_EQ(vb->length, 168u);
    EXPECT_EQ(vb->fvf, 0x815Eu);
    EXPECT_EQ(vb->kind, kL3DBufferManaged);
    EXPECT_EQ(contents(vb->buffer), std::vector<uint8_t>(vertices.begin(), vertices.begin() + 168));
    std::vector<uint8_t> more(56 * 4, 0x5A);
    vb->Fill(more.data(), static_cast<uint32_t>(more.size()));
    EXPECT_EQ(contents(vb->buffer), std::vector<uint8_t>(168, 0x5A));
    // A lock that fails copies nothing (the per-frame refill just skips a frame).
    recording()->failNext("lock", ERR_INVALIDCALL);
    std::vector<uint8_t> zeros(168, 0);
    // Fill meets the one armed failure, so the lock inside contents() works again and still finds
    // the 0x5A bytes.
    vb->Fill(zeros.data(), 168);
    EXPECT_EQ(contents(vb->buffer), std::vector<uint8_t>(168, 0x5A));

    const uint16_t indices[] = {0, 1, 2, 2, 1, 3};
    rcptr<L3DIBuffer> ib;
    device.CreateIBuffer(ib, indices, sizeof(indices));
    EXPECT_EQ(recording()->count("createIndexBuffer 12 usage=0x8 fmt=101 pool=1"), 1u);
    // Six 16-bit indices make 12 bytes, low byte first: index 3 reads back as 3, 0.
    EXPECT_EQ(contents(ib->buffer), std::vector<uint8_t>({0, 0, 1, 0, 2, 0, 2, 0, 1, 0, 3, 0}));
    // A managed buffer survives resets as it is.
    IndexBuffer* before = ib->buffer;
    ib->_Reset();
    vb->_Reset();
    EXPECT_EQ(ib->buffer, before);
    EXPECT_FALSE(ib->contentsLost || vb->contentsLost);
}

TEST_F(BufferTest, SoftwareDevicesGetSoftwareBuffers) {
    // Set before createDevice, which uses the result up on its first attempt; the second attempt
    // succeeds with software processing, and the buffers' usage then gains 0x10 (0x8 becomes
    // 0x18).
    fake.createDeviceResults = {ERR_NOTAVAILABLE}; // mixed processing refused
    createDevice();
    ASSERT_FALSE(device.capabilities & kL3DCapVertexShader);
    rcptr<L3DVBuffer> vb;
    device._CreateVBuffer(vb, 56);
    rcptr<L3DIBuffer> ib;
    device._CreateIBuffer(ib, 6);
    EXPECT_EQ(recording()->count("createVertexBuffer 56 usage=0x18 fvf=0x815e pool=1"), 1u);
    EXPECT_EQ(recording()->count("createIndexBuffer 6 usage=0x18 fmt=101 pool=1"), 1u);
}

TEST_F(BufferTest, RecordsLeaveTheListsWithTheirLastHandle) {
    createDevice();
    rcptr<L3DVBuffer> a, b;
    device._CreateVBuffer(a, 56);
    device._CreateVBuffer(b, 112);
    rcptr<L3DVBuffer> copy = a;
    EXPECT_EQ(device.vertexBuffers.GetCount(), 2);
    // Two handles share this record, so it stays listed until copy is cleared as well.
    a = nullptr;
    EXPECT_EQ(device.vertexBuffers.GetCount(), 2);
    copy = nullptr;
    EXPECT_EQ(device.vertexBuffers.GetCount(), 1);
    EXPECT_EQ(device.vertexBuffers.GetHead().get(), b.get());
    rcptr<L3DIBuffer> ib;
    device._CreateIBuffer(ib, 6);
    // Destroyed while b and ib are still held: the records outlive the device, cut off from it
    // with a null owner, and releasing them later must work with the lists already empty.
    device.Destroy();
    EXPECT_EQ(b->owner, nullptr);
    EXPECT_EQ(b->buffer, nullptr);
    EXPECT_EQ(ib->owner, nullptr);
    EXPECT_EQ(device.vertexBuffers.GetCount(), 0);
    EXPECT_EQ(device.indexBuffers.GetCount(), 0);
    b->Fill("x", 1); // nothing to fill any more
    b = nullptr;
    ib = nullptr;
}

TEST_F(BufferTest, CreationFailuresAreFatal) {
    createDevice();
    rcptr<L3DVBuffer> vb;
    rcptr<L3DIBuffer> ib;
    recording()->failNext("createVertexBuffer", ERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(fatal([&] { device._CreateVBuffer(vb, 56); }), "[L3DDevice::_CreateVBuffer] ビデオメモリが不足しています");
    recording()->failNext("createIndexBuffer", ERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(fatal([&] { device.CreateIBuffer(ib, "ab", 2); }), "[L3DDevice::_CreateIBuffer] ビデオメモリが不足しています");
    EXPECT_FALSE(vb);
    EXPECT_FALSE(ib);
    // A buffer that cannot be locked for its first contents is no buffer either.
    recording()->failNext("lock", ERR_INVALIDCALL);
    EXPECT_EQ(fatal([&] { device.CreateVBuffer(vb, "abcd", 4); }), "[L3DDevice::_CreateVBuffer] ビデオメモリが不足しています");
    recording()->failNext("lock", ERR_INVALIDCALL);
    EXPECT_EQ(fatal([&] { device.CreateIBuffer(ib, "ab", 2); }), "[L3DDevice::_CreateIBuffer] ビデオメモリが不足しています");
    EXPECT_FALSE(vb);
    EXPECT_FALSE(ib);
    // Neither count can be negative, so a zero sum means that no failed record stayed in either
    // list.
    EXPECT_EQ(device.vertexBuffers.GetCount() + device.indexBuffers.GetCount(), 0);
}

TEST_F(BufferTest, VertexShadersFromScrambledFiles) {
    createDevice();
    noxl::DData s;
    openBytes(s, testsupport::positionKeyed(bytesOf(kPassThrough)));
    rcptr<L3DVShader> vs;
    device.CreateVShader(vs, s);
    ASSERT_TRUE(vs);
    EXPECT_NE(vs->shader, nullptr);
    // kPassThrough is 32 bytes, so 8 tokens reach the device once the position key is undone.
    EXPECT_EQ(recording()->count("createVertexShader 8 tokens"), 1u);
    EXPECT_EQ(device.vertexShaders.GetCount(), 1);
    rcptr<L3DVShader> second;
    s.Seek(4, noxl::kDSeekBegin); // the whole stream is read whatever its position
    device.CreateVShader(second, s);
    EXPECT_EQ(device.vertexShaders.GetCount(), 2);
    second = nullptr;
    EXPECT_EQ(device.vertexShaders.GetCount(), 1);
    device.Destroy();
    EXPECT_EQ(vs->owner, nullptr);
    EXPECT_EQ(vs->shader, nullptr);
}

TEST_F(BufferTest, BadShaderFilesAreFatalAndNameTheStream) {
    createDevice();
    std::vector<uint32_t> noEnd = kPassThrough;
    noEnd.pop_back();
    std::vector<uint32_t> pixel = kPassThrough;
    pixel[0] = 0xFFFF0101; // ps_1_1
    // Rounding down and adding one word always lands above the limit. The version and end words
    // are put in place so that the size is what gets it refused.
    std::vector<uint32_t> huge(kL3DMaxShaderBytes / 4 + 1, 0);
    huge[0] = 0xFFFE0101;
    huge.back() = 0x0000FFFF;
    // m4x4 oPos, v0, r9: the matrix's rows r9 to r12 run past the last temporary.
    std::vector<uint32_t> rows = kPassThrough;
    rows.insert(rows.end() - 1, {0x00000014, 0xC00F0000, 0x90E40000, 0x80E40009});
    std::vector<uint8_t> ragged = bytesOf(kPassThrough);
    // 30 bytes are left, which is no whole number of 4-byte words.
    ragged.resize(ragged.size() - 2);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // True when CreateVShader passes the words on and the device refuses them; false when the
        // byte count alone stops them first.
        bool reachesDevice;
    } cases[] = {
        {"not scrambled", bytesOf(kPassThrough), true},
        {"no end token", testsupport::positionKeyed(bytesOf(noEnd)), true},
        {"pixel shader", testsupport::positionKeyed(bytesOf(pixel)), true},
        {"matrix rows past r11", testsupport::positionKeyed(bytesOf(rows)), true},
        {"empty", {}, false},
        {"ragged", testsupport::positionKeyed(ragged), false},
        {"too large", testsupport::positionKeyed(bytesOf(huge)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recording()->clearCalls();
        noxl::DData s;
        openBytes(s, c.bytes);
        rcptr<L3DVShader> vs;
        EXPECT_EQ(fatal([&] { device.CreateVShader(vs, s); }),
                  "[L3DDevice::CreateVShader] 頂点シェーダを作成できませんでした(shader/normal_b0)");
        EXPECT_FALSE(vs);
        EXPECT_EQ(recording()->count("createVertexShader refused"), c.reachesDevice ? 1u : 0u);
        if (!c.reachesDevice) {
            EXPECT_EQ(recording()->count("createVertexShader"), 0u);
        }
    }
    EXPECT_EQ(device.vertexShaders.GetCount(), 0);
}

} // namespace
} // namespace g3dtest
