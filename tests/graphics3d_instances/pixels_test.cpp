// Each shading style of the shader archive drawn on Mesa: a quad written by dgomake with one
// option, pictured by modelshot's renderer. Skipped without OpenGL 3.3.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.h"
#include "tools/modelshot/ModelShot.h"

namespace {

constexpr uint32_t kBackground = 0xFF203040u;

std::string quad(const std::string& colour, const std::string& shader) {
    return "model quad\npart q\n  color " + colour +
           "\n  uv 0 0\n  uv 1 0\n  uv 0 1\n  uv 1 1\n  material face \"face.png\"\n"
           "    position -1 -1 0\n    position 1 -1 0\n    position -1 1 0\n    position 1 1 0\n    normal 0 0 1\n"
           "    vertex 0 0 0 0\n    vertex 1 0 0 1\n    vertex 2 0 0 2\n    vertex 3 0 0 3\n"
           "    triangle 0 1 2\n    triangle 2 1 3\n  " +
           shader + "\nanim still 10 0\n  motion q\n  key 0 0 0 0 0 0 0 1 1 1 1\n";
}

// A 16 x 16 floor in the plane y = 0 facing up, as a stage lies.
const char kFloor[] = R"(model floor
part floor
  color 0xFFFFFFFF
  uv 0 0
  material dial ""
    position -8 0 -8
    position 8 0 -8
    position 8 0 8
    position -8 0 8
    normal 0 1 0
    vertex 0 0 0 0
    vertex 1 0 0 0
    vertex 2 0 0 0
    vertex 3 0 0 0
    triangle 0 2 1
    triangle 0 3 2
anim still 10 0
  motion floor
)";

bool shot(const testsupport::TempDir& dir, const std::string& description, modelshot::Shot& out) {
    const std::string desc = dir.write("m.desc", description), model = dir.file("m.dgo");
    const std::string command = std::string(DGOMAKE_EXE) + " " + desc + " " + model;
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << command;
        return false;
    }
    std::string error;
    if (!modelshot::shoot(model, RENDERER_ARCHIVE, "still", 0, out, error)) {
        if (error.find("OpenGL") != std::string::npos) return false;
        ADD_FAILURE() << error;
        return false;
    }
    return true;
}

uint32_t centre(const modelshot::Shot& s) { return s.pixels[(s.height / 2) * s.width + s.width / 2]; }
int channelSum(uint32_t p) { return int((p >> 16) & 255) + int((p >> 8) & 255) + int(p & 255); }

TEST(Pixels, EveryStyleDrawsTheQuad) {
    testsupport::TempDir dir;
    const char* shaders[] = {"shader normal",
                             "shader highlight texture hi.png value 0.5",
                             "shader furlight texture fur.png value 0.5",
                             "shader texlight texture light.png value 1",
                             "shader texhighlight texture light.png texture2 hi.png value 1 value2 0.5",
                             "shader texfurlight texture light.png texture2 fur.png value 1 value2 0.5"};
    for (const char* s : shaders) {
        SCOPED_TRACE(s);
        modelshot::Shot picture;
        if (!shot(dir, quad("0xFFFFFFFF", s), picture)) {
            if (!HasFailure()) GTEST_SKIP() << "no OpenGL 3.3";
            return;
        }
        const uint32_t c = centre(picture);
        EXPECT_NE(c, kBackground);
        EXPECT_GT(channelSum(c), 60) << std::hex << c; // lit, not black
        // The corners stay background: the quad is framed, not smeared over the picture.
        EXPECT_EQ(picture.pixels[0], kBackground);
    }
}

TEST(Pixels, BlendedSurfaceShowsTheBackground) {
    testsupport::TempDir dir;
    modelshot::Shot opaque, blended;
    if (!shot(dir, quad("0x80FFFFFF", "shader normal"), opaque)) GTEST_SKIP() << "no OpenGL 3.3";
    ASSERT_TRUE(shot(dir, quad("0x80FFFFFF", "shader normal blend 1"), blended));
    const uint32_t a = centre(opaque), b = centre(blended);
    EXPECT_NE(a, b);
    // Between the surface and the background, channel by channel (how far is the shader
    // program's alpha).
    for (int shift : {16, 8, 0}) {
        const int s = int((a >> shift) & 255), g = int((kBackground >> shift) & 255), m = int((b >> shift) & 255);
        EXPECT_GT(m, g + 8) << shift;
        EXPECT_LT(m, s - 8) << shift;
    }
}

// The default camera looks from above and in front, so a model lying in the floor plane shows
// its face; looking along -z only, as from the front, sees its edge.
TEST(Pixels, FloorSeenFromAboveAndInFront) {
    testsupport::TempDir dir;
    modelshot::Shot above;
    if (!shot(dir, kFloor, above)) {
        if (!HasFailure()) GTEST_SKIP() << "no OpenGL 3.3";
        return;
    }
    EXPECT_NE(centre(above), kBackground);
    EXPECT_GT(channelSum(centre(above)), 60) << std::hex << centre(above);
    modelshot::Shot front;
    front.view.eye[1] = 0.0f;
    ASSERT_TRUE(shot(dir, kFloor, front));
    EXPECT_EQ(centre(front), kBackground) << "edge on";
}

// The stage's light and fog: colour A and B of the default option, and a linear fog whose end
// lies before the model turns it the fog colour.
TEST(Pixels, LightAndFogOfTheView) {
    testsupport::TempDir dir;
    modelshot::Shot lit;
    if (!shot(dir, kFloor, lit)) {
        if (!HasFailure()) GTEST_SKIP() << "no OpenGL 3.3";
        return;
    }
    modelshot::Shot dark;
    for (float& c : dark.view.lightColor) c = 0.0f;
    for (float& c : dark.view.ambient) c = 0.0f;
    ASSERT_TRUE(shot(dir, kFloor, dark));
    EXPECT_LT(channelSum(centre(dark)), 10) << std::hex << centre(dark);
    EXPECT_GT(channelSum(centre(lit)), channelSum(centre(dark)) + 100);

    modelshot::Shot fogged;
    fogged.view.fog = true;
    fogged.view.fogStart = 0.0f;
    fogged.view.fogEnd = 0.5f;
    fogged.view.fogColor[0] = 1.0f;
    fogged.view.fogColor[1] = fogged.view.fogColor[2] = 0.0f;
    ASSERT_TRUE(shot(dir, kFloor, fogged));
    const uint32_t c = centre(fogged);
    EXPECT_GE((c >> 16) & 255, 250u) << std::hex << c;
    EXPECT_LE((c >> 8) & 255, 5u) << std::hex << c;
    EXPECT_LE(c & 255, 5u) << std::hex << c;
    EXPECT_EQ(fogged.pixels[0], kBackground) << "fog colours the model, not the background";
}

// Two materials of two parts that name the same texture share it, as the game's loader does,
// and both are drawn.
TEST(Pixels, MaterialsShareATextureByName) {
    testsupport::TempDir dir;
    auto square = [](const std::string& name, float x) {
        const std::string a = std::to_string(x), b = std::to_string(x + 1);
        return "part " + name + "\n  color 0xFFFFFFFF\n  uv 0 0\n  material m \"shared.png\"\n    position " + a +
               " -0.5 0\n    position " + b + " -0.5 0\n    position " + a + " 0.5 0\n    position " + b +
               " 0.5 0\n    normal 0 0 1\n    vertex 0 0 0 0\n    vertex 1 0 0 0\n    vertex 2 0 0 0\n"
               "    vertex 3 0 0 0\n    triangle 0 1 2\n    triangle 2 1 3\n  shader texlight texture shared.png value 1\n";
    };
    const std::string description = "model twins\n" + square("left", -1.5f) + square("right", 0.5f) +
                                    "anim still 10 0\n  motion left\n  motion right\n";
    modelshot::Shot picture;
    if (!shot(dir, description, picture)) {
        if (!HasFailure()) GTEST_SKIP() << "no OpenGL 3.3";
        return;
    }
    const uint32_t row = picture.height / 2;
    EXPECT_NE(picture.pixels[row * picture.width + picture.width / 4], kBackground) << "left";
    EXPECT_NE(picture.pixels[row * picture.width + picture.width * 3 / 4], kBackground) << "right";
    EXPECT_EQ(picture.pixels[row * picture.width + picture.width / 2], kBackground) << "the gap between them";
}

} // namespace
