/*
 * Checks how the engine picks adapters and formats, using a fake Direct3D whose adapters are plain
 * data the tests can change. Each test fills fake.adapters and then calls initEngine, which builds
 * the list of usable adapters. The lookups for display, depth and compressed formats are then
 * asked by the adapter's number in that list. Several tests change the fake after initialisation,
 * which works because the lookups ask Direct3D about format support at the time of the call.
 */
#include <functional>

#include "tests/graphics3d/g3d_env.h"

using namespace os::d3d9;
using Adapter = FakeDirect3D9::Adapter;

namespace g3dtest {
namespace {

class AdapterTest : public G3dTest {};

// One reason to turn an adapter down: a label for the failure trace and a function that breaks a
// capable adapter in just that way.
struct Rejection {
    const char* what;
    std::function<void(Adapter&)> spoil;
};

// Each spoiled first adapter is left out, so adapter number 0 is Direct3D's ordinal 1.
TEST_F(AdapterTest, RejectedAdaptersLeaveTheNextOrdinalAsNumberZero) {
    const Rejection cases[] = {
        {"no hardware rasterisation", [](Adapter& a) { a.caps.devCaps &= ~DEVCAPS_HWRASTERIZATION; }},
        {"no transformed vertices", [](Adapter& a) { a.caps.devCaps &= ~DEVCAPS_DRAWPRIMTLVERTEX; }},
        {"no depth mask", [](Adapter& a) { a.caps.primitiveMiscCaps &= ~PMISCCAPS_MASKZ; }},
        {"no counter-clockwise culling", [](Adapter& a) { a.caps.primitiveMiscCaps &= ~PMISCCAPS_CULLCCW; }},
        {"512 wide textures", [](Adapter& a) { a.caps.maxTextureWidth = 512; }},
        {"512 high textures", [](Adapter& a) { a.caps.maxTextureHeight = 512; }},
        {"no texture stage", [](Adapter& a) { a.caps.maxSimultaneousTextures = 0; }},
        {"caps fail", [](Adapter& a) { a.capsFail = true; }},
        {"identifier fails", [](Adapter& a) { a.identifierFails = true; }},
    };
    for (const Rejection& c : cases) {
        SCOPED_TRACE(c.what);
        // Both adapters are made anew for each case, so damage from the case before does not carry
        // over.
        fake.adapters = {capableAdapter("first"), capableAdapter("second")};
        c.spoil(fake.adapters[0]);
        initEngine();
        const auto& list = l3dGetAdapterList();
        ASSERT_TRUE(list);
        ASSERT_EQ(list->count, 1);
        // The list's own numbers close the gap, while adapterOrdinal keeps the number by which
        // Direct3D knows the adapter.
        EXPECT_EQ(list->entries[0].caps.adapterOrdinal, 1u);
        EXPECT_EQ(list->entries[0].identifier.description, "second");
        EXPECT_EQ(l3dGetAdapter(1), nullptr);
        // Shuts the engine down so that the next case builds its list again from the changed fake.
        l3dTerm();
    }
}

TEST_F(AdapterTest, AcceptsEveryCapableAdapterInOrder) {
    fake.adapters = {capableAdapter("a"), capableAdapter("b"), capableAdapter("c")};
    fake.adapters[1].caps.maxTextureWidth = 1024; // the least that is taken
    initEngine();
    ASSERT_EQ(l3dGetAdapterList()->count, 3);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(l3dGetAdapter(i)->caps.adapterOrdinal, i);
}

TEST_F(AdapterTest, NoUsableAdapterOrNoDirect3DIsFatal) {
    fake.adapters = {capableAdapter()};
    fake.adapters[0].caps.maxTextureWidth = 512;
    EXPECT_EQ(fatal([&] { initEngine(); }), "[l3dInit] 利用可能なDirect3D対応デバイスがありません");
    // An empty system ends with the same message as one whose adapters were all turned down. The
    // different message further down means Direct3D itself could not be had.
    fake.adapters.clear();
    EXPECT_EQ(fatal([&] { initEngine(); }), "[l3dInit] 利用可能なDirect3D対応デバイスがありません");
    installUnavailable();
    EXPECT_EQ(fatal([&] { l3dInit(nullptr); }), "[l3dInit] Direct3Dを使用できません");
    // Without an object the engine makes its own, here over the installed fake.
    fake.adapters = {capableAdapter()};
    installBackend(&fake);
    l3dInit(nullptr);
    EXPECT_EQ(l3dGetAdapterList()->count, 1);
    l3dTerm();
    // The backend points at this test's fake, so it is taken out again after the engine has been
    // shut down.
    installBackend(nullptr);
    EXPECT_EQ(l3dGetDirect3D(), nullptr);
}

TEST_F(AdapterTest, FullScreenFormatFollowsTheTableOrder) {
    Adapter a = capableAdapter();
    // X1R5G5B5 listed first: the table still prefers R5G6B5.
    a.modes.insert(a.modes.begin(), DisplayMode{640, 480, 60, FMT_X1R5G5B5});
    a.displayFormats.push_back(FMT_X1R5G5B5);
    a.modes.push_back({1024, 768, 75, FMT_X8R8G8B8}); // only at 32 bits
    fake.adapters = {a};
    initEngine();
    Format f = FMT_UNKNOWN;
    // Both 16-bit formats have a 640 by 480 mode here, so the choice shows which order decides.
    ASSERT_TRUE(_l3dFindDisplayFormat(0, &f, 16, 640, 480));
    EXPECT_EQ(f, FMT_R5G6B5);
    ASSERT_TRUE(_l3dFindDisplayFormat(0, &f, 32, 1024, 768));
    EXPECT_EQ(f, FMT_X8R8G8B8);
    // The size exists, but just with a 32-bit format, and the lookup does not fall back to another
    // depth.
    EXPECT_FALSE(_l3dFindDisplayFormat(0, &f, 16, 1024, 768));
    EXPECT_FALSE(_l3dFindDisplayFormat(0, &f, 24, 640, 480)); // no R8G8B8 modes
    EXPECT_FALSE(_l3dFindDisplayFormat(0, &f, 32, 1280, 960));
    EXPECT_FALSE(_l3dFindDisplayFormat(1, &f, 32, 640, 480)); // no such adapter number
    // Modes whose format the device refuses are passed over.
    fake.adapters[0].displayFormats = {FMT_X1R5G5B5};
    ASSERT_TRUE(_l3dFindDisplayFormat(0, &f, 16, 640, 480));
    EXPECT_EQ(f, FMT_X1R5G5B5);
}

TEST_F(AdapterTest, WindowModeUsesTheDesktopFormat) {
    fake.adapters = {capableAdapter()};
    initEngine();
    Format f = FMT_UNKNOWN;
    // Zero for bits and size asks for window mode, where the format comes from the desktop and not
    // from a list of modes.
    ASSERT_TRUE(_l3dFindDisplayFormat(0, &f, 0, 0, 0));
    EXPECT_EQ(f, FMT_X8R8G8B8);
    EXPECT_TRUE(_l3dCanRenderWindowed(*l3dGetAdapter(0)));
    fake.adapters[0].displayFormats = {FMT_R5G6B5}; // the desktop cannot be rendered to
    EXPECT_FALSE(_l3dCanRenderWindowed(*l3dGetAdapter(0)));
    EXPECT_FALSE(_l3dFindDisplayFormat(0, &f, 0, 0, 0));
}

TEST_F(AdapterTest, DepthFormatNeedsTwentyFourBits) {
    fake.adapters = {capableAdapter()};
    initEngine();
    Format f = FMT_UNKNOWN;
    ASSERT_TRUE(_l3dFindDepthFormat(0, &f, 32, 640, 480));
    EXPECT_EQ(f, FMT_D24S8);
    // D24S8 is gone and D32 is listed before D24X8, so the result shows that the fake's own order
    // plays no part.
    fake.adapters[0].textureFormats = {FMT_A8R8G8B8, FMT_D32, FMT_D24X8};
    ASSERT_TRUE(_l3dFindDepthFormat(0, &f, 0, 0, 0));
    EXPECT_EQ(f, FMT_D24X8); // D24X8 comes before D32 in the table
    // Depth formats are offered, but they have 16 and 15 depth bits, so none is taken.
    fake.adapters[0].textureFormats = {FMT_A8R8G8B8, FMT_D16, FMT_D15S1};
    EXPECT_FALSE(_l3dFindDepthFormat(0, &f, 32, 640, 480));
    EXPECT_FALSE(_l3dFindDepthFormat(0, &f, 32, 1024, 768)); // no display format at all
}

TEST_F(AdapterTest, CompressionNeedsBothDxtFormats) {
    fake.adapters = {capableAdapter()};
    initEngine();
    EXPECT_TRUE(_l3dCheckTextureCompression(0, 32, 640, 480));
    // There is no display format for this size, so the answer is false although the adapter
    // supports the compressed formats.
    EXPECT_FALSE(_l3dCheckTextureCompression(0, 32, 1024, 768));
    // DXT3 is missing here, and DXT5 does not stand in for it.
    fake.adapters[0].textureFormats = {FMT_A8R8G8B8, FMT_DXT1, FMT_DXT5, FMT_D24S8};
    EXPECT_FALSE(_l3dCheckTextureCompression(0, 0, 0, 0));
}

TEST_F(AdapterTest, FormatNamesAndBits) {
    EXPECT_STREQ(_l3dGetFormatName(FMT_UNKNOWN), "unknown");
    EXPECT_STREQ(_l3dGetFormatName(FMT_D24S8), "D24S8");
    EXPECT_STREQ(_l3dGetFormatName(FMT_DXT3), "DXT3");
    // A format without an entry in the name table gets the same text as FMT_UNKNOWN, so the caller
    // always has a string to print.
    EXPECT_STREQ(_l3dGetFormatName(FMT_DXT5), "unknown");
    // Unused bits count towards the size: X4R4G4B4 has 12 colour bits but takes up 16.
    EXPECT_TRUE(_l3dIsFormatBits(16, FMT_X4R4G4B4));
    EXPECT_TRUE(_l3dIsFormatBits(24, FMT_R8G8B8));
    EXPECT_TRUE(_l3dIsFormatBits(32, FMT_A8B8G8R8));
    EXPECT_FALSE(_l3dIsFormatBits(32, FMT_R5G6B5));
    // This format is 32 bits wide, yet the answer is false because the check looks for the format
    // in a table and does not work out its width.
    EXPECT_FALSE(_l3dIsFormatBits(32, FMT_A2R10G10B10)); // not in the table
}

} // namespace
} // namespace g3dtest
