// Compiled closures read through a callback: the reference's files from the corpus run through
// the API the way the host runs them, and truncated or damaged streams fail cleanly.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/squirrel_api/api_fixture.h"

namespace sqtest {
namespace {

struct FileReader {
    std::FILE* f;
};

// At the end of the file fread returns less than `size`; passing that count on is how the loader
// learns of a short read.
SQInteger readFile(SQUserPointer up, SQUserPointer buf, SQInteger size) {
    return SQInteger(std::fread(buf, 1, size_t(size), static_cast<FileReader*>(up)->f));
}

// Only points at the bytes, so the vector must outlive the reader. `pos` stays at or below the
// vector's size, which keeps the unsigned subtraction in readMemory from wrapping.
struct MemoryReader {
    const std::vector<uint8_t>* bytes;
    size_t pos = 0;
};

SQInteger readMemory(SQUserPointer up, SQUserPointer buf, SQInteger size) {
    auto* r = static_cast<MemoryReader*>(up);
    size_t n = std::min(size_t(size), r->bytes->size() - r->pos);
    // The data pointer of an empty vector may be null, and memcpy must not be given that even for
    // zero bytes.
    if (n) std::memcpy(buf, r->bytes->data() + r->pos, n);
    r->pos += n;
    return SQInteger(n);
}

// Claims every read succeeded whatever it copied, as a host callback may.
SQInteger readClaimingAll(SQUserPointer up, SQUserPointer buf, SQInteger size) {
    // The real count is dropped, so the tail of `buf` may not have been written by this call.
    readMemory(up, buf, size);
    return size;
}

// Binary mode keeps line endings as they are for exact comparison. A file that cannot be opened
// gives an empty string, so a corpus entry without a .status file is skipped by the caller.
std::string readText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using StreamApi = ApiVm;

TEST_F(StreamApi, CorpusClosuresRunThroughTheApi) {
    namespace fs = std::filesystem;
    size_t checked = 0;
    for (const auto& entry : fs::directory_iterator(SQ_CORPUS_DIR)) {
        if (entry.path().extension() != ".cnut") continue;
        fs::path base = entry.path();
        base.replace_extension();
        const std::string status = readText(base.string() + ".status");
        if (status != "0\n") continue;
        SCOPED_TRACE(entry.path().filename().string());
        // Restarts the fixture by hand for each file. TearDown comes first because the framework
        // has already run SetUp, and its own TearDown after the test balances the last SetUp here.
        TearDown();
        SetUp();
        std::FILE* f = std::fopen(entry.path().c_str(), "rb");
        ASSERT_NE(f, nullptr);
        FileReader r{f};
        SQRESULT read = sq_readclosure(v, readFile, &r);
        // Closed before the assertion, which returns from the test on failure and would leave the
        // file open.
        std::fclose(f);
        ASSERT_EQ(read, SQ_OK) << lastError(v);
        sq_pushroottable(v);
        // A script that suspends also returns SQ_OK here. The loop below wakes it until it has
        // finished, and only then is the output complete enough to compare.
        ASSERT_EQ(sq_call(v, 1, SQFalse, SQFalse), SQ_OK) << lastError(v);
        while (sq_getvmstate(v) == SQ_VMSTATE_SUSPENDED) ASSERT_EQ(sq_wakeupvm(v, SQFalse, SQFalse, SQFalse), SQ_OK);
        EXPECT_EQ(printed, readText(base.string() + ".out"));
        checked++;
    }
    // Keeps the test from passing when the directory is empty or nearly every entry was skipped.
    EXPECT_GT(checked, 100u);
}

// Compiles a script with a table, an array, a default parameter and a class, so that the stream
// contains varied parts. When run it prints 6: f(1) is 1 + 3, t.a adds 1 and K().g() adds 1.
// EXPECT is used because the ASSERT macros need a function returning void.
std::vector<uint8_t> sampleStream(HSQUIRRELVM v) {
    std::u16string src = u"local t = { a = 1, b = [2.5, \"x\"] };\n"
                         u"function f(x, y = 3) { return x + y; }\n"
                         u"class K { m = 1; function g() { return m; } }\n"
                         u"print(f(1) + t.a + K().g());\n";
    EXPECT_EQ(sq_compilebuffer(v, src.data(), SQInteger(src.size()), u"s.nut", SQFalse), SQ_OK);
    std::vector<uint8_t> out;
    EXPECT_EQ(sq_writeclosure(
                  v,
                  [](SQUserPointer up, SQUserPointer buf, SQInteger size) -> SQInteger {
                      auto* o = static_cast<std::vector<uint8_t>*>(up);
                      o->insert(o->end(), static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + size);
                      return size;
                  },
                  &out),
              SQ_OK);
    // Leaves the stack as it was found; the callers expect a top of 0 after a failed read.
    sq_pop(v, 1);
    return out;
}

TEST_F(StreamApi, TruncatedStreamsFailWithTheReadError) {
    const std::vector<uint8_t> full = sampleStream(v);
    ASSERT_GT(full.size(), 100u);
    // Tries each proper prefix, from the empty stream to one byte short of the full one.
    for (size_t len = 0; len < full.size(); ++len) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + long(len));
        MemoryReader r{&cut};
        ASSERT_EQ(sq_readclosure(v, readMemory, &r), SQ_ERROR) << len;
        EXPECT_EQ(lastError(v), "io error, read function failure, the origin stream could be corrupted/trucated");
        ASSERT_EQ(sq_gettop(v), 0);
        // A callback that claims success reads zeros past the end; still no crash, still an error.
        MemoryReader r2{&cut};
        EXPECT_EQ(sq_readclosure(v, readClaimingAll, &r2), SQ_ERROR) << len;
        ASSERT_EQ(sq_gettop(v), 0);
    }
    // Bytes after the closure belong to whoever wrote them there: the reader stops at its end.
    std::vector<uint8_t> followed = full;
    followed.insert(followed.end(), {'n', 'e', 'x', 't'});
    MemoryReader r{&followed};
    ASSERT_EQ(sq_readclosure(v, readMemory, &r), SQ_OK);
    // The position equals the closure's own length, so the four extra bytes were not even
    // requested. A loader that read ahead would break this.
    EXPECT_EQ(r.pos, full.size());
    sq_pushroottable(v);
    ASSERT_EQ(sq_call(v, 1, SQFalse, SQFalse), SQ_OK);
    EXPECT_EQ(printed, "6");
}

// Flips the lowest bit, the highest bit and then all bits of each byte in turn. Some changes still
// give a loadable stream, so success is allowed; a failure must leave a message. Closures that
// load are dropped without being called.
TEST_F(StreamApi, DamagedStreamsNeverCrash) {
    const std::vector<uint8_t> full = sampleStream(v);
    size_t failures = 0;
    for (size_t pos = 0; pos < full.size(); ++pos) {
        for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
            std::vector<uint8_t> bad = full;
            bad[pos] ^= flip;
            MemoryReader r{&bad};
            SQRESULT res = sq_readclosure(v, readMemory, &r);
            if (SQ_FAILED(res)) {
                failures++;
                EXPECT_FALSE(lastError(v).empty());
            }
            sq_settop(v, 0);
        }
    }
    // Three variants are tried per byte, so this requires more than a third of them to be
    // rejected.
    EXPECT_GT(failures, full.size());
    // Wrong stream tags, as the reader names them.
    const struct {
        std::vector<uint8_t> bytes;
        const char* error;
    } rows[] = {
        {{0xFA, 0xFB, 0x52, 0x49, 0x51, 0x53}, "invalid stream"},
        {{0xFA, 0xFA, 0x52, 0x49, 0x51, 0x54, 2, 0, 0, 0}, "invalid or corrupted closure stream"},
        {{0xFA, 0xFA, 0x52, 0x49, 0x51, 0x53, 1, 0, 0, 0}, "invalid or corrupted closure stream"},
    };
    for (const auto& row : rows) {
        MemoryReader r{&row.bytes};
        EXPECT_EQ(sq_readclosure(v, readMemory, &r), SQ_ERROR);
        EXPECT_EQ(lastError(v), row.error);
    }
}

TEST_F(StreamApi, WriteRefusesNonClosures) {
    sq_pushinteger(v, 1);
    std::vector<uint8_t> out;
    // The callback would accept any data, so the error comes from the integer on top not being a
    // closure.
    EXPECT_EQ(sq_writeclosure(v, [](SQUserPointer, SQUserPointer, SQInteger s) -> SQInteger { return s; }, &out),
              SQ_ERROR);
    // A missing read callback is reported as an error as well.
    EXPECT_EQ(sq_readclosure(v, nullptr, nullptr), SQ_ERROR);
}

} // namespace
} // namespace sqtest
