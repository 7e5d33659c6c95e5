// Renderer set-up: the shader archive, fog, the object-instance list, the vertex-shader
// choice and the camera matrices.
#include <cmath>
#include <cstring>
#include <limits>

#include "audio/DsndManager.h"
#include "audio/LSeManager.h"
#include "base/DMFile.h"
#include "base/lfm.h"
#include "graphics3d/L3DTexture.h"
#include "graphics3d/L3DVShader.h"
#include "tests/graphics3d_renderer/renderer_env.h"
#include "tests/support/byte_writer.h"
#include "tests/support/image_writers.h"
#include "tests/support/temp_dir.h"

namespace rendertest {
namespace {

TEST_F(RendererTest, CreateLoadsTheFiftyShadersAndRegistersSystem) {
    createRenderer();
    // Ten kinds times five bone variants, one device shader for each pair.
    EXPECT_EQ(recording()->count("createVertexShader"), 50u);
    for (int kind = 0; kind < L3DRenderer::kShaderKinds; ++kind)
        for (int variant = 0; variant < L3DRenderer::kBoneVariants; ++variant)
            ASSERT_NE(renderer->GetVShader(kind, variant), nullptr) << kind << "/" << variant;
    EXPECT_EQ(renderer->frameRate, 60);
    // The matrix block of kind 3 starts at register c7 and takes three registers per matrix.
    EXPECT_EQ(renderer->matrixBase[3], 7);
    EXPECT_EQ(renderer->matrixStride[3], 3);
    ASSERT_NE(renderer->systemName, nullptr);
    // Names are folded, so the upper-case query reaches the same entry.
    EXPECT_EQ(renderer->names.GetNnid("SYSTEM"), renderer->systemName);
    EXPECT_FALSE(renderer->seManager);  // no sound manager given
    ASSERT_TRUE(renderer->effectManager);
    EXPECT_EQ(renderer->effectManager->GetRenderer(), renderer.get());
    // With no sound manager the sound-effect handle is empty, and StopAll has to cope with that.
    renderer->StopAll();  // only the effect roots to free

    // Release gives the shaders back to the device's list and clears the name registry, while the
    // renderer object itself stays usable for these checks.
    renderer->Release();
    EXPECT_EQ(device.vertexShaders.GetCount(), 0);
    EXPECT_EQ(renderer->names.GetNnidCount(), 0);
}

// The sound-effect manager exists only when Create gets a sound manager. The test keeps its own
// handle to the sound manager and passes a view of it.
TEST_F(RendererTest, SoundEffectGroupsComeWithASoundManager) {
    noxl::rcptr<noxl::DsndManager> sound = noxl::rcptr<noxl::DsndManager>::Make();
    createRenderer(archivePath(), noxl::rcptr<noxl::DsndManager>::View(sound.get()));
    ASSERT_TRUE(renderer->seManager);
    EXPECT_EQ(renderer->seManager->GetActiveHead(), nullptr);
    renderer->StopAll();
    renderer->Release();
    EXPECT_FALSE(renderer->seManager);
}

// The built archive's entries as stored, less the ones named.
std::vector<uint8_t> archiveWithout(const std::string& missing) {
    noxl::DData stream;
    EXPECT_TRUE(stream.Open(archivePath().c_str()));
    noxl::DMFile archive;
    EXPECT_TRUE(archive.Open(stream));
    std::vector<testsupport::DmfEntry> entries;
    for (const char* kind : {"normal", "highlight", "furlight", "texlight", "texhighlight", "texfurlight", "edge",
                             "line", "linecolor", "nolight"}) {
        for (int variant = 0; variant < 5; ++variant) {
            const std::string name = std::string(kind) + "_b" + std::to_string(variant);
            // A name that matches no entry leaves the set whole, which the test below uses as its
            // control.
            if (name == missing) continue;
            noxl::DData entry;
            EXPECT_TRUE(archive.OpenEntry(entry, name.c_str())) << name;
            std::vector<uint8_t> bytes(static_cast<size_t>(entry.GetSize()));
            EXPECT_EQ(entry.Read(static_cast<int64_t>(bytes.size()), bytes.data()), static_cast<int64_t>(bytes.size()));
            entries.push_back({name, bytes});
        }
    }
    return testsupport::buildDmf(entries);
}

// Three archives: one lacking a single variant, a complete one rewritten the same way, and a file
// that is no archive. The first failure names the kind but not the variant; the last comes before
// any kind is looked up, so its message names none.
TEST_F(RendererTest, ArchiveFailuresNameTheArchiveOrTheKind) {
    testsupport::TempDir dir;
    createDevice();
    const std::string lacking = dir.write("lacking.csa", archiveWithout("edge_b4"));
    EXPECT_EQ(fatal([&] { createRenderer(lacking); }),
              "[L3DRenderer::Create] レンダリングシェーダファイル\"edge\"が開けない");
    // The fatal error left the previous renderer partly created, so the next attempt starts with a
    // new one. The device is reused.
    renderer = noxl::rcptr<L3DRenderer>::Make();
    const std::string whole = dir.write("whole.csa", archiveWithout(""));
    createRenderer(whole);  // the same entries, rewritten, load
    // Kind 6, variant 4 is "edge_b4", the entry missing before. Its loading shows that the failure
    // came from the gap and not from the rewriting.
    EXPECT_NE(renderer->GetVShader(6, 4), nullptr);
    renderer = noxl::rcptr<L3DRenderer>::Make();
    const std::string text = dir.write("text.csa", std::string("not an archive"));
    EXPECT_EQ(fatal([&] { createRenderer(text); }), "[L3DRenderer::Create] レンダリングシェーダファイルが開けない");
}

TEST_F(RendererTest, TexturesAreSharedByPackAndName) {
    testsupport::TempDir dir;
    // Packs and the application folder are global state, so they are reset here and again at the
    // end to keep tests independent.
    lfmClearPack();
    lfmSetApplicationFolder((dir.path() + "/").c_str());
    const uint32_t pack = static_cast<uint32_t>(lfmRegistPack("data"));
    testsupport::PngSpec png;
    png.width = png.height = 4;
    // Three samples for each of the 4 x 4 pixels, 48 in all.
    png.samples.assign(4 * 4 * 3, 200);
    dir.write("data/a/b.png", testsupport::writePng(png));
    createRenderer();
    const noxl::rcptr<L3DTexture> first = renderer->LoadTexture("a/b.png", pack, 0);
    ASSERT_TRUE(first);
    char key[64];
    // The key joins pack number and file name with a slash, so equal names in different packs stay
    // apart; pack 0 gives "0/a/b.png".
    L3DRenderer::_TextureKey(key, sizeof key, pack, "a/b.png");
    EXPECT_STREQ(first->name, key);
    // The second load returns the object still held by `first`, and the device sees a single
    // createTexture.
    EXPECT_EQ(renderer->LoadTexture("a/b.png", pack, 0).get(), first.get());
    EXPECT_EQ(recording()->count("createTexture"), 1u);
    L3DRenderer::_TextureKey(key, sizeof key, 0, "a/b.png");
    EXPECT_STREQ(key, "0/a/b.png");
    lfmClearPack();
    lfmSetApplicationFolder("");
}

// Each channel is limited to 0..1, multiplied by 255 and rounded to the nearest integer, ties to
// even; the top byte stays 0. Unclamped, 2.0 would give 510 = 0x1FE and spill out of the red byte.
// NaN counts as 0 and plus infinity as 1, so (NaN, 0.25, inf) gives 0x000040FF, with 63.75 rounded
// to 64.
TEST(RendererFog, ChannelsAreClampedBeforeTheyAreScaled) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float r, g, b;
        uint32_t colour;
    } cases[] = {
        {1.0f, 0.5f, 0.0f, 0x00FF8000},  // 127.5 rounds to the even 128
        {2.0f, -1.0f, 0.0f, 0x00FF0000},  // out of range stays in its own channel
        {0.0f, 0.0f, 1.5f, 0x000000FF},
        {nan, 0.25f, inf, 0x000040FF},
        {-inf, nan, 0.5f / 255.0f, 0x00000000},  // 0.5 rounds to the even 0
        {1.5f / 255.0f, 1.0f, -0.0f, 0x0002FF00},  // 1.5 rounds to the even 2
    };
    L3DRenderer renderer;
    for (const Case& c : cases) {
        renderer.SetFog(c.r, c.g, c.b);
        EXPECT_EQ(renderer.fogColour, c.colour) << c.r << " " << c.g << " " << c.b;
    }
}

// Counts its Release calls and, if asked, takes itself off the renderer's list from inside the
// call. The counter lives in the test, so it can still be read once the instance is gone.
class CountingInstance : public L3DRendererInstance {
public:
    CountingInstance(L3DRenderer* r, bool removes, int* releases) : renderer(r), removes(removes), releases(releases) {}
    void Release() override {
        ++*releases;
        // Removal comes last: it may drop the final reference to this object, so no member may be
        // touched afterwards.
        if (removes) renderer->RemoveObjectInstance(this);
    }
    L3DRenderer* renderer;
    bool removes;
    int* releases;
};

TEST(LinearFog, CoefficientsOfTheFactor) {
    struct Row {
        bool enabled;
        float start, end;
        bool on;
        float scale, offset;
    } rows[] = {
        {true, 10.0f, 50.0f, true, -1.0f / 40.0f, 50.0f / 40.0f},
        {true, 0.0f, 100.0f, true, -0.01f, 1.0f},
        {true, 50.0f, 10.0f, true, 1.0f / 40.0f, 10.0f / -40.0f},
        {true, 20.0f, 20.0f, false, 0.0f, 0.0f},  // no slope: fog off, never a division by zero
        {true, 0.0f, 0.0f, false, 0.0f, 0.0f},
        {false, 10.0f, 50.0f, false, 0.0f, 0.0f},
    };
    for (const Row& r : rows) {
        // The starting value 7 shows that both outputs are written as 0 even when fog is off.
        float scale = 7, offset = 7;
        EXPECT_EQ(l3dLinearFog(r.enabled, r.start, r.end, scale, offset), r.on) << r.start << " " << r.end;
        EXPECT_FLOAT_EQ(scale, r.scale);
        EXPECT_FLOAT_EQ(offset, r.offset);
        if (r.on) {  // the factor is 1 at the start and 0 at the end
            EXPECT_NEAR(r.start * scale + offset, 1.0f, 1e-6f);
            EXPECT_NEAR(r.end * scale + offset, 0.0f, 1e-6f);
        }
    }
}

// The second instance never removes itself, so a loop that merely waited for the list to empty
// would not end. Release must call each instance once and still leave the list empty, whether an
// instance unlinks itself or not.
TEST(RendererInstances, ReleaseEndsEvenWhenAnInstanceStaysOnTheList) {
    L3DRenderer renderer;
    int releases[3] = {};
    renderer._AddObjectInstance(noxl::rcptr<L3DRendererInstance>::Adopt(new CountingInstance(&renderer, true, &releases[0])));
    renderer._AddObjectInstance(noxl::rcptr<L3DRendererInstance>::Adopt(new CountingInstance(&renderer, false, &releases[1])));
    // The test holds a handle to this one as well, so the object outlives its own removal from the
    // list.
    const auto third = noxl::rcptr<L3DRendererInstance>::Adopt(new CountingInstance(&renderer, true, &releases[2]));
    renderer._AddObjectInstance(third);
    EXPECT_EQ(renderer.GetObjectInstanceCount(), 3);
    renderer.RemoveObjectInstance(nullptr);  // not listed: nothing happens
    EXPECT_EQ(renderer.GetObjectInstanceCount(), 3);
    renderer.Release();
    EXPECT_EQ(renderer.GetObjectInstanceCount(), 0);
    EXPECT_EQ(releases[0], 1);
    EXPECT_EQ(releases[1], 1);
    EXPECT_EQ(releases[2], 1);
}

TEST_F(RendererTest, VertexProcessingFollowsTheConstantsTheShaderNeeds) {
    // The expected modes agree with base + stride * variant compared with 14. Kind 0: 8 + 3 * 2 =
    // 14 fits, 8 + 3 * 3 = 17 does not. Kind 1 has base 9, so variant 2 needs 15 and goes to
    // software.
    createDevice([](os::d3d9::FakeDirect3D9::Adapter& a) { a.caps.maxVertexShaderConst = 14; });
    createRenderer();
    // Drops the calls recorded during creation, so the counts below cover the steps alone.
    recording()->clearCalls();
    // normal: matrix base 8, stride 3: variants 0 to 2 fit in 14 registers, 3 does not.
    struct Step {
        int kind, variant;
        bool software;
    } steps[] = {{0, 0, false}, {0, 2, false}, {0, 3, true}, {9, 0, false}, {1, 2, true}};
    for (const Step& s : steps) {
        renderer->_SetVShader(s.kind, s.variant);
        EXPECT_EQ(device.softwareVertexProcessing, s.software) << s.kind << "/" << s.variant;
        EXPECT_EQ(device.lastVertexShader, renderer->GetVShader(s.kind, s.variant)->shader);
    }
    // The device starts in hardware mode, and the five steps switch to software, back, and to
    // software again.
    EXPECT_EQ(recording()->count("setSoftwareVertexProcessing"), 3u);  // only the changes
    // The count is taken before the repeat of the last step, so the check does not depend on how
    // many calls the steps made.
    const size_t shaders = recording()->count("setVertexShader");
    renderer->_SetVShader(1, 2);  // the same again: nothing sent
    EXPECT_EQ(recording()->count("setVertexShader"), shaders);
    EXPECT_EQ(recording()->count("setSoftwareVertexProcessing"), 3u);
}

// Variant 0 is the least demanding choice, yet with shader version 0 it still runs in software;
// the register limit no longer decides.
TEST_F(RendererTest, WithoutVertexShadersEveryPassIsSoftware) {
    createDevice([](os::d3d9::FakeDirect3D9::Adapter& a) { a.caps.vertexShaderVersion = 0; });
    createRenderer();
    for (int kind = 0; kind < L3DRenderer::kShaderKinds; ++kind) {
        renderer->_SetVShader(kind, 0);
        EXPECT_TRUE(device.softwareVertexProcessing) << kind;
    }
}

// SetViewProjection computes the product and its transpose at once and clears the cache flags. The
// inverses and aspect factors are made by their getters, so they must be read through these and
// not from the members.
TEST(RendererCamera, DerivedMatricesAreMadeOnFirstUse) {
    L3DRenderer renderer;
    LMat view, projection;
    D3DXMatrixTranslation(&view, 1.0f, 2.0f, 3.0f);
    D3DXMatrixPerspectiveFovRH(&projection, 1.0f, 4.0f / 3.0f, 1.0f, 100.0f);
    renderer.SetViewProjection(view, projection);
    EXPECT_EQ(renderer.matrixCacheFlags, 0u);
    EXPECT_FLOAT_EQ(renderer.viewProjectionTransposed.m[0][3], renderer.viewProjection.m[3][0]);
    LMat product;
    D3DXMatrixMultiply(&product, &renderer.viewProjection, &renderer.GetInverseViewProjection());
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(product.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f) << i << j;
    const float* aspect = renderer.GetAspectFactors();
    // The projection was built with aspect 4/3, so its x scale is 3/4 of its y scale; the two
    // factors are that ratio and its reciprocal.
    EXPECT_NEAR(aspect[0], 0.75f, 1e-5f);
    EXPECT_NEAR(aspect[1], 4.0f / 3.0f, 1e-5f);
    // Two getters have set three bits, so a getter can also fill values it depends on.
    EXPECT_EQ(renderer.matrixCacheFlags, 7u);

    LMat zero = {};
    // The flags stood at 7, so this second call also shows that new matrices discard the cached
    // inverses. The comparison is by bytes: the fallback has to be the exact identity, not a close
    // result.
    renderer.SetViewProjection(view, zero);  // singular: the inverses are the identity
    D3DXMatrixMultiply(&product, &renderer.GetInverseProjection(), &renderer.identity);
    EXPECT_EQ(std::memcmp(&product, &renderer.identity, sizeof product), 0);
    EXPECT_EQ(std::memcmp(&renderer.GetInverseViewProjection(), &renderer.identity, sizeof product), 0);
}

// The reference's length, not the end of the pool, bounds the stored name, and both names must end
// together: "arm" does not match "ar", nor do six bytes of "armleg" match "arm". Quotes are
// stripped, so the five bytes "arm" with their quotes give arm, and a backslash before a quote
// keeps that quote in the name. Case is significant here, unlike in the name registry.
TEST(RendererOptionNames, StoredNamesMatchOnTheirOwnLength) {
    struct Case {
        const char* pool;
        int32_t length;
        const char* name;
        bool match;
    } cases[] = {
        {"armleg", 3, "arm", true},  // the pool goes on past the reference
        {"armleg", 6, "arm", false},
        {"arm", 3, "ar", false},
        {"\"arm\"\"leg\"", 5, "arm", true},
        {"a\\\"b", 4, "a\"b", true},
        {"ARM", 3, "arm", false},  // bytes, not letters
        {"arm\r\nleg", 8, "arm", true},  // a line end inside ends the name
    };
    for (const Case& c : cases)
        EXPECT_EQ(L3DRenderer::_MatchOptionName(c.pool, c.length, c.name), c.match) << c.pool << " " << c.length;
}

} // namespace
} // namespace rendertest
