/*
 * Sets up and tears down the world of a sprite test and reads back what it drew or reported. SetUp
 * installs the log sink, file layer, window and scripted fonts; a test then calls createSystem
 * before it makes sprites or calls drawPass. Reports come by two ways, the log list kept here and
 * the message boxes, and lastFatal looks in that order.
 */
#include "tests/game/sprite_env.h"

#include <algorithm>

#include "base/LMessage.h"
#include "base/lfm.h"
#include "game/DDataBrenk.h"
#include "game/SystemRenderer.h"
#include "graphics3d/L3DAdapter.h"
#include "graphics3d/L3DRenderer.h"
#include "os/text/cp932.h"
#include "platform/brkLog.h"
#include "tests/game/run_content.h"

namespace gametest {

namespace {

// Kept at file level because the sink is a plain function with no user argument; SetUp empties it
// for each test.
std::vector<std::pair<BRENK_LOG_LEVEL, std::string>> g_reports;

void captureSink(BRENK_LOG_LEVEL level, const char16_t* text) {
    g_reports.emplace_back(level, os::utf16ToUtf8(text ? std::u16string_view(text) : std::u16string_view()));
}

} // namespace

void SpriteTest::SetUp() {
    GameTest::SetUp();
    brkLogSetSink(captureSink);
    g_reports.clear();
    lfmClearPack();
    pack = lfmRegistPack("");
    lfmRegistOverride(noxl::rcptr<LFmBrenk>::Make());
    writeRunContent(dir);
    os::window::CreateInfo info;
    info.titleUtf8 = "sprite test";
    info.width = 640;
    info.height = 480;
    info.opengl = false;
    window = os::window::create(info);
    ASSERT_NE(window, nullptr);
    os::font::installBackend(&fonts);
    // A fixed-pitch face of 16 pixels: ascent 13, descent 3, one row between lines.
    fonts.metrics.ascent = 13;
    // Ascent 13 and descent 3 make the height of 16; with the leading of 1 a line takes 17 rows.
    fonts.metrics.descent = 3;
    fonts.metrics.height = 16;
    fonts.metrics.externalLeading = 1;
    fonts.glyphs[0x78BA] = os::font::ScriptedFonts::box(14, 14, 1, 13, 16, 16);
}

void SpriteTest::createSystem(bool fourBit, uint32_t videoWidth, uint32_t videoHeight) {
    fake.adapters.push_back(os::d3d9::FakeDirect3D9::capable("Fake GPU", 7, {{640, 480}}));
    if (fourBit) {
        auto& formats = fake.adapters.back().textureFormats;
        // The formats must go before l3dInit and Create, since the device's alpha texture format
        // depends on what the adapter offers.
        formats.erase(std::remove_if(formats.begin(), formats.end(),
                                     [](os::d3d9::Format f) {
                                         return f == os::d3d9::FMT_A8R8G8B8 || f == os::d3d9::FMT_A8B8G8R8;
                                     }),
                      formats.end());
    }
    l3dInit(&fake);
    system = std::make_unique<tz::System>();
    system->device.Create(window, 0, 0, 0, 0, kL3DWantWindow | kL3DWantMipmap);
    tz::systemCreateRenderer(system->renderer, system->device, nullptr, pack);
    // Sprite renderers take their half-pixel shift from this size: 640 units over 1280 pixels
    // shift by 0.5 * 640 / 1280 = 0.25, and a size of 0 gives no shift.
    config.video.width = videoWidth;
    config.video.height = videoHeight;
    system->config = &config;
}

std::vector<os::d3d9::RecordingDevice::DrawRecord> SpriteTest::drawPass(tz::SpriteManager& manager) {
    // Dropping earlier records makes the result this pass alone; it is returned as a copy, so a
    // later pass leaves it unchanged.
    recording()->draws.clear();
    system->device.device->beginScene();
    manager.draw();
    system->device.device->endScene();
    return recording()->draws;
}

void SpriteTest::clearReports() {
    g_reports.clear();
    // Pending messages are shown first so that the clear removes them too.
    lShowPendingMessages();
    boxes->clear();
}

// The newest error in the log wins. Older ones count as well, so clearReports has to run before
// the action under test, as fatal() does.
std::string SpriteTest::lastFatal() {
    for (auto it = g_reports.rbegin(); it != g_reports.rend(); ++it)
        if (it->first == BRENK_LOG_ERR) return it->second;
    // Here the boxes are cleared first, so that what is read next was still pending.
    boxes->clear();
    lShowPendingMessages();
    auto b = boxes->boxes();
    return b.empty() ? std::string() : b.back().text;
}

std::vector<std::string> SpriteTest::warnings() const {
    std::vector<std::string> out;
    for (const auto& r : g_reports)
        if (r.first == BRENK_LOG_WARN) out.push_back(r.second);
    return out;
}

void SpriteTest::TearDown() {
    // The system goes before l3dTerm and the window, which its device was created on. It is null
    // when a test never called createSystem.
    if (system) {
        system->config = nullptr;
        system.reset();
    }
    l3dTerm();
    os::font::installBackend(nullptr);
    os::window::destroy(window);
    lfmClearPack();
    brkLogSetSink(nullptr);
    GameTest::TearDown();
}

} // namespace gametest
