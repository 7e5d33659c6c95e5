// The name registry: folding, chains, long names, Shift-JIS trail bytes, stable entries and
// its four fatal messages.
#include <string>
#include <vector>

#include "graphics3d/LResManager.h"
#include "tests/graphics3d/g3d_env.h"

namespace rendertest {
namespace {

using Names = g3dtest::G3dTest;

// Both storing and looking up fold to lower case: the entry keeps "stage/clock", and the
// upper-case query finds it. A refused second registration leaves the count at 1.
TEST_F(Names, FoldedNamesAreOneName) {
    LResManager r;
    NNID first = r.AddNnid("Stage/Clock");
    EXPECT_EQ(r._FindNnid("STAGE/CLOCK"), first);
    EXPECT_STREQ(r.GetNnidName(first), "stage/clock");
    EXPECT_EQ(fatal([&] { r.AddNnid("stage/clock"); }),
              "[LResManager::AddNnid] すでに名前 \"stage/clock\" は登録されている");
    EXPECT_EQ(r.GetNnidCount(), 1);
}

TEST_F(Names, NamesOfOneByteSumShareAChain) {
    LResManager r;
    NNID ab = r.AddNnid("ab"), ba = r.AddNnid("ba");
    // The byte sum is 97 + 98 = 195 in either order. The link checks below mean something only if
    // both names share a chain, so this is an ASSERT.
    ASSERT_EQ(ab->hash, ba->hash);
    EXPECT_EQ(ba->next, ab);  // the newest heads the chain
    EXPECT_EQ(ab->prev, ba);
    EXPECT_EQ(r.GetNnid("ab"), ab);
    EXPECT_EQ(r.GetNnid("BA"), ba);
    EXPECT_EQ(r._FindNnid("a"), nullptr);
}

TEST_F(Names, LongNamesAreCutAndTrailBytesKept) {
    LResManager r;
    const std::string longName(300, 'x');
    NNID e = r.AddNnid(longName.c_str());
    EXPECT_EQ(e->length, 263);
    // The lookup uses the 263 characters that were kept, not the original 300.
    EXPECT_EQ(r._FindNnid(longName.substr(0, 263).c_str()), e);
    // 0x83 0x41 is one Shift-JIS character whose trail byte is 'A': it stays as it is.
    NNID sj = r.AddNnid("\x83\x41Z");
    EXPECT_STREQ(r.GetNnidName(sj), "\x83\x41z");
    // Had the trail byte been folded, 0x41 would have become 0x61 and this name would match. The
    // 'Z' after the character is a letter of its own and is folded.
    EXPECT_EQ(r._FindNnid("\x83\x61z"), nullptr);
}

// Callers keep NNID pointers, so growth must not move the entries: ids collected during the 70
// additions are read only after the last one.
TEST_F(Names, EntriesStayWhereTheyAreAsTheRegistryGrows) {
    LResManager r;
    std::vector<NNID> ids;
    for (int i = 0; i < 70; ++i) ids.push_back(r.AddNnid(("model/" + std::to_string(i)).c_str()));
    for (int i = 0; i < 70; ++i) {
        EXPECT_EQ(r.GetNnidName(ids[i]), "model/" + std::to_string(i));
        EXPECT_EQ(r.GetNnid(("MODEL/" + std::to_string(i)).c_str()), ids[i]);
    }
    r._ClearNnid();
    EXPECT_EQ(r.GetNnidCount(), 0);
    EXPECT_EQ(r._FindNnid("model/1"), nullptr);
}

// GetNnid treats an unknown name as fatal, where _FindNnid returns null. An empty name is fatal
// even for _FindNnid, because the lookup hashes first; that is why the message carries the hash
// function's prefix.
TEST_F(Names, BadRequestsAreFatal) {
    LResManager r;
    EXPECT_EQ(fatal([&] { r.AddNnid(""); }), "[LResManager::AddNnid] 無名は無効");
    EXPECT_EQ(fatal([&] { r._FindNnid(""); }),
              "[L3DRenderer::_CalcHash] 無名リソースに対してハッシュの計算が指示された");
    EXPECT_EQ(fatal([&] { r.GetNnid("Missing"); }), "[LResManager::GetNnid] 名前 \"Missing\" は登録されていません");
    EXPECT_EQ(fatal([&] { r.GetNnidName(nullptr); }), "[LResManager::GetNnidName] 番号 0 は異常");
}

} // namespace
} // namespace rendertest
