// The compiled-closure reader and writer: round trips of the reference's streams, and refusal of
// truncated and corrupted streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "squirrel/sqcompiler.h"
#include "squirrel/sqproto.h"
#include "squirrel/sqvm.h"
#include "tests/support/temp_dir.h"

namespace {

// Directory order is unspecified, so the paths are sorted to keep reports, and the choice between
// equally small files in smallestStream, the same on every run.
std::vector<std::string> corpusStreams() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(SQ_CORPUS_DIR))
        if (e.path().extension() == ".cnut") out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(SquirrelStream, CorpusStreamsRoundTripByteForByte) {
    auto files = corpusStreams();
    // An empty or partly filled corpus directory would otherwise pass with next to nothing
    // checked.
    ASSERT_GT(files.size(), 100u);
    for (const auto& f : files) {
        auto bytes = testsupport::readFile(f);
        std::string error;
        auto image = sq::readClosureStream(bytes, error);
        ASSERT_TRUE(image) << f << ": " << error;
        EXPECT_EQ(sq::writeClosureStream(*image), bytes) << f;
    }
}

// Our compiler's images of the corpus pass the reader's checks and survive a write and read.
TEST(SquirrelStream, CompiledCorpusImagesValidateAndRoundTrip) {
    size_t compiled = 0;
    for (const auto& f : corpusStreams()) {
        // Drops the five characters of ".cnut", so "a/b.cnut" keeps its first 3 of 8 characters
        // and becomes "a/b.nut".
        std::string nut = f.substr(0, f.size() - 5) + ".nut";
        auto text = testsupport::readFile(nut);
        std::u16string src = sq::fromUtf8(std::string(text.begin(), text.end()));
        sq::CompileConstants constants;
        sq::CompileResult r = sq::compile(src, u"x.nut", sq::CompileOptions{}, constants);
        // A source that does not compile is skipped, not failed; the count checked after the loop
        // keeps mass failure from passing unseen.
        if (!r.main) continue;
        ++compiled;
        std::string error;
        EXPECT_TRUE(sq::validateProto(*r.main, error)) << nut << ": " << error;
        auto bytes = sq::writeClosureStream(*r.main);
        auto back = sq::readClosureStream(bytes, error);
        ASSERT_TRUE(back) << nut << ": " << error;
        // The comparison is with our own first write, not with the corpus stream, so it shows that
        // reading loses nothing the writer stores.
        EXPECT_EQ(sq::writeClosureStream(*back), bytes) << nut;
    }
    EXPECT_GT(compiled, 100u);
}

// The size matters because the callers read the stream once per length or six times per byte. The
// strict comparison keeps the first of several equally small files, and without any files the
// result is empty, which callers must check before relying on their loops.
std::vector<uint8_t> smallestStream() {
    std::vector<uint8_t> best;
    for (const auto& f : corpusStreams()) {
        auto b = testsupport::readFile(f);
        if (best.empty() || b.size() < best.size()) best = b;
    }
    return best;
}

TEST(SquirrelStream, EveryTruncationIsRefused) {
    auto bytes = smallestStream();
    ASSERT_FALSE(bytes.empty());
    // Runs from the empty stream up to one byte short of the whole; the full length is left out
    // because it must be accepted.
    for (size_t len = 0; len < bytes.size(); ++len) {
        std::string error;
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + len);
        EXPECT_FALSE(sq::readClosureStream(cut, error)) << len;
        EXPECT_FALSE(error.empty()) << len;
    }
}

TEST(SquirrelStream, OverwrittenFieldsAreRefusedOrValid) {
    auto bytes = smallestStream();
    const uint8_t patterns[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
    for (size_t pos = 0; pos < bytes.size(); ++pos) {
        for (uint8_t v : patterns) {
            auto bad = bytes;
            bad[pos] = v;
            std::string error;
            auto image = sq::readClosureStream(bad, error);
            // Acceptance is a legal outcome, since a pattern may equal the byte already there or
            // give another valid value. What the reader lets through must then pass validateProto
            // as well.
            if (image) {
                std::string again;
                EXPECT_TRUE(sq::validateProto(*image, again)) << pos;
            } else {
                EXPECT_FALSE(error.empty());
            }
        }
    }
}

// A hand-made image, so each operand fault can be placed exactly.
std::unique_ptr<sq::ProtoImage> tinyImage() {
    auto p = std::make_unique<sq::ProtoImage>();
    p->sourceName = sq::ProtoValue::ofString(u"t.nut");
    p->name = sq::ProtoValue::ofString(u"main");
    p->parameters.push_back(sq::ProtoValue::ofString(u"this"));
    // With a single literal, index 0 is the one valid index, so the cases below use 1 and -1 as
    // the nearest faults on either side.
    p->literals.push_back(sq::ProtoValue::ofString(u"x"));
    // Three registers, 0 to 2, which makes register 3 the first one out of range.
    p->stackSize = 3;
    p->instructions.push_back({0, uint8_t(sq::Op::LOAD), 1, 0, 0});
    // 255 is far past the three registers, yet this image has to validate, so the operand of
    // RETURN cannot be held to the register limit the way LOAD's is.
    p->instructions.push_back({-1, uint8_t(sq::Op::RETURN), 255, 0, 0});
    return p;
}

TEST(SquirrelStream, OperandFaultsAreRefused) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; each one changes
        // the image it is given in place.
        void (*mutate)(sq::ProtoImage&);
    };
    // Each fault is measured against tinyImage. With two instructions, a jump of 5 from the first
    // lands past the end and -3 before the start. The call takes two arguments from register 2, so
    // it needs registers 2 and 3 of a stack of three. Closure and free variable index 0 fail
    // because the image has no nested functions and no outers.
    const Case cases[] = {
        {"register past stack", [](sq::ProtoImage& p) { p.instructions[0].arg0 = 3; }},
        {"literal index", [](sq::ProtoImage& p) { p.instructions[0].arg1 = 1; }},
        {"negative literal", [](sq::ProtoImage& p) { p.instructions[0].arg1 = -1; }},
        {"unknown opcode", [](sq::ProtoImage& p) { p.instructions[0].op = 0x3D; }},
        {"jump outside", [](sq::ProtoImage& p) { p.instructions[0] = {5, uint8_t(sq::Op::JMP), 0, 0, 0}; }},
        {"jump before start", [](sq::ProtoImage& p) { p.instructions[0] = {-3, uint8_t(sq::Op::JMP), 0, 0, 0}; }},
        {"closure index", [](sq::ProtoImage& p) { p.instructions[0] = {0, uint8_t(sq::Op::CLOSURE), 1, 0, 0}; }},
        {"free variable", [](sq::ProtoImage& p) { p.instructions[0] = {0, uint8_t(sq::Op::LOADFREEVAR), 1, 0, 0}; }},
        {"call past stack", [](sq::ProtoImage& p) { p.instructions[0] = {1, uint8_t(sq::Op::CALL), 1, 2, 2}; }},
        {"bad arith", [](sq::ProtoImage& p) { p.instructions[0] = {1, uint8_t(sq::Op::ARITH), 1, 1, '^'}; }},
        {"first param", [](sq::ProtoImage& p) { p.parameters[0] = sq::ProtoValue::ofString(u"self"); }},
        {"stack size", [](sq::ProtoImage& p) { p.stackSize = 300; }},
        {"local outer in main", [](sq::ProtoImage& p) {
             // A Local outer refers to a local of the enclosing function, and the main function
             // has none around it.
             p.outers.push_back({sq::OuterKind::Local, sq::ProtoValue::ofInt(0), sq::ProtoValue::ofString(u"a")});
         }},
        {"symbol outer not a string", [](sq::ProtoImage& p) {
             p.outers.push_back({sq::OuterKind::Symbol, sq::ProtoValue::ofInt(0), sq::ProtoValue::ofString(u"a")});
         }},
    };
    {
        // The unchanged image must pass both checks first, so that a refusal below can be put down
        // to the mutation.
        std::string error;
        auto ok = tinyImage();
        ASSERT_TRUE(sq::validateProto(*ok, error)) << error;
        auto bytes = sq::writeClosureStream(*ok);
        ASSERT_TRUE(sq::readClosureStream(bytes, error)) << error;
    }
    for (const Case& c : cases) {
        auto p = tinyImage();
        c.mutate(*p);
        std::string error;
        EXPECT_FALSE(sq::validateProto(*p, error)) << c.name;
        // The writer stores the faulty image as it is, which lets the reader's own checks be
        // tested apart from the direct validateProto call.
        auto bytes = sq::writeClosureStream(*p);
        EXPECT_FALSE(sq::readClosureStream(bytes, error)) << c.name;
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves room for details after it.
        EXPECT_EQ(error.rfind("invalid or corrupted closure stream", 0), 0u) << c.name << ": " << error;
    }
}

TEST(SquirrelStream, HeaderFaultsGiveTheReferenceMessages) {
    auto bytes = sq::writeClosureStream(*tinyImage());
    std::string error;
    auto bad = bytes;
    bad[0] = 0;
    EXPECT_FALSE(sq::readClosureStream(bad, error));
    EXPECT_EQ(error, "invalid stream");
    // Each fault starts again from the good bytes; otherwise the earlier one would be reported
    // first.
    bad = bytes;
    bad[6] = 4;  // char size
    EXPECT_FALSE(sq::readClosureStream(bad, error));
    EXPECT_EQ(error, "invalid or corrupted closure stream");
    bad = bytes;
    // The header stays intact, so the failure comes from running out of bytes and gives the read
    // error, not a format error.
    bad.resize(bad.size() - 2);
    EXPECT_FALSE(sq::readClosureStream(bad, error));
    EXPECT_EQ(error, "io error, read function failure, the origin stream could be corrupted/trucated");
    // A string length larger than the rest of the stream.
    bad = bytes;
    bad[14] = 0xFF;
    bad[15] = 0xFF;
    bad[16] = 0xFF;
    EXPECT_FALSE(sq::readClosureStream(bad, error));
}

} // namespace
