// The demo match drawn through OpenGL in this process (seed 12345, frame 600) and read back:
// the stage's floor fills the picture and each player stands where its camera projects it,
// in its colour; the overlay's text line shows what it shows over a cleared frame; and every
// frame drawn over one cleared to magenta leaves no pixel of it (the stage's backdrop closes
// round every camera). Leaves the picture as game_match_players.png. Needs a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/Answers.h"
#include "game/AppMain.h"
#include "game/Camera.h"
#include "game/Guide.h"
#include "game/Match.h"
#include "game/Player.h"
#include "game/Sprite.h"
#include "game/System.h"
#include "graphics3d/L3DTexture.h"
#include "os/d3d9/d3d9_enum.h"
#include "os/d3d9/gl_device.h"
#include "os/input/test_input.h"
#include "os/text/cp932.h"
#include "platform/brkFile.h"
#include "tests/support/game_process.h"
#include "tests/support/temp_dir.h"
#include "tools/modelshot/ModelShot.h"

namespace {

namespace fs = std::filesystem;

struct Colour {
    int r, g, b;
};
Colour at(const modelshot::Shot& s, int x, int y) {
    const uint32_t p = s.pixels[static_cast<size_t>(y) * s.width + static_cast<size_t>(x)];
    return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
}

// Pixels of a square around (x, y) that pass the test.
template <class Test>
int around(const modelshot::Shot& s, int x, int y, int half, Test&& test) {
    int n = 0;
    for (int j = y - half; j <= y + half; ++j)
        for (int i = x - half; i <= x + half; ++i)
            if (i >= 0 && j >= 0 && i < static_cast<int>(s.width) && j < static_cast<int>(s.height)) n += test(at(s, i, j));
    return n;
}

// The areas the overlay covers: every enabled rect of the guide, in its renderer's units, with
// the size of that renderer; text lines are the rects that show dynamic images (unnamed
// textures: the guide draws its text into those).
struct OverlayArea {
    float left, top, right, bottom;
    int32_t screenWidth, screenHeight;
    bool text;
};
std::vector<OverlayArea> overlayAreas(const tz::Guide& guide) {
    std::vector<OverlayArea> out;
    BRENK_LIST& renderers = guide.sprites->renderers;
    for (BRENK_LIST_NODE* n = renderers.next; n != brkListHead(&renderers); n = n->next) {
        const auto& r = *static_cast<const tz::SpriteRenderer*>(brkListItem(&renderers, n));
        for (uint32_t l = 0; l < r.levelCount; ++l) {
            BRENK_LIST& rects = r.levels[l].rects;
            for (BRENK_LIST_NODE* m = rects.next; m != brkListHead(&rects); m = m->next) {
                const auto& rect = *static_cast<const tz::SpriteRect*>(brkListItem(&rects, m));
                if (!(rect.flags & tz::kSpriteEnabled)) continue;
                const L3D_RENDERER_VERTEX& c = rect.corners[0];
                const L3DTexture* texture = rect.image ? rect.image->texture.get() : nullptr;
                OverlayArea a{c.pos[0], c.pos[1], c.pos[0], c.pos[1], r.width, r.height,
                              texture && texture->name[0] == 0};
                for (const L3D_RENDERER_VERTEX& v : rect.corners) {
                    a.left = std::min(a.left, v.pos[0]);
                    a.right = std::max(a.right, v.pos[0]);
                    a.top = std::min(a.top, v.pos[1]);
                    a.bottom = std::max(a.bottom, v.pos[1]);
                }
                out.push_back(a);
            }
        }
    }
    return out;
}

// Pixels inside the areas (their edge pixels left out) that differ between two pictures of
// one frame.
int differencesInside(const std::vector<OverlayArea>& areas, const modelshot::Shot& a, const modelshot::Shot& b) {
    int differing = 0;
    for (const OverlayArea& o : areas) {
        const float sx = static_cast<float>(a.width) / static_cast<float>(o.screenWidth);
        const float sy = static_cast<float>(a.height) / static_cast<float>(o.screenHeight);
        const int x0 = std::max(0, static_cast<int>(std::floor(o.left * sx)) + 1);
        const int x1 = std::min(static_cast<int>(a.width), static_cast<int>(std::ceil(o.right * sx)) - 1);
        const int y0 = std::max(0, static_cast<int>(std::floor(o.top * sy)) + 1);
        const int y1 = std::min(static_cast<int>(a.height), static_cast<int>(std::ceil(o.bottom * sy)) - 1);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const size_t i = static_cast<size_t>(y) * a.width + static_cast<size_t>(x);
                differing += (a.pixels[i] & 0xFFFFFF) != (b.pixels[i] & 0xFFFFFF);
            }
    }
    return differing;
}

// One run of the demo match through OpenGL, shared by the tests below.
struct MidMatch {
    std::string skip;           // why the run could not be made, "" when it was
    modelshot::Shot picture;    // the last frame, drawn over the frames before it
    modelshot::Shot overClear;  // the same frame drawn again over a cleared frame
    D3DXVECTOR3 torso[2] = {};  // the players' torsos on the screen, -1 to 1
    std::vector<OverlayArea> overlay;
    // Of the frames drawn over magenta (once a second and the last), the most pixels one left.
    int mostUndrawn = -1;
    int mostUndrawnFrame = -1;
};

// A colour the demo draws nowhere.
constexpr uint32_t kUndrawn = 0xFFFF00FFu;

int undrawnPixels(const modelshot::Shot& s) {
    int n = 0;
    for (uint32_t p : s.pixels) n += (p & 0xFFFFFF) == (kUndrawn & 0xFFFFFF);
    return n;
}

MidMatch runMidMatch() {
    MidMatch run;
    if (!std::getenv("DISPLAY")) {
        run.skip = "needs a display (run under xvfb-run)";
        return run;
    }
#ifdef ENGINE_SANITIZED
    // This executable unwinds in full at every allocation (the desktop libraries' leak
    // suppressions need it), which deadlocks inside Mesa's shader compiler; the game binary's
    // own mid-match screenshot test covers the sanitizer build.
    run.skip = "Mesa under the full unwinder of this executable";
    return run;
#endif
    testsupport::TempDir dir;
    for (const char* folder : {"sys", "tz"})
        fs::copy(fs::path(GAME_RUN_FOLDER) / folder, fs::path(dir.path()) / folder, fs::copy_options::recursive);
    dir.write("answers.txt", std::string(testsupport::kStartAnswers));
    std::string error;
    if (!tz::installAnswers(dir.file("answers.txt"), error)) {
        ADD_FAILURE() << error;
        return run;
    }
    const std::u16string folder = os::utf8ToUtf16(dir.path() + "/");
    _brkFileSetModuleFolder(folder.c_str());
    os::input::TestInput input;
    os::input::installBackend(&input);
    std::unique_ptr<os::d3d9::Direct3D9> gl = os::d3d9::createGlBackend();
    if (!gl) {
        run.skip = "no OpenGL 3.3 context";
        os::input::installBackend(nullptr);
        _brkFileSetModuleFolder(nullptr);
        return run;
    }
    os::d3d9::installBackend(gl.get());

    EXPECT_TRUE(tz::appInit());
    if (tz::g_system) {
        tz::g_system->rendererSetup();
        tz::EngineSettings settings;
        tz::appFillSettings(settings, *tz::g_system);
        ::Engine::setSeed(12345);
        tz::Engine match;
        match.setup(tz::g_system, settings);
        tz::System& sys = *tz::g_system;
        for (int frame = 0; frame < 600; ++frame) {
            sys.frameUpdate();
            match.update();
            sys.advanceEffects();
            // Drawn once a second and at the end: the simulation does not depend on it, and
            // drawing through Mesa is most of a frame's time.
            if (frame % 60 != 59) continue;
            // Each frame clears only depth, so whatever the frame does not draw keeps this:
            // before the last, every drawn frame starts from magenta.
            auto countUndrawn = [&](const modelshot::Shot& shot) {
                const int n = undrawnPixels(shot);
                if (n > run.mostUndrawn) {
                    run.mostUndrawn = n;
                    run.mostUndrawnFrame = frame + 1;
                }
            };
            if (frame != 599) {
                sys.device.device->clear(0, nullptr, os::d3d9::CLEAR_TARGET, kUndrawn, 1.0f, 0);
                sys.beginDraw();
                match.draw();
                modelshot::Shot shot;
                EXPECT_TRUE(os::d3d9::readBackBuffer(sys.device.device, &shot.pixels, &shot.width, &shot.height));
                countUndrawn(shot);
                sys.present();
                continue;
            }
            sys.beginDraw();
            match.draw();
            {
                EXPECT_TRUE(os::d3d9::readBackBuffer(sys.device.device, &run.picture.pixels, &run.picture.width,
                                                     &run.picture.height));
                const tz::Camera* camera = match.camera(0);
                for (int p = 0; p < 2; ++p) {
                    const int32_t* at = match.player(p)->position;
                    run.torso[p] = tz::screenPosition(camera->view, camera->projection,
                                                      {at[0] / 1024.0f, at[1] / 1024.0f + 1.0f, at[2] / 1024.0f});
                }
                // The frame keeps its colour between draws (only depth is cleared): the same
                // frame once more over magenta shows what the earlier frames left in it.
                sys.device.device->clear(0, nullptr, os::d3d9::CLEAR_TARGET, kUndrawn, 1.0f, 0);
                sys.beginDraw();
                match.draw();
                EXPECT_TRUE(os::d3d9::readBackBuffer(sys.device.device, &run.overClear.pixels, &run.overClear.width,
                                                     &run.overClear.height));
                countUndrawn(run.overClear);
                if (match.guide()) run.overlay = overlayAreas(*match.guide());
            }
            sys.present();
        }
        ::Engine::setSeed(0);
    }
    tz::appTerm();
    os::input::installBackend(nullptr);
    os::d3d9::installBackend(nullptr);
    _brkFileSetModuleFolder(nullptr);
    return run;
}

const MidMatch& midMatch() {
    static const MidMatch run = runMidMatch();
    return run;
}

TEST(MatchPicture, StageAndBothPlayersInMidMatch) {
    const MidMatch& run = midMatch();
    if (!run.skip.empty()) GTEST_SKIP() << run.skip;
    const modelshot::Shot& picture = run.picture;
    ASSERT_GT(picture.width, 0u);
    const std::string shot = std::string(SCREENSHOT_DIR) + "/game_match_players.png";
    ASSERT_TRUE(modelshot::writePng(shot, picture));
    std::printf("mid-match picture (%ux%u): %s\n", picture.width, picture.height, shot.c_str());
    const int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
    auto floor = [](Colour c) { return c.r > 100 && c.g > 90 && c.b > 60 && c.r > c.b + 20 && c.g > c.b + 10; };
    EXPECT_GT(around(picture, w / 2, h * 3 / 4, 50, floor), 101 * 101 / 2) << "the dial's floor";
    auto red = [](Colour c) { return c.r > 60 && c.r > c.g + 40 && c.r > c.b + 40; };
    auto blue = [](Colour c) { return c.b > 60 && c.b > c.r + 40 && c.b > c.g + 20; };
    const int half = w / 200;  // a square of some 1 % of the width
    const int area = (2 * half + 1) * (2 * half + 1);
    for (int p = 0; p < 2; ++p) {
        const D3DXVECTOR3& torso = run.torso[p];
        const int x = static_cast<int>((torso.x + 1.0f) * 0.5f * w), y = static_cast<int>((1.0f - torso.y) * 0.5f * h);
        ASSERT_TRUE(x > 0 && x < w && y > 0 && y < h) << "player " << p << " is in the view";
        EXPECT_GT(around(picture, x, y, half, p == 0 ? red : blue), area / 2)
            << "player " << p << "'s torso at " << x << "," << y;
    }
}

// The overlay's text and gauges change from second to second. Where the 3D scene does not draw,
// the frame keeps what earlier frames left in it (only depth is cleared), so every part of the
// overlay must paint its own ground: then it shows what it shows over a cleared frame, and no
// old text shows under the new one.
TEST(MatchPicture, OverlayShowsNothingOfEarlierFrames) {
    const MidMatch& run = midMatch();
    if (!run.skip.empty()) GTEST_SKIP() << run.skip;
    ASSERT_GT(run.picture.width, 0u);
    ASSERT_EQ(run.overClear.width, run.picture.width);
    ASSERT_EQ(run.overClear.height, run.picture.height);
    std::vector<OverlayArea> text;
    for (const OverlayArea& a : run.overlay)
        if (a.text) text.push_back(a);
    ASSERT_FALSE(text.empty()) << "the overlay shows a text line";
    EXPECT_EQ(differencesInside(text, run.picture, run.overClear), 0) << "in the text line";
    EXPECT_EQ(differencesInside(run.overlay, run.picture, run.overClear), 0) << "in the overlay";
    const std::string shot = std::string(SCREENSHOT_DIR) + "/game_match_over_clear.png";
    EXPECT_TRUE(modelshot::writePng(shot, run.overClear));
}

// The stage's backdrop (a sky dome and the ground under the dial) closes round the camera: a
// frame drawn over one cleared to magenta shows none of it, at each camera of ten seconds of
// match (the camera turns and draws back as the players part).
TEST(MatchPicture, EveryPixelIsDrawnInEveryFrame) {
    const MidMatch& run = midMatch();
    if (!run.skip.empty()) GTEST_SKIP() << run.skip;
    ASSERT_GE(run.mostUndrawn, 0) << "no frame was drawn over magenta";
    EXPECT_EQ(run.mostUndrawn, 0) << "pixels the frame left undrawn, " << run.mostUndrawn << " at frame "
                                  << run.mostUndrawnFrame;
}

} // namespace
