// The stored forms: every event kind's fields across the versions, the load-time checks and
// their messages, and damaged files (every truncation, every corrupted byte) ending in a
// message rather than a crash.
#include <cmath>

#include "base/LMessage.h"
#include "tests/graphics3d_effects/effect_env.h"

namespace efftest {
namespace {

class FormatTest : public EffectTest {};

// One event of each kind, values 1, 2, 3 ... in slot order (images 0, models -1), in a root
// with one part, at the version.
efmake::Data everyKind(int32_t version) {
    efmake::Data d;
    d.version = version;
    efmake::Root root;
    efmake::Part part;
    for (int32_t kind = 0; kind < kL3DEffectEventKinds; ++kind) {
        efmake::Event e;
        e.frame = 100 - kind; // stored backwards: the reader sorts them
        e.kind = kind;
        for (int v = 0; v < efmake::eventValueCount(kind); ++v) e.values.push_back(v + 1);
        // A slot of -1 means the kind has no such reference. The counting values would name images
        // and models that do not exist, so references get values the load checks accept with one
        // image and no models.
        const L3D_EFFECT_EVENT_REFS refs = l3dEffectEventRefs(kind);
        for (int8_t slot : {refs.image0, refs.image1})
            if (slot >= 0) e.values[static_cast<size_t>(slot)] = 0;
        if (refs.model >= 0) e.values[static_cast<size_t>(refs.model)] = -1;
        part.events.push_back(e);
    }
    root.parts.push_back(part);
    // The text form takes pairs at version 0 alone. They are set here whatever the version, so
    // that the version 0 file has some for the reader to get past.
    root.pairs = {7, 8, 9, 10};
    d.roots.push_back(root);
    return d;
}

TEST_F(FormatTest, EveryKindAtEveryVersionFillsItsSlots) {
    define(definitionText(1));
    for (int32_t version = 0; version <= kL3DEffectDataMaxVersion; ++version) {
        SCOPED_TRACE(version);
        std::vector<L3D_EFFECT_ROOT> roots;
        const std::vector<uint8_t> bytes = efmake::writeData(everyKind(version));
        // The 1 and 0 are the image and model counts that the references are checked against,
        // which is why everyKind uses image 0 and model -1.
        l3dEffectParseData(bytes.data(), bytes.size(), "fx.dat", 1, 0, roots);
        ASSERT_EQ(roots.size(), 1u);
        ASSERT_EQ(roots[0].parts.size(), 1u);
        const auto& events = roots[0].parts[0].events;
        ASSERT_EQ(events.size(), size_t(kL3DEffectEventKinds));
        for (size_t i = 0; i < events.size(); ++i) {
            const L3D_EFFECT_EVENT& e = events[i];
            // Kind k was written at frame 100 - k, so the sorted frames run from 61 (kind 39) to
            // 100 (kind 0), and event i must be kind 39 - i.
            EXPECT_EQ(e.kind, 39 - static_cast<int32_t>(i)) << "sorted by frame";
            const L3D_EFFECT_EVENT_LAYOUT& layout = l3dEffectEventLayout(e.kind);
            for (int f = 0; f < layout.count; ++f) {
                const L3D_EFFECT_FIELD& field = layout.fields[f];
                int order = 0; // the value's place among the kind's slots
                // Counts the slots below this one, so the layout may list its fields in another
                // order than their slots. With slots listed as 1, 0, 2, the field in slot 2 has
                // two below it and must hold 3.
                for (int g = 0; g < layout.count; ++g) order += layout.fields[g].slot < field.slot;
                double want = order + 1;
                const L3D_EFFECT_EVENT_REFS refs = l3dEffectEventRefs(e.kind);
                if (field.slot == refs.image0 || field.slot == refs.image1) want = 0;
                if (field.slot == refs.model) want = -1;
                // Must stay the last override: a field that the version does not store takes its
                // fallback even when it is an image or model reference.
                if (version < field.sinceVersion) want = field.fallback;
                switch (field.type) {
                case L3DEffectFieldType::Int: EXPECT_EQ(e.I(field.slot), want) << "kind " << e.kind; break;
                case L3DEffectFieldType::Float: EXPECT_EQ(e.F(field.slot), want) << "kind " << e.kind; break;
                // Stored in degrees, held in radians: a stored 3 becomes about 0.05236. The
                // product is rounded, so this compares within a few float steps where the other
                // types compare exactly.
                case L3DEffectFieldType::Degrees:
                    EXPECT_FLOAT_EQ(e.F(field.slot), static_cast<float>(want) * 0.017453292f) << "kind " << e.kind;
                    break;
                }
            }
        }
    }
}

TEST_F(FormatTest, VersionsDifferWhereTheFormatSays) {
    define(definitionText(1));
    // Writes and parses a whole file for each question and returns one slot of the wanted kind,
    // which occurs once. -999 stands for a missing kind and equals none of the expected values.
    auto event = [&](int32_t version, int32_t kind, int slot) {
        std::vector<L3D_EFFECT_ROOT> roots;
        const std::vector<uint8_t> bytes = efmake::writeData(everyKind(version));
        l3dEffectParseData(bytes.data(), bytes.size(), "fx.dat", 1, 0, roots);
        for (const auto& e : roots[0].parts[0].events)
            if (e.kind == kind) return e.I(slot);
        return -999;
    };
    EXPECT_EQ(event(3, 1, 1), -1);  // before 4 every jump is "this part at once"
    EXPECT_EQ(event(4, 1, 1), 2);
    // A stored slot n holds n + 1, so slot 2 reads 3 from version 3 on and the fallback 0 before.
    EXPECT_EQ(event(2, 3, 2), 0);   // draw-order offsets since 3
    EXPECT_EQ(event(3, 3, 2), 3);
    EXPECT_EQ(event(2, 4, 4), 0);
    EXPECT_EQ(event(3, 6, 3), 4);
    EXPECT_EQ(event(0, 28, 0), 0);  // version 0 sounds are of group 0
    // Leaving out the group must not shift the next field: slot 1 still reads its own 2 at version
    // 0.
    EXPECT_EQ(event(0, 28, 1), 2);
    EXPECT_EQ(event(1, 28, 0), 1);
}

TEST_F(FormatTest, RootFlagsAndTheKeyedBit) {
    define(definitionText(1));
    L3D_EFFECT_DATA* data = load("efdt 4\n"
                                 "root 0\nevent 0 3 0 -1 0\n"
                                 "root 1\nevent 0 3 0 -1 0\n"
                                 "root 2\nevent 0 3 0 -1 0\n"
                                 "root 0\nevent 0 3 0 -1 0\npart 2\nevent 0 0\n"
                                 "root 4\nevent 0 3 0 -1 0\npart 1\nevent 0 0\n");
    ASSERT_EQ(data->roots.size(), 5u);
    // Root flag 1 or 2 makes a root keyed, and so does flag 2 on one of its parts: the fourth root
    // is written with flag 0 and gets the bit from its part. Root flag 4 and part flag 1 do not,
    // as the last root shows.
    const bool keyed[5] = {false, true, true, true, false};
    for (int i = 0; i < 5; ++i) EXPECT_EQ((data->roots[i].flags & kL3DEffectRootKeyed) != 0, keyed[i]) << i;
    EXPECT_EQ(data->roots[4].parts[0].flags, 1u);
}

TEST_F(FormatTest, DefinitionRecordsAsStored) {
    define("efsd\ntexture 1\ntexture 0\n"
           "image 1 0.25 0.5 0.75 1 0.5 1 0.5 0.25 1 0.75 3\n"
           "model\nvertex 1 2 3 1 0 0 1 0 1\nvertex 4 5 6 0 1 0 1 1 0\nvertex 7 8 9 0 0 1 1 1 1\nindex 0 1 2\n");
    L3DEffectManager& m = effects();
    ASSERT_EQ(m.GetTextureCount(), 2u);
    ASSERT_EQ(m.GetImageCount(), 1u);
    // The values are quarters, which a float holds exactly, so plain equality works. Neighbouring
    // fields mostly differ, so that a reader that swaps or skips one is noticed.
    const L3D_EFFECT_IMAGE& im = m.GetImage(0);
    EXPECT_EQ(im.texture, 1);
    EXPECT_EQ(im.uA, 0.25f);
    EXPECT_EQ(im.vB, 1.0f);
    EXPECT_EQ(im.pivotY, 1.0f);
    EXPECT_EQ(im.colour[1], 0.25f);
    EXPECT_EQ(im.blend, 3);
    // A texture carries one pair for each blend kind, stored at the index of that kind.
    for (int k = 0; k < kL3DEffectBlendKinds; ++k) EXPECT_EQ(m.GetTexture(1).pairs[k].blend, k);
    ASSERT_EQ(m.GetModelCount(), 1u);
    EXPECT_EQ(m.GetModel(0).vertices[2].position[2], 9.0f);
    EXPECT_EQ(m.GetModel(0).indices, (std::vector<uint16_t>{0, 1, 2}));
}

// A definition with the given model (vertex count, stored indices).
efmake::Definition withModel(int vertices, std::vector<int32_t> indices) {
    // Built as a struct because the text form refuses indices past the vertices and counts that
    // are not a multiple of 3, and the tests below need such files.
    efmake::Definition d;
    d.textureFlags = {0};
    d.images.push_back({});
    efmake::Model model;
    model.vertices.resize(static_cast<size_t>(vertices));
    model.indices = std::move(indices);
    d.models.push_back(model);
    return d;
}

TEST_F(FormatTest, ModelIndicesStayInsideTheModel) {
    // The low 16 bits are the index; whole triangles only, the rest dropped.
    std::vector<uint8_t> bytes = efmake::writeDefinition(withModel(3, {0, 1, 0x10002, 2, 1}));
    effects().SetProp(bytes.data(), bytes.size(), "effdef.dat");
    // 0x10002 keeps its low half, 2. Five indices make one triangle, so the trailing 2 and 1 are
    // gone.
    EXPECT_EQ(effects().GetModel(0).indices, (std::vector<uint16_t>{0, 1, 2}));

    // Three vertices allow indices 0 to 2, so 3 is the first one refused. The message gives the
    // index, then the vertex count.
    bytes = efmake::writeDefinition(withModel(3, {0, 1, 3}));
    EXPECT_EQ(fatal([&] { effects().SetProp(bytes.data(), bytes.size(), "effdef.dat"); }),
              "[L3DEffectManager::SetProp] システム定義ファイル \"effdef.dat\" のモデル0の頂点番号が異常(3/3)");
}

TEST_F(FormatTest, ImageTexturesAreDeclaredTextures) {
    // One texture is declared, so 0 is the only valid number: 1 is just past the end and -1 just
    // below the start.
    for (int32_t texture : {1, -1}) {
        efmake::Definition d = withModel(0, {});
        d.images[0].texture = texture;
        const std::vector<uint8_t> bytes = efmake::writeDefinition(d);
        EXPECT_EQ(fatal([&] { effects().SetProp(bytes.data(), bytes.size(), "effdef.dat"); }),
                  "[L3DEffectManager::SetProp] システム定義ファイル \"effdef.dat\" のイメージ0のテクスチャ番号が異常(" +
                      std::to_string(texture) + "/1)");
    }
}

TEST_F(FormatTest, HeaderAndVersionMessages) {
    std::vector<uint8_t> bytes = compiled(definitionText(1));
    bytes[0] ^= 1;
    EXPECT_EQ(fatal([&] { effects().SetProp(bytes.data(), bytes.size(), "effdef.dat"); }),
              "[L3DEffectManager::SetProp] システム定義ファイル \"effdef.dat\" のヘッダが異常");
    bytes = compiled(definitionText(1));
    // The version follows the four bytes of the header tag. The bytes are compiled afresh first,
    // so that the tag is whole again and the version check is the one reached.
    bytes[4] ^= 1;
    EXPECT_EQ(fatal([&] { effects().SetProp(bytes.data(), bytes.size(), "effdef.dat"); }),
              "[L3DEffectManager::SetProp] システム定義ファイル \"effdef.dat\" のバージョンが異常");

    define(definitionText(1));
    bytes = compiled("efdt 4\n");
    bytes[3] ^= 0x40;
    std::vector<L3D_EFFECT_ROOT> roots;
    EXPECT_EQ(fatal([&] { l3dEffectParseData(bytes.data(), bytes.size(), "fx.dat", 1, 0, roots); }),
              "[L3DEffectManager::_LoadData] エフェクトファイル \"fx.dat\" のヘッダが異常");
    // Built as a struct because the text form stops at version 4.
    efmake::Data five;
    five.version = 5;
    bytes = efmake::writeData(five);
    EXPECT_EQ(fatal([&] { l3dEffectParseData(bytes.data(), bytes.size(), "fx.dat", 1, 0, roots); }),
              "[L3DEffectManager::_LoadData] エフェクトファイル \"fx.dat\" のバージョンが異常");
}

TEST_F(FormatTest, ImageModelAndKindChecks) {
    define(definitionText(2));
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"efdt 4\nroot 0\nevent 0 3 2 -1 0\n",
         "[L3DEffectManager::_CheckImage] root0の1個目のeventにおいて使用イメージが異常(2/2)"},
        {"efdt 4\nroot 0\nevent 0 0\npart 1\nevent 0 0\nevent 0 4 0 -1 1 -1 0\n",
         "[L3DEffectManager::_CheckImage] root0/part0の2個目のeventにおいて使用イメージが異常(-1/2)"},
        {"efdt 4\nroot 0\nevent 0 6 0 1 -6 0\n",
         "[L3DEffectManager::_CheckModel] root0の1個目のeventにおいて使用モデルが異常(-6)"},
        {"efdt 4\nroot 0\nevent 0 0\nroot 0\nevent 0 0\npart 1\nevent 0 5 0 1 1 0 0\n",
         "[L3DEffectManager::_CheckModel] root1/part0の1個目のeventにおいて使用モデルが異常(0)"},
    };
    // The messages count roots and parts from 0 but events from 1. The second case has a valid
    // first image and -1 as its second, so both references of a kind are checked. In the last case
    // model 0 is refused because the model count passed is 0.
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = compiled(c.text);
        std::vector<L3D_EFFECT_ROOT> roots;
        EXPECT_EQ(fatal([&] { l3dEffectParseData(bytes.data(), bytes.size(), "fx.dat", 2, 0, roots); }), c.message);
    }
    // The trail is a model; an unknown kind stops the load.
    const std::vector<uint8_t> trail = compiled("efdt 4\nroot 0\nevent 0 3 0 -5 0\n");
    std::vector<L3D_EFFECT_ROOT> roots;
    l3dEffectParseData(trail.data(), trail.size(), "fx.dat", 2, 0, roots);
    // Kind 3 accepts -5 and keeps it as stored, while the -6 above was refused.
    EXPECT_EQ(roots[0].self.events[0].I(1), -5);
    efmake::Data d;
    d.roots.resize(1);
    // Kinds run from 0 to 39, so 40 is the first unknown one. The text form would refuse it, hence
    // the struct.
    d.roots[0].self.events.push_back({0, 40, {}});
    const std::vector<uint8_t> unknown = efmake::writeData(d);
    EXPECT_EQ(fatal([&] { l3dEffectParseData(unknown.data(), unknown.size(), "fx.dat", 2, 0, roots); }),
              "[L3DEffectManager::_LoadDataPart] 不明な種類40");
}

TEST_F(FormatTest, LoadDataMissingTwiceAndNull) {
    define(definitionText(1));
    L3D_EFFECT_DATA* missing = effects().LoadData(nnid(1), pack, "nothing");
    ASSERT_NE(missing, nullptr);
    // A missing file is no error: the manager keeps an entry without roots under the NNID. That
    // entry counts as loaded, so the second load of the same NNID ends in a message.
    EXPECT_TRUE(missing->roots.empty());
    EXPECT_EQ(effects().GetData(nnid(1)), missing);
    EXPECT_EQ(effects().GetFirstData(), missing);
    EXPECT_EQ(fatal([&] { effects().LoadData(nnid(1), pack, "nothing"); }),
              "[L3DEffectManager::LoadData] すでに \"nothing\" は読み込まれている");
    EXPECT_EQ(fatal([&] { effects().LoadData(nullptr, pack, "x"); }), "[L3DEffectManager::LoadData] 無効なNNID(0)");
    EXPECT_EQ(effects().GetData(nnid(2)), nullptr);
}

// Every prefix and every byte flipped of a valid file of each kind: each either loads or ends
// in a message, never reads outside the bytes (the sanitizer build watches).
TEST_F(FormatTest, TruncationAndCorruptionSweeps) {
    const std::vector<uint8_t> definition = compiled(
        definitionText(3, {0, 1, 5}) +
        "model\nvertex 0 0 0 1 1 1 1 0 0\nvertex 1 0 0 1 1 1 1 1 0\nvertex 0 1 0 1 1 1 1 0 1\nindex 0 1 2 2 1 0\n");
    // The two ends of the version range take different paths through the reader: version 0 lacks
    // the later fields, which are filled with fallbacks, and version 4 is the newest layout.
    const std::vector<uint8_t> data = efmake::writeData(everyKind(0));
    const std::vector<uint8_t> data4 = efmake::writeData(everyKind(4));
    // True when the bytes load. Only LExceptGame counts as a refusal, so another kind of exception
    // fails the test. Each attempt parses into a new object, so nothing carries over from the one
    // before.
    auto attempt = [&](const std::vector<uint8_t>& bytes, bool isDefinition) {
        try {
            if (isDefinition) {
                L3D_EFFECT_DEFINITION d;
                l3dEffectParseDefinition(bytes.data(), bytes.size(), "f.dat", d);
            } else {
                std::vector<L3D_EFFECT_ROOT> roots;
                l3dEffectParseData(bytes.data(), bytes.size(), "f.dat", 1, 1, roots);
            }
            return true;
        } catch (const LExceptGame&) {
            return false;
        }
    };
    int refused = 0;
    for (const auto* file : {&definition, &data, &data4}) {
        const bool isDefinition = file == &definition;
        // The whole file has to load first, or the refusals below would prove nothing about the
        // cuts.
        ASSERT_TRUE(attempt(*file, isDefinition));
        // Starts with the empty file and stops one byte short of the whole. Each cut must be
        // refused, so a file may not end early at a record boundary either.
        for (size_t n = 0; n < file->size(); ++n) {
            std::vector<uint8_t> cut(file->begin(), file->begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_FALSE(attempt(cut, isDefinition)) << "a file cut at " << n << " loaded";
        }
        for (size_t i = 0; i < file->size(); ++i)
            for (uint8_t flip : {0x01, 0x80, 0xFF}) {
                std::vector<uint8_t> bad = *file;
                bad[i] ^= flip;
                // Only counted, because a changed byte can still give a valid file, for instance a
                // different colour.
                refused += !attempt(bad, isDefinition);
            }
    }
    // Shows that the sweep reached the checks at all; a broken header byte alone must be refused.
    EXPECT_GT(refused, 0);
}

} // namespace
} // namespace efftest

namespace efftest {
namespace {

TEST_F(FormatTest, EfmakeRefusesWhatItCannotWrite) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "empty description: it must start with \"efsd\" or \"efdt VERSION\""},
        {"efdt 5\n", "line 1: efdt version must be 0 to 4"},
        {"efdt 4\nevent 0 0\n", "line 2: event before any root"},
        {"efdt 4\nroot 0\nevent 0 3 0 -1\n", "line 3: event kind 3 takes 3 values, not 2"},
        {"efdt 4\nroot 0\nevent 0 40\n", "line 3: event kind 40 does not exist (0 to 39)"},
        {"efdt 3\nroot 0\npairs 1 2\n", "line 3: only version 0 stores pairs"},
        {"efdt 0\nroot 0\npairs 1 2 x\n", "line 3: \"x\" is not a number"},
        {"efsd\nimage 0 0 0 1 1 0 0 1 1 1 1 0\n", "line 2: image names texture 0, which is not declared"},
        {"efsd\ntexture 0\nimage 0 0 0 1 1 0 0 1 1 1 1 6\n", "line 3: blend kind must be 0 to 5"},
        {"efsd\nmodel\nvertex 0 0 0 1 1 1 1 0 0\nindex 0 1\n", "line 4: index 1 names no vertex of the model"},
        {"efsd\nmodel\nvertex 0 0 0 1 1 1 1 0 0\nindex 0 0\n", "model 0: the index count is not a multiple of 3"},
        {"efsd\nsparkle\n", "line 2: unknown record \"sparkle\" in an efsd description"},
    };
    // The whole text of the error is compared, with its line counted from 1. In the fourth case
    // the event's numbers are frame 0, kind 3 and two values where the kind takes three. The index
    // count belongs to a whole model, so that message names the model and no line.
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(efmake::compile(c.text, out, error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(FormatTest, TheToolsExamplesLoadAndPlay) {
    const std::string folder = EFMAKE_EXAMPLES;
    auto text = [&](const char* name) {
        const std::vector<uint8_t> bytes = testsupport::readFile(folder + "/" + name);
        return std::string(bytes.begin(), bytes.end());
    };
    define(text("example_effdef.txt"));
    L3D_EFFECT_DATA* data = load(text("example_effdata.txt"));
    ASSERT_EQ(data->roots.size(), 2u);
    play(data, 0);
    play(data, 1);
    // Frames 0 to 30, just far enough for the third spark. The spark of frame 0 lasted 25 frames,
    // so the one of frame 10 would be gone by 35 and a longer run would change the count.
    run(31);
    EXPECT_EQ(effects().GetLiveRootCount(), 1u); // the burst is over, the glow loops
    size_t sparks = 0;
    for (auto* p = effects().GetLiveHead()->children; p; p = p->next) ++sparks;
    EXPECT_EQ(sparks, 3u); // emitted at 10, 20, 30; the one of frame 0 ended at 25
}

} // namespace
} // namespace efftest

namespace efftest {
namespace {

TEST_F(FormatTest, ACutPackEntryNamesItsFile) {
    define(definitionText(1));
    std::vector<uint8_t> bytes = compiled("efdt 4\nroot 0\nevent 0 3 0 -1 0\nevent 9 0\n");
    // Leaves the last event incomplete, after the root and its first event could be read.
    bytes.resize(bytes.size() - 2);
    dir.write("data/cut.dat", bytes);
    // The message gives the full path inside the folder, not the pack name "cut" that the call was
    // given.
    EXPECT_EQ(fatal([&] { effects().LoadData(nnid(0), pack, "cut"); }),
              "ファイル \"" + dir.path() + "/data/cut.dat\" を読み込めませんでした。");
    // Listed before the read, with none of the file's roots.
    ASSERT_EQ(effects().GetDataCount(), 1u);
    EXPECT_TRUE(effects().GetData(nnid(0))->roots.empty());
}

} // namespace
} // namespace efftest
