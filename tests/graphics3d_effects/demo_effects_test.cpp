// The demo's own effects, as the build wrote them into the game's data folder, drawn on a real
// OpenGL device (headless Mesa through EGL): every image and model of the system definition
// shows on its own, every root of every effect data file draws something in the course of its
// life, the demo uses images, trails and models among them, and a trail shows where its points
// were. A picture of each root at its brightest is left beside the test
// (demo_effect_<folder>_<root>.png). Skipped without OpenGL 3.3.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics3d/L3DEffectManager.h"
#include "graphics3d/L3DRenderer.h"
#include "graphics3d/L3DTexture.h"
#include "tests/graphics3d_effects/effect_env.h"
#include "tests/support/image_writers.h"


namespace efftest {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kW = 160, kH = 120;
constexpr uint32_t kBackground = 0xFF404040u;
const char* const kDefinition = "tz/sys/effect/effdef";

// A texel the effects changed: one channel at least this far from the background's.
bool lit(uint32_t p) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(static_cast<int>((p >> s) & 0xFF) - static_cast<int>((kBackground >> s) & 0xFF)) >= 16) return true;
    return false;
}

// The effect data files of the build's data folder ("effdata.dat" of each folder), by the
// name the engine loads them under.
std::vector<std::string> demoEffectData(const fs::path& data) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(data))
        if (e.is_regular_file() && e.path().filename() == "effdata.dat")
            names.push_back(fs::relative(e.path(), data).replace_extension().generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

class DemoEffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gl.Open(kW, kH, "game")) GTEST_SKIP() << "no OpenGL 3.3";
        // The demo's files are read from a copy, beside which the tests write their own.
        fs::create_directories(data());
        fs::copy(fs::path(DEMO_BUILD_DIR) / "game" / "tz", data() / "tz", fs::copy_options::recursive);
        effects()._LoadProp(gl.pack, kDefinition);
        effects().GetRandom().Seed(12345);
    }

    L3DEffectManager& effects() { return gl.effects(); }
    fs::path data() const { return gl.folder(); }
    // A camera with a vertical field of 60 degrees.
    void look(const D3DXVECTOR3& eye, const D3DXVECTOR3& at) {
        LMat view, projection;
        const D3DXVECTOR3 up{0, 1, 0};
        D3DXMatrixLookAtRH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovRH(&projection, 3.14159265f / 3.0f, static_cast<float>(kW) / kH, 0.1f, 100.0f);
        gl.renderer->SetViewProjection(view, projection);
    }
    std::vector<uint32_t> draw() { return gl.Draw(kBackground); }
    // Where a world point lands in the picture.
    void project(const float* p, int& x, int& y) const {
        D3DXVECTOR3 s;
        const D3DXVECTOR3 w{p[0], p[1], p[2]};
        D3DXVec3TransformCoord(&s, &w, &gl.renderer->viewProjection);
        x = static_cast<int>((s.x + 1.0f) * 0.5f * kW);
        y = static_cast<int>((1.0f - s.y) * 0.5f * kH);
    }
    static int countLit(const std::vector<uint32_t>& px) {
        return static_cast<int>(std::count_if(px.begin(), px.end(), lit));
    }

    MesaEffects gl;
    L3D_RENDERER_NNID nnids[8];
};

TEST_F(DemoEffectTest, EveryModelFolderHasItsEffectData) {
    // A folder's effect data is loaded before its first model; without the file the folder's
    // effect events would play from data without roots.
    int folders = 0;
    for (const auto& e : fs::recursive_directory_iterator(data()))
        if (e.is_regular_file() && e.path().extension() == ".dgo") {
            ++folders;
            EXPECT_TRUE(fs::exists(e.path().parent_path() / "effdata.dat")) << e.path();
        }
    EXPECT_GE(folders, 2) << "the stage and the fighter";
}

// Each image of the definition on a camera-facing quad, and each model with the plain image
// (image 4), three units tall in the middle of the picture (some two thirds of its height).
TEST_F(DemoEffectTest, EveryImageAndModelOfTheDefinitionShows) {
    look({0, 0.5f, 4}, {0, 0.5f, 0});
    ASSERT_GE(effects().GetTextureCount(), 1u);
    for (uint32_t t = 0; t < effects().GetTextureCount(); ++t)
        EXPECT_NE(effects().GetTexture(t).texture->texture, nullptr) << "texture " << t << " has no picture";
    ASSERT_GE(effects().GetImageCount(), 1u);
    std::string text = "efdt 4\n";
    for (uint32_t i = 0; i < effects().GetImageCount(); ++i)
        text += "root 0\nevent 0 3 " + std::to_string(i) + " -4 0\nevent 0 18 3 3 3\nevent 0 13 0 0.5 0\nevent 9 0\n";
    for (uint32_t m = 0; m < effects().GetModelCount(); ++m)
        text += "root 0\nevent 0 3 4 " + std::to_string(m) + " 0\nevent 0 18 3 3 3\nevent 0 13 0 0.5 0\nevent 9 0\n";
    gl.dir.write("game/shows.dat", compiled(text));
    L3D_EFFECT_DATA* shows = effects().LoadData(&nnids[0], gl.pack, "shows");
    const float position[3] = {0, 0, 0}, rotation[4] = {0, 0, 0, 1}, scale[3] = {1, 1, 1};
    for (size_t r = 0; r < shows->roots.size(); ++r) {
        const bool image = r < effects().GetImageCount();
        SCOPED_TRACE(image ? "image " + std::to_string(r) : "model " + std::to_string(r - effects().GetImageCount()));
        effects().FreeAllRoots();
        effects().Play(shows, static_cast<int32_t>(r), 0, -1, position, rotation, scale, nullptr, nullptr, nullptr,
                       nullptr, nullptr);
        effects().Task();
        // The thinnest (the four-rayed spark, the shard) cover some 3 % of the picture.
        EXPECT_GT(countLit(draw()), static_cast<int>(kW * kH / 100));
    }
}

// Every root of the demo, played as a model's event plays it: at the origin, following a point
// that circles the dial as the clock's hand tip does (from the side nearer the camera), with trail points on the same radius (as
// the hand's middle and tip). Over its life it must draw; the kinds of the parts that drew are
// gathered across the demo, and a trail must show where its points were.
TEST_F(DemoEffectTest, EveryRootDrawsAndTheDemoUsesEveryKind) {
    // From above and in front of the dial's middle, some seven units away.
    look({0, 5, 5}, {0, 0.3f, 0});
    const std::vector<std::string> files = demoEffectData(data());
    ASSERT_GE(files.size(), 3u) << "the system's, the stage's and the fighter's";
    bool images = false, models = false;
    int trailChecks = 0, trailMisses = 0;
    int slot = 0;
    for (const std::string& file : files) {
        L3D_EFFECT_DATA* d = file == "tz/sys/effect/effdata"
                                 ? effects().LoadData(gl.renderer->systemName, gl.pack, file.c_str())
                                 : effects().LoadData(&nnids[slot++], gl.pack, file.c_str());
        EXPECT_FALSE(d->roots.empty()) << file;
        for (size_t r = 0; r < d->roots.size(); ++r) {
            SCOPED_TRACE(file + " root " + std::to_string(r));
            effects().FreeAllRoots();
            // An L3D_TRANSFORM's leading fields: position, previous position, movement, rotation.
            float follow[13] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
            float trailA[3] = {}, trailB[3] = {};
            auto place = [&](int frame) {
                // From six o'clock, the near side, where a hit's small flash shows best.
                const float a = (180.0f + frame * 1.5f) * 3.14159265f / 180.0f;
                const float s = std::sin(a), c = std::cos(a);
                follow[0] = trailB[0] = 3 * s;
                follow[2] = trailB[2] = -3 * c;
                trailA[0] = 1.5f * s;
                trailA[2] = -1.5f * c;
                follow[1] = trailA[1] = trailB[1] = 0.05f;
            };
            place(0);
            const float position[3] = {0, 0, 0}, rotation[4] = {0, 0, 0, 1}, scale[3] = {1, 1, 1};
            effects().Play(d, static_cast<int32_t>(r), 0, -1, position, rotation, scale, nullptr, this, follow, trailA,
                           trailB);
            int best = 0;
            std::vector<uint32_t> brightest;
            for (int frame = 0; frame < 240 && effects().GetLiveRootCount() > 0; ++frame) {
                place(frame);
                effects().Task();
                // Every frame while the short ones (a hit's flash) play, then every tenth.
                if ((frame >= 20 && frame % 10 != 2) || effects().GetLiveRootCount() == 0) continue;
                const std::vector<uint32_t> px = draw();
                const int n = countLit(px);
                if (n > best) best = n, brightest = px;
                for (const L3D_EFFECT_WORKPART* p = effects().GetLiveHead()->drawList; p; p = p->drawNext) {
                    if (p->drawMode == 0) continue;
                    if (p->model >= 0) models = true;
                    else if (p->model != -5) images = true;
                    else if (p->tracker && p->tracker->count >= 10) {
                        ++trailChecks;
                        // The band between the points of a sample of half the trail's age.
                        const L3D_EFFECT_TRACKER::Sample& s = p->tracker->samples[p->tracker->count / 2];
                        const float mid[3] = {(s.a[0] + s.b[0]) / 2, (s.a[1] + s.b[1]) / 2, (s.a[2] + s.b[2]) / 2};
                        int x = 0, y = 0;
                        project(mid, x, y);
                        ASSERT_TRUE(x >= 2 && y >= 2 && x < int(kW) - 2 && y < int(kH) - 2) << x << "," << y;
                        int near = 0;
                        for (int j = y - 2; j <= y + 2; ++j)
                            for (int i = x - 2; i <= x + 2; ++i) near += lit(px[size_t(j) * kW + size_t(i)]);
                        if (near < 13) {
                            if (trailMisses++ == 0)
                                ADD_FAILURE() << "frame " << frame << ": no trail at " << x << "," << y;
                        }
                    }
                }
            }
            // Half a percent of the picture: a hit's flash at its widest covers a few times that.
            EXPECT_GT(best, static_cast<int>(kW * kH / 200)) << "lit pixels at the brightest";
            if (!brightest.empty()) {
                testsupport::PngSpec png;
                png.width = kW;
                png.height = kH;
                for (uint32_t p : brightest)
                    png.samples.insert(png.samples.end(), {uint16_t((p >> 16) & 0xFF), uint16_t((p >> 8) & 0xFF), uint16_t(p & 0xFF)});
                std::string name = fs::path(file).parent_path().filename().string();
                const std::string path = std::string(PICTURE_DIR) + "/demo_effect_" + name + "_" + std::to_string(r) + ".png";
                const std::vector<uint8_t> bytes = testsupport::writePng(png);
                if (FILE* f = std::fopen(path.c_str(), "wb")) {
                    std::fwrite(bytes.data(), 1, bytes.size(), f);
                    std::fclose(f);
                }
            }
        }
    }
    EXPECT_TRUE(images) << "no drawn image";
    EXPECT_TRUE(models) << "no drawn model";
    EXPECT_GT(trailChecks, 0) << "no trail of ten samples";
    EXPECT_EQ(trailMisses, 0) << "of " << trailChecks << " looks at a trail";
}

} // namespace
} // namespace efftest
