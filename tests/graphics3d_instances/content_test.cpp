// Every model description in the tree (tools/ and data/, found when the test runs, so that new
// ones are covered as they come) builds, loads, binds and plays each of its animations on the
// recording device, and is pictured at a frame of each on Mesa (skipped without OpenGL 3.3).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/graphics3d_instances/instance_env.h"
#include "tests/support/temp_dir.h"
#include "tools/dgomake/DgoDescription.h"
#include "tools/modelshot/ModelShot.h"

namespace fs = std::filesystem;
using noxl::rcptr;

namespace {

constexpr uint32_t kBackground = 0xFF203040u;

std::vector<fs::path> descriptions() {
    std::vector<fs::path> out;
    for (const char* folder : {"tools", "data"})
        for (const auto& e : fs::recursive_directory_iterator(fs::path(ENGINE_SOURCE_DIR) / folder))
            if (e.is_regular_file() && e.path().extension() == ".desc") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The description's model, or a failure naming the file and the line at fault.
bool describe(const fs::path& file, dgo::Model& out) {
    try {
        out = dgo::parseDescription(readText(file));
        return true;
    } catch (const dgo::DescriptionError& e) {
        ADD_FAILURE() << file.string() << ": " << e.what();
        return false;
    }
}

class Content : public insttest::InstanceTest {};

TEST_F(Content, EveryDescriptionPlaysEachAnimation) {
    const std::vector<fs::path> files = descriptions();
    // The shipped example, modelshot's strip and the demo stage at least.
    ASSERT_GE(files.size(), 3u);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        dgo::Model m;
        if (!describe(file, m)) continue;
        rec.clear();
        try {
            instanceOf(m);
            ASSERT_TRUE(instance);
            for (const dgo::Anim& a : m.anims) {
                SCOPED_TRACE(a.name);
                play(*instance, a.name.c_str());
                for (int f = 0; f <= a.length; ++f) instance->ForwardAnimFrame();
            }
        } catch (const LExceptGame&) {
            ADD_FAILURE() << "the engine refused it:\n" << logText();
        }
        EXPECT_TRUE(rec.boxes().empty()) << rec.boxes().front().text;
        if (instance) instance->Release();
        instance.Release();
    }
}

TEST(ContentPictures, EveryDescriptionShowsAtAFrameOfEachAnimation) {
    testsupport::TempDir dir;
    for (const fs::path& file : descriptions()) {
        SCOPED_TRACE(file.string());
        dgo::Model m;
        if (!describe(file, m)) continue;
        const std::string model = dir.write(file.stem().string() + ".dgo", dgo::writeModel(m));
        std::vector<std::pair<std::string, int>> frames = {{"", 0}};  // the rest pose
        for (const dgo::Anim& a : m.anims) frames.emplace_back(a.name, a.length / 2);
        for (const auto& [anim, frame] : frames) {
            SCOPED_TRACE(anim.empty() ? "rest pose" : anim);
            modelshot::Shot shot;
            std::string error;
            if (!modelshot::shoot(model, RENDERER_ARCHIVE, anim, frame, shot, error)) {
                if (error.find("OpenGL") != std::string::npos) GTEST_SKIP() << error;
                ADD_FAILURE() << error;
                continue;
            }
            const size_t drawn = static_cast<size_t>(
                std::count_if(shot.pixels.begin(), shot.pixels.end(), [](uint32_t p) { return p != kBackground; }));
            // Framed, the model covers a fair part of the picture.
            EXPECT_GT(drawn, shot.pixels.size() / 50) << "frame " << frame;
        }
    }
}

int channelSum(uint32_t p) { return int((p >> 16) & 255) + int((p >> 8) & 255) + int(p & 255); }

// The demo stage seen from straight above (twelve o'clock at the top): the dial's four marks at
// twelve, three, six and nine face up, as the dial does, and show dark on it; at frame 0 the red
// hand points at twelve.
TEST(ContentPictures, ClockStageShowsItsMarksAndHandFromAbove) {
    testsupport::TempDir dir;
    dgo::Model m;
    ASSERT_TRUE(describe(fs::path(ENGINE_SOURCE_DIR) / "data/tz/stage/clock/main.desc", m));
    const std::string model = dir.write("clock.dgo", dgo::writeModel(m));
    modelshot::Shot shot;
    shot.view.eye[0] = shot.view.eye[2] = 0.0f;
    shot.view.eye[1] = 1.0f;
    std::string error;
    if (!modelshot::shoot(model, RENDERER_ARCHIVE, "start", 0, shot, error)) {
        if (error.find("OpenGL") != std::string::npos) GTEST_SKIP() << error;
        FAIL() << error;
    }
    auto at = [&](uint32_t x, uint32_t y) { return shot.pixels[y * shot.width + x]; };
    // The dial fills the picture's middle; 8.8 pixels a unit, the marks' middles 6.8 units out.
    const int dial = channelSum(at(130, 90));
    ASSERT_GT(dial, 300) << std::hex << at(130, 90);
    struct Mark {
        const char* hour;
        uint32_t x, y;
    };
    for (const Mark& k : {Mark{"12", 160, 60}, Mark{"3", 220, 120}, Mark{"6", 160, 180}, Mark{"9", 100, 120}})
        EXPECT_LT(channelSum(at(k.x, k.y)), dial - 200) << k.hour << " o'clock: " << std::hex << at(k.x, k.y);
    const uint32_t hand = at(160, 100);
    EXPECT_GT(int((hand >> 16) & 255), int((hand >> 8) & 255) + 40) << "the hand: " << std::hex << hand;
    EXPECT_LT(channelSum(hand), dial - 100) << "the hand: " << std::hex << hand;
}

} // namespace
