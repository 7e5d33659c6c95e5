/*
 * Checks the list and the growing buffer on the points their callers lean on: order, positions
 * that outlive an erasure, capacity steps and the moment an element is freed. Items are wrapped in
 * counted handles, put into a container, and read back as plain ints or through their use count.
 * Destructions are tallied in one static shared by the tests, so a test that reads the tally sets
 * it to 0 first.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/DBuffer.h"
#include "base/DList.h"

using noxl::DList;
using noxl::rcptr;

namespace {

struct Item {
    static inline int destroyed = 0;
    int v = 0;
    ~Item() { ++destroyed; }
};

rcptr<Item> makeItem(int v) {
    rcptr<Item> h;
    h.Create();
    h->v = v;
    return h;
}

std::vector<int> values(DList<Item>& l) {
    std::vector<int> out;
    for (auto it = l.Begin(); !l.IsEnd(it); it = DList<Item>::GetNext(it)) out.push_back(DList<Item>::GetValue(it)->v);
    return out;
}

} // namespace

TEST(DListTest, FreshListBeginIsEnd) {
    DList<Item> l;
    EXPECT_EQ(l.Begin(), l.End());
    EXPECT_FALSE(l.GetHead());
    EXPECT_EQ(l.GetCount(), 0);
    // Erasing the end position changes nothing and returns it.
    EXPECT_EQ(l.Erase(l.End()), l.End());
    EXPECT_EQ(l.GetCount(), 0);
}

TEST(DListTest, InsertOrderAndHead) {
    DList<Item> l;
    l.AddTail(makeItem(1));
    l.AddTail(makeItem(3));
    auto it = DList<Item>::GetNext(l.Begin());
    // Inserting in the middle tells before from after: a value placed behind the position would
    // give 1, 3, 2.
    l.InsertBefore(it, makeItem(2));
    EXPECT_EQ(values(l), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(l.GetHead()->v, 1);
    EXPECT_EQ(l.GetCount(), 3);
}

TEST(DListTest, EraseWhileIteratingVisitsEachOnce) {
    Item::destroyed = 0;
    DList<Item> l;
    for (int i = 0; i < 5; ++i) l.AddTail(makeItem(i));
    std::vector<int> seen;
    auto it = l.Begin();
    while (!l.IsEnd(it)) {
        int v = DList<Item>::GetValue(it)->v;
        seen.push_back(v);
        // Erase returns the position that follows, so only the other branch steps forward;
        // stepping after an erasure as well would skip an element. Erasing 4, the tail, returns
        // the end and stops the loop. The value was copied out first because the list holds the
        // only handle and the item dies here.
        if (v % 2 == 0) it = l.Erase(it);
        else it = DList<Item>::GetNext(it);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(values(l), (std::vector<int>{1, 3}));
    EXPECT_EQ(Item::destroyed, 3);
    EXPECT_EQ(it, l.End());
}

TEST(DListTest, HeldIteratorSurvivesErase) {
    DList<Item> l;
    l.AddTail(makeItem(1));
    auto second = l.AddTail(makeItem(2));
    l.AddTail(makeItem(3));
    auto held = second;
    l.Erase(second);
    EXPECT_FALSE(DList<Item>::GetValue(held)); // the value went with the erasure
    auto next = DList<Item>::GetNext(held);   // the old links stay
    EXPECT_EQ(DList<Item>::GetValue(next)->v, 3);
    EXPECT_EQ(values(l), (std::vector<int>{1, 3}));
}

TEST(DListTest, ClearNeverUsedAndDestroyReleasesOnce) {
    {
        DList<Item> never;
        never.Clear();
        EXPECT_EQ(never.GetCount(), 0);
    }
    Item::destroyed = 0;
    rcptr<Item> shared = makeItem(9);
    {
        DList<Item> l;
        l.AddTail(shared);
        l.AddTail(makeItem(1));
        // One handle is the test's and one is the list's; destroying the list must drop only its
        // own.
        EXPECT_EQ(shared.UseCount(), 2);
    }
    EXPECT_EQ(Item::destroyed, 1); // only the unshared one
    EXPECT_EQ(shared.UseCount(), 1);
    EXPECT_EQ(shared->v, 9);
}

TEST(DListTest, ViewsAreStoredUncounted) {
    DList<char> l;
    char text[] = "abc";
    // The handle points at an array on the stack, so a list that tried to free it would corrupt
    // memory.
    l.AddTail(rcptr<char>::View(text));
    EXPECT_EQ(DList<char>::GetValue(l.Begin()).get(), text);
    l.Reset();
    EXPECT_EQ(l.GetCount(), 0);
    l.AddTail(rcptr<char>::View(text)); // usable again after a reset
    EXPECT_EQ(l.GetCount(), 1);
}

TEST(DBufferTest, GrowthRoundsAndKeepsContents) {
    struct Row {
        uint32_t n;
        uint32_t expected;
    };
    // Capacity goes up to the next multiple of 32, and an exact multiple gets no extra step: 64
    // stays 64, while 65 becomes 96.
    const Row rows[] = {{1, 32}, {32, 32}, {33, 64}, {64, 64}, {65, 96}};
    for (const Row& r : rows) {
        noxl::DBuffer<int, 32> b;
        b.Grow(r.n);
        EXPECT_EQ(b.GetCapacity(), r.expected) << r.n;
    }
    noxl::DBuffer<int, 32> b;
    b.Grow(10);
    // Grow(10) has made room for 32, so all 32 slots can be written.
    for (int i = 0; i < 32; ++i) b[i] = i * 3;
    int* before = b.GetData();
    b.Grow(32); // already there: same block
    EXPECT_EQ(b.GetData(), before);
    b.Grow(33);
    EXPECT_EQ(b.GetCapacity(), 64u);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(b[i], i * 3);
    b.Free();
    EXPECT_EQ(b.GetCapacity(), 0u);
    EXPECT_EQ(b.GetData(), nullptr);
}

TEST(DBufferTest, RecordElementsAreCopiedByAssignment) {
    noxl::DBuffer<rcptr<Item>, 4> b;
    b.Grow(1);
    b[0] = makeItem(5);
    // Five elements in steps of 4 need a new block of 8. Copying the handles as raw bytes would
    // bypass their counts.
    b.Grow(5);
    EXPECT_EQ(b.GetCapacity(), 8u);
    EXPECT_EQ(b[0]->v, 5);
    EXPECT_EQ(b[0].UseCount(), 1); // the old block's copy was released
}
