/*
 * Runs the same seek, read and view checks on streams backed by a disk file, an override object
 * and a memory block, then covers opening rules, writing and use from several threads. A fixture
 * opens the back end picked by the test parameter, and the tests lay views over that root stream.
 * Views share one back end but keep their own positions, so some tests move the root on purpose
 * before reading through a view. The source bytes follow a fixed arithmetic pattern, which makes a
 * wrong offset show up as a wrong value.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "base/DData.h"
#include "tests/support/temp_dir.h"

using noxl::DData;
using noxl::rcptr;

namespace {

// A memory back end with its own position, as the game's file overrides behave.
class MemOverride : public noxl::DDataOverride {
public:
    explicit MemOverride(std::vector<uint8_t> d) : data(std::move(d)) {}
    int64_t Write(const void* b, int64_t n) override {
        // Growing comes before the copy so that memcpy stays inside the vector. A write that
        // starts past the end leaves zero bytes in the gap.
        if (pos + n > static_cast<int64_t>(data.size())) data.resize(static_cast<size_t>(pos + n));
        std::memcpy(data.data() + pos, b, static_cast<size_t>(n));
        pos += n;
        return n;
    }
    int64_t Read(void* b, int64_t n) override {
        const int64_t left = static_cast<int64_t>(data.size()) - pos;
        // Seek may leave pos beyond the data, which makes left negative. That counts as the end of
        // the data, and it must not reach memcpy, where the cast would turn it into a huge size.
        if (left <= 0) return 0;
        if (n > left) n = left;
        std::memcpy(b, data.data() + pos, static_cast<size_t>(n));
        pos += n;
        return n;
    }
    bool Seek(int64_t p, int mode) override {
        const int64_t size = static_cast<int64_t>(data.size());
        // Modes other than begin and end count from the current position. A negative target is
        // refused with pos unchanged, but there is no upper limit here.
        const int64_t target = mode == noxl::kDSeekBegin ? p : mode == noxl::kDSeekEnd ? size + p : pos + p;
        if (target < 0) return false;
        pos = target;
        return true;
    }
    int64_t Tell() override { return pos; }
    int64_t GetSize() override { return static_cast<int64_t>(data.size()); }
    bool Truncate() override { return true; }
    bool Flush() override {
        // Counted so that a test can see a flush made through a view arrive at the back end.
        ++flushes;
        return true;
    }
    std::vector<uint8_t> data;
    int64_t pos = 0;
    int flushes = 0;
};

// Byte i is i * 7 + 1 modulo 256, so byte 10 is 71 and byte 14 is 99. As 7 is odd, values repeat
// only after 256 bytes, and the short buffers used here hold no duplicates.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 1);
    return v;
}

enum class Backend { File, Override, Memory };

class StreamTest : public ::testing::TestWithParam<Backend> {
protected:
    // Returns void because the ASSERT macros leave the function with a plain return.
    void open(DData& s, const std::vector<uint8_t>& bytes) {
        switch (GetParam()) {
        case Backend::File:
            ASSERT_TRUE(s.Open(dir.write("data.bin", bytes).c_str()));
            break;
        case Backend::Override:
            // Adopt takes over the new object, so nothing here deletes it. The null name is what
            // yields the "(override)" text checked next.
            ASSERT_TRUE(s.OpenOverride(nullptr, rcptr<noxl::DDataOverride>::Adopt(new MemOverride(bytes))));
            EXPECT_STREQ(s.GetName(), "(override)");
            break;
        case Backend::Memory: {
            rcptr<unsigned char> block;
            block.Allocate(bytes.size());
            std::memcpy(block.get(), bytes.data(), bytes.size());
            // The stream takes its own share of the block, so the bytes survive when the local
            // handle goes out of scope.
            ASSERT_TRUE(s.OpenMemory("mem", block, static_cast<int64_t>(bytes.size()), DData::kMemRead));
            break;
        }
        }
    }
    testsupport::TempDir dir;
};

} // namespace

TEST_P(StreamTest, SeekTableOnAView) {
    const auto bytes = pattern(64);
    DData root;
    open(root, bytes);
    // One case: go to start, seek by offset in the given mode, then expect ok as the result and
    // pos as the position. A failed seek still moves, stopping at the nearer end of the view: 15 +
    // 10 = 25 fails and leaves 20, while 5 - 6 = -1 fails and leaves 0. The unknown mode 3 leaves
    // the position at 5.
    struct Row {
        int64_t start;
        int64_t offset;
        int mode;
        bool ok;
        int64_t pos;
    };
    // The view covers [10, 30) of the data.
    const Row rows[] = {
        {0, 5, noxl::kDSeekBegin, true, 5},    {0, 25, noxl::kDSeekBegin, false, 20},
        {5, -1, noxl::kDSeekBegin, false, 0},  {5, 10, noxl::kDSeekCurrent, true, 15},
        {15, 10, noxl::kDSeekCurrent, false, 20}, {5, -6, noxl::kDSeekCurrent, false, 0},
        {5, -3, noxl::kDSeekEnd, true, 17},    {5, -21, noxl::kDSeekEnd, false, 0},
        {5, 1, noxl::kDSeekEnd, false, 20},    {5, 0, 3, false, 5},
        {7, 0, noxl::kDSeekEnd, true, 20},
    };
    for (const Row& r : rows) {
        DData view;
        // A fresh view for each row keeps one case's position from reaching the next.
        ASSERT_TRUE(view.OpenSub(root, 10, 20));
        ASSERT_TRUE(view.Seek(r.start, noxl::kDSeekBegin));
        EXPECT_EQ(view.Seek(r.offset, r.mode), r.ok) << r.start << " " << r.offset << " mode " << r.mode;
        EXPECT_EQ(view.Tell(), r.pos) << r.start << " " << r.offset << " mode " << r.mode;
        // Every read moves the shared back end to the view's own position first.
        root.Seek(0, noxl::kDSeekBegin);
        uint8_t b = 0;
        // Position 20 is the end of the view, where a read gives -1. Position 5 must give byte 15
        // of the data, which is 15 * 7 + 1 = 106.
        if (r.pos < 20) {
            ASSERT_EQ(view.Read(1, &b), 1);
            EXPECT_EQ(b, bytes[static_cast<size_t>(10 + r.pos)]);
        } else {
            EXPECT_EQ(view.Read(1, &b), -1);
        }
    }
}

TEST_P(StreamTest, SeekTableOnTheWholeStream) {
    const auto bytes = pattern(64);
    DData s;
    open(s, bytes);
    EXPECT_EQ(s.GetSize(), 64);
    EXPECT_TRUE(s.Seek(-3, noxl::kDSeekEnd));
    EXPECT_EQ(s.Tell(), 61);
    // The target 65 is past the 64 bytes, so the seek fails and stops at 64, which sets up the
    // read at the end below.
    EXPECT_FALSE(s.Seek(1, noxl::kDSeekEnd));
    EXPECT_EQ(s.Tell(), 64);
    uint8_t buf[8];
    // A loop that runs while the result is above zero stops correctly on both values.
    EXPECT_EQ(s.Read(8, buf), GetParam() == Backend::Memory ? -1 : 0); // the end of an unlimited stream
    EXPECT_FALSE(s.Seek(-1, noxl::kDSeekBegin));
    EXPECT_EQ(s.Tell(), 0);
    EXPECT_EQ(s.Read(8, buf), 8);
    EXPECT_EQ(std::memcmp(buf, bytes.data(), 8), 0);
}

TEST_P(StreamTest, ViewsClampAndOutliveTheirParent) {
    const auto bytes = pattern(40);
    DData root, view, clamped, empty;
    open(root, bytes);
    ASSERT_TRUE(view.OpenSub(root, 10, 20));
    uint8_t buf[64];
    // The request for 64 bytes is cut to the 20 the view covers; the first read after that reports
    // the end as -1.
    EXPECT_EQ(view.Read(64, buf), 20);
    EXPECT_EQ(std::memcmp(buf, bytes.data() + 10, 20), 0);
    EXPECT_EQ(view.Read(1, buf), -1);
    // With the flag set, the same read at the end raises instead of returning -1.
    view.SetThrow(true);
    EXPECT_THROW(view.Read(1, buf), noxl::DExceptFile);
    view.SetThrow(false);
    // A size beyond the parent's remainder is cut to it; an offset past the end is empty.
    ASSERT_TRUE(clamped.OpenSub(view, 15, 100));
    // The parent view has 20 bytes, so 20 - 15 = 5 are left of the 100 asked for.
    EXPECT_EQ(clamped.GetSize(), 5);
    ASSERT_TRUE(empty.OpenSub(view, 50, 4));
    EXPECT_EQ(empty.GetSize(), 0);
    EXPECT_EQ(empty.Read(1, buf), -1);
    EXPECT_FALSE(empty.OpenSub(view, 0)); // already open
    // Closing the root keeps the views readable.
    EXPECT_TRUE(root.Close());
    EXPECT_FALSE(root.Close());
    EXPECT_TRUE(clamped.Seek(0, noxl::kDSeekBegin));
    EXPECT_EQ(clamped.Read(5, buf), 5);
    // Offsets of nested views add up: 10 for the outer view and 15 inside it give byte 25.
    EXPECT_EQ(std::memcmp(buf, bytes.data() + 25, 5), 0);
    // A negative offset starts the view at the parent's position.
    DData fromHere;
    ASSERT_TRUE(view.Seek(4, noxl::kDSeekBegin));
    ASSERT_TRUE(fromHere.OpenSub(view, -1));
    // From position 4 of 20 bytes, 16 remain, and the first of them is byte 10 + 4 = 14 of the
    // data.
    EXPECT_EQ(fromHere.GetSize(), 16);
    EXPECT_EQ(fromHere.Read(1, buf), 1);
    EXPECT_EQ(buf[0], bytes[14]);
}

// Each StreamTest body runs once per back end. The lambda supplies the last part of the test name,
// as in Backends/StreamTest.SeekTableOnAView/File; gtest needs these names to be unique and free
// of punctuation.
INSTANTIATE_TEST_SUITE_P(Backends, StreamTest, ::testing::Values(Backend::File, Backend::Override, Backend::Memory),
                         [](const auto& info) {
                             return info.param == Backend::File ? "File" : info.param == Backend::Override ? "Override" : "Memory";
                         });

TEST(DDataTest, OpenRules) {
    testsupport::TempDir dir;
    DData s;
    EXPECT_FALSE(s.Open(dir.file("missing").c_str()));
    EXPECT_FALSE(s.IsOpen());
    // An empty handle is refused and the stream stays closed, so it can still be opened further
    // down.
    EXPECT_FALSE(s.OpenOverride("x", rcptr<noxl::DDataOverride>()));
    EXPECT_FALSE(s.IsOpen());
    const std::string p = dir.write("Mixed/Case.BIN", std::string("abc"));
    // The path differs from the written one in letter case and uses backslashes, and must still
    // find the file.
    ASSERT_TRUE(s.Open((dir.path() + "\\mixed\\case.bin").c_str()));
    EXPECT_FALSE(s.Open(p.c_str())); // already open
    EXPECT_EQ(s.Write(1, "z"), -1);  // disk files are read-only
    DData sub;
    // An offset that would overflow the view arithmetic is refused.
    EXPECT_FALSE(sub.OpenSub(s, std::numeric_limits<int64_t>::max()));
    EXPECT_FALSE(sub.IsOpen());
}

TEST(DDataTest, OverrideWritesAndFlushes) {
    // The raw pointer is kept just to inspect the results. The handle made from it owns the
    // object, so it must not be deleted here.
    auto* mem = new MemOverride({});
    rcptr<noxl::DDataOverride> backend = rcptr<noxl::DDataOverride>::Adopt(mem);
    DData s;
    ASSERT_TRUE(s.OpenOverride("log", backend));
    EXPECT_STREQ(s.GetName(), "log");
    EXPECT_EQ(s.Write(3, "abc"), 3);
    DData view;
    ASSERT_TRUE(view.OpenView(s));
    // The end is at 3 after "abc", so the view appends there and the back end grows to five bytes.
    EXPECT_TRUE(view.Seek(0, noxl::kDSeekEnd));
    EXPECT_EQ(view.Write(2, "de"), 2);
    EXPECT_TRUE(view.Flush());
    EXPECT_EQ(mem->flushes, 1);
    EXPECT_EQ(std::string(mem->data.begin(), mem->data.end()), "abcde");
}

TEST(DDataTest, MemoryAccessBits) {
    rcptr<unsigned char> block;
    block.Allocate(4);
    std::memset(block.get(), 0, 4);
    DData ro, rw;
    ASSERT_TRUE(ro.OpenMemory(nullptr, block, 4, DData::kMemRead));
    EXPECT_EQ(ro.Write(1, "x"), -1);
    // Access bits belong to the stream and not to the block: the same block is read-only through
    // ro and writable through rw.
    ASSERT_TRUE(rw.OpenMemory(nullptr, block, 4, DData::kMemRead | DData::kMemWrite));
    EXPECT_EQ(rw.Write(8, "wxyz1234"), 4); // clamped to the block
    uint8_t b[4];
    // Both streams work on the one block without copying it, so ro sees what rw wrote.
    EXPECT_EQ(ro.Read(4, b), 4);
    EXPECT_EQ(std::memcmp(b, "wxyz", 4), 0);
}

// Views of one stream used from several threads at once, each thread with its own views:
// the counted handles the views share (back end, lock) are only touched under the shared
// lock, so no count is lost and the back end is released exactly when the last view goes.
TEST(DDataTest, ViewsOnSeveralThreadsShareTheBackEndSafely) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    rcptr<unsigned char> block;
    block.Allocate(64);
    for (int i = 0; i < 64; ++i) block[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
    DData root;
    ASSERT_TRUE(root.OpenMemory("mem", block, 64, DData::kMemRead));
    DData views[kThreads];
    for (auto& v : views) ASSERT_TRUE(v.OpenSub(root, 8, 32));
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it. Each thread opens its
        // subviews from its own views[t], while the lock and back end behind them are shared.
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                DData sub;
                uint8_t b[4];
                // Byte i of the block holds i, and the offsets add up to 8 + 4 = 12, so the first
                // byte read must be 12.
                if (!sub.OpenSub(views[t], 4, 4) || sub.Read(4, b) != 4 || b[0] != 12 || views[t].GetSize() != 32)
                    bad.fetch_add(1);
                sub.Close();
            }
        });
    }
    // Joining comes first: the threads refer to locals of this test, and the counts below are
    // settled only once their subviews are gone.
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(block.UseCount(), 2 + kThreads); // ours, the root's and one per view
    for (auto& v : views) v.Close();
    root.Close();
    EXPECT_EQ(block.UseCount(), 1);
}
