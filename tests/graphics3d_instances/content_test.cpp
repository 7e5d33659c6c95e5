// Every model description in the tree (tools/ and data/, found when the test runs, so that new
// ones are covered as they come) builds, loads, binds and plays each of its animations on the
// recording device, and is pictured at a frame of each on Mesa (skipped without OpenGL 3.3).
// Each is placed as the game places it: with the system's effects and its own folder's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/graphics3d_effects/effect_env.h"
#include "tests/graphics3d_instances/instance_env.h"
#include "tests/support/temp_dir.h"
#include "tools/dgomake/DgoDescription.h"
#include "tools/modelshot/ModelShot.h"
#include "tools/texmake/TexturePicture.h"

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

// Every texmake description of a folder drawn into the content folder, as the picture and its
// alpha companion the build writes.
void drawTextures(const fs::path& folder, const testsupport::TempDir& dir, const std::string& into) {
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().extension() != ".tex") continue;
        SCOPED_TRACE(e.path().string());
        texmake::Picture picture;
        std::string error;
        ASSERT_TRUE(texmake::draw(readText(e.path()), picture, error)) << error;
        const std::string name = into + e.path().stem().string() + ".bmp";
        dir.write(name, texmake::colourFile(picture));
        dir.write(texmake::companionPath(name), texmake::alphaFile(picture));
    }
}

// An efmake description compiled into a file of the content folder.
void compileEffects(const fs::path& description, const testsupport::TempDir& dir, const std::string& name) {
    SCOPED_TRACE(description.string());
    dir.write(name, efftest::compiled(readText(description)));
}

// The content as the build writes it into the game's data folder, in a folder of the test's
// own: the system's effects with their textures (from data/tz/sys/effect) and each description's model beside its
// folder's effect data (from "effdata.eff" beside the description, when it is there).
class ContentFolder {
public:
    ContentFolder() {
        const fs::path system = fs::path(ENGINE_SOURCE_DIR) / "data/tz/sys/effect";
        for (const char* name : {"effdef", "effdata"})
            compileEffects(system / (std::string(name) + ".eff"), dir, std::string("system/") + name + ".dat");
        drawTextures(system, dir, "system/");
        effects.systemFolder = dir.file("system");
    }
    // The model's file, in a folder of its own as the tree has it.
    std::string place(const fs::path& description, const dgo::Model& m) const {
        const fs::path relative = fs::relative(description, ENGINE_SOURCE_DIR);
        const fs::path folder = "models" / relative.parent_path();
        const fs::path own = description.parent_path() / "effdata.eff";
        if (fs::exists(own)) compileEffects(own, dir, (folder / "effdata.dat").string());
        return dir.write((folder / (description.stem().string() + ".dgo")).string(), dgo::writeModel(m));
    }

    testsupport::TempDir dir;
    modelshot::Effects effects; // the folder's own beside each model
};

class Content : public insttest::InstanceTest {};

TEST_F(Content, EveryDescriptionPlaysEachAnimation) {
    const std::vector<fs::path> files = descriptions();
    // The shipped example, modelshot's strip and the demo stage at least.
    ASSERT_GE(files.size(), 3u);
    const ContentFolder content;
    ensureRenderer();
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        dgo::Model m;
        if (!describe(file, m)) continue;
        rec.clear();
        try {
            L3D_OBJINST_DESC desc;
            std::string error;
            ASSERT_TRUE(modelshot::loadEffects(*renderer, content.place(file, m), content.effects, desc.nnid, error))
                << error;
            instanceOf(m, desc);
            ASSERT_TRUE(instance);
            for (const dgo::Anim& a : m.anims) {
                SCOPED_TRACE(a.name);
                play(*instance, a.name.c_str());
                // The effects the events start run as in the match.
                for (int f = 0; f <= a.length; ++f) {
                    instance->ForwardAnimFrame();
                    renderer->effectManager->Task();
                }
            }
        } catch (const LExceptGame&) {
            ADD_FAILURE() << "the engine refused it:\n" << logText();
        }
        EXPECT_TRUE(rec.boxes().empty()) << rec.boxes().front().text;
        if (instance) instance->Release();
        instance.Release();
    }
}

// Where a placed model's effect events play from: "effect" from the system's data, "effect2"
// from its folder's own, which may be named apart from the model; neither stands in for the
// other, so an event naming an effect its own data lacks stops the engine.
TEST_F(Content, EffectEventsPlayFromTheSystemsOrTheFoldersOwnData) {
    testsupport::TempDir dir;
    dir.write("sys/effdef.dat", efftest::compiled("efsd\n"));
    dir.write("sys/effdata.dat", efftest::compiled("efdt 4\nroot 0\nroot 0\n"));
    dir.write("apart/own.dat", efftest::compiled("efdt 4\nroot 0\n"));
    dir.write("beside/effdata.dat", efftest::compiled("efdt 4\nroot 0\n"));
    const std::string model = dir.write("beside/m.dgo", "");
    const std::string lonely = dir.write("lonely/m.dgo", "");
    struct Case {
        const char* what;
        const char* event;
        std::string systemFolder, modelData, modelPath;
        int playsFromSystem; // 1 the system's data, 0 the folder's own, -1 the engine stops
    };
    const Case cases[] = {
        {"effect, system root 1", "effect 0 1", dir.file("sys"), "", model, 1},
        {"effect2, own data beside the model", "effect2 0 0", "", "", model, 0},
        {"effect2, own data named apart", "effect2 0 0", "", dir.file("apart/own.dat"), lonely, 0},
        {"effect2, no own data", "effect2 0 0", dir.file("sys"), "", lonely, -1},
        {"effect, no system effects", "effect 0 0", "", "", model, -1},
    };
    ensureRenderer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        L3D_OBJINST_DESC desc;
        std::string error;
        ASSERT_TRUE(modelshot::loadEffects(*renderer, c.modelPath, {c.systemFolder, c.modelData}, desc.nnid, error))
            << error;
        L3DEffectManager& effects = *renderer->effectManager;
        instanceOf(insttest::describedModel(insttest::onePart("", std::string("anim a 10 0\n  motion p\n    key 0 0 0 0 0 0 0 1 1 1 1\n"
                                                     "  event ") + c.event + "\n")),
                   desc);
        play(*instance, "a");
        if (c.playsFromSystem < 0) {
            EXPECT_NE(fatal([&] { instance->ForwardAnimFrame(); }), "");
        } else {
            instance->ForwardAnimFrame();
            ASSERT_EQ(effects.GetLiveRootCount(), 1u);
            EXPECT_EQ(effects.GetLiveHead()->data,
                      c.playsFromSystem ? effects.GetData(renderer->systemName) : effects.GetData(desc.nnid));
        }
        instance->Release();
        instance.Release();
    }
    L3D_OBJINST_DESC desc;
    std::string error;
    EXPECT_FALSE(modelshot::loadEffects(*renderer, model, {"", dir.file("apart/none.dat")}, desc.nnid, error));
    EXPECT_EQ(error, "cannot read " + dir.file("apart/none.dat"));
    EXPECT_FALSE(modelshot::loadEffects(*renderer, model, {dir.file("none"), ""}, desc.nnid, error));
    EXPECT_EQ(error, "no effects folder " + dir.file("none"));
}

TEST(ContentPictures, EveryDescriptionShowsAtAFrameOfEachAnimation) {
    const ContentFolder content;
    for (const fs::path& file : descriptions()) {
        SCOPED_TRACE(file.string());
        dgo::Model m;
        if (!describe(file, m)) continue;
        const std::string model = content.place(file, m);
        std::vector<std::pair<std::string, int>> frames = {{"", 0}};  // the rest pose
        for (const dgo::Anim& a : m.anims) frames.emplace_back(a.name, a.length / 2);
        for (const auto& [anim, frame] : frames) {
            SCOPED_TRACE(anim.empty() ? "rest pose" : anim);
            modelshot::Shot shot;
            shot.effects = content.effects;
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

// The stage without its backdrop (the sky dome and the ground, its last two parts): framed
// whole, the dome would fill the picture and the dial would be a speck in it.
void dropBackdrop(dgo::Model& m) {
    ASSERT_GE(m.parts.size(), 2u);
    const size_t kept = m.parts.size() - 2;
    ASSERT_EQ(m.parts[kept].name, "sky");
    ASSERT_EQ(m.parts[kept + 1].name, "ground");
    m.parts.resize(kept);
    // Entries and motions number the parts from 1.
    const auto dropped = [&](int32_t part) { return part > static_cast<int32_t>(kept); };
    for (dgo::PartGroup& g : m.partGroups)
        std::erase_if(g.entries, [&](const dgo::GroupEntry& e) { return dropped(e.part); });
    for (dgo::Anim& a : m.anims) std::erase_if(a.motions, [&](const dgo::Motion& mo) { return dropped(mo.part); });
}

// The demo stage seen from straight above (twelve o'clock at the top): the dial's four marks at
// twelve, three, six and nine face up, as the dial does, and show dark on it; at frame 0 the red
// hand points at twelve.
TEST(ContentPictures, ClockStageShowsItsMarksAndHandFromAbove) {
    const ContentFolder content;
    const fs::path stage = fs::path(ENGINE_SOURCE_DIR) / "data/tz/stage/clock/main.desc";
    dgo::Model m;
    ASSERT_TRUE(describe(stage, m));
    dropBackdrop(m);
    if (HasFatalFailure()) return;
    const std::string model = content.place(stage, m);
    modelshot::Shot shot;
    shot.effects = content.effects;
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
