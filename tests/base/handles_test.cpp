/*
 * Checks counted handles and the fixed-size block pool that their count records come from. Element
 * types with static counters track construction and destruction, so a test can tell when the last
 * release destroys an object and as which type. The fixture zeroes those counters before each of
 * its tests. The pool behind the count records is shared, so its tests compare usage with a value
 * taken at the start instead of assuming zero.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/DBlockPool.h"
#include "base/rcptr.h"
#include "os/sync/sync.h"

using noxl::rcptr;

namespace {

// Counts constructions and destructions of a record (non-polymorphic) element type.
struct Tracked {
    static inline int alive = 0;
    static inline int destroyed = 0;
    int value = 7;
    Tracked() { ++alive; }
    ~Tracked() {
        --alive;
        ++destroyed;
    }
};

struct Base : noxl::DObject {
    static inline int baseDestroyed = 0;
    ~Base() override { ++baseDestroyed; }
};
struct Derived : Base {
    static inline int derivedDestroyed = 0;
    std::vector<int> payload = std::vector<int>(100, 1); // leaks under ASan unless destroyed as Derived
    ~Derived() override { ++derivedDestroyed; }
};

// A non-polymorphic pair: destroying the derived part needs the rule kept in the count record.
struct RecBase {
    int a = 0;
};
struct RecDerived : RecBase {
    static inline int destroyed = 0;
    std::vector<int> payload = std::vector<int>(10, 2);
    ~RecDerived() { ++destroyed; }
};

class HandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        Tracked::alive = Tracked::destroyed = 0;
        Base::baseDestroyed = Derived::derivedDestroyed = RecDerived::destroyed = 0;
    }
};

} // namespace

TEST_F(HandleTest, ReleaseKindsDestroyAtLastRelease) {
    {
        rcptr<Tracked> a;
        a.Create(3);
        EXPECT_EQ(Tracked::alive, 3);
        EXPECT_EQ(a.GetArrayCount(), 3u);
        rcptr<Tracked> b = a;
        EXPECT_EQ(a.UseCount(), 2);
        // With two owners this gives up just one share. The three elements are destroyed together
        // when b, the last owner, lets go.
        a.Release();
        EXPECT_FALSE(a);
        EXPECT_EQ(Tracked::alive, 3);
        b.Release();
        EXPECT_EQ(Tracked::alive, 0);
        EXPECT_EQ(Tracked::destroyed, 3);
    }
    {
        rcptr<char> text;
        ASSERT_NE(text.Allocate(16), nullptr);
        EXPECT_EQ(text.UseCount(), 1);
        EXPECT_EQ(text.GetArrayCount(), 0u); // plain blocks have no count word
    }
}

TEST_F(HandleTest, DerivedHeldAsBaseIsDestroyedAsDerived) {
    {
        rcptr<Derived> d;
        d.Create(2);
        // The last release now happens through a handle to the smaller Base. Walking the two
        // elements in steps of sizeof(Base) would miss the second one, so destruction has to
        // follow the type that Create knew.
        rcptr<Base> b = d;
        d.Release();
        EXPECT_EQ(Derived::derivedDestroyed, 0);
    }
    EXPECT_EQ(Derived::derivedDestroyed, 2);
    EXPECT_EQ(Base::baseDestroyed, 2);
    {
        // RecBase has no virtual destructor, so a plain delete through it would not run
        // ~RecDerived or free the vector.
        rcptr<RecBase> b = rcptr<RecDerived>::Make();
        EXPECT_EQ(RecDerived::destroyed, 0);
    }
    EXPECT_EQ(RecDerived::destroyed, 1);
    {
        // An adopted object must also be destroyed as Derived, which takes the counter from 2 to
        // 3.
        rcptr<Base> adopted = rcptr<Base>::Adopt(new Derived);
    }
    EXPECT_EQ(Derived::derivedDestroyed, 3);
}

TEST_F(HandleTest, ViewsNeverCountOrFree) {
    Tracked local;
    // The target lives on the stack, so a release that tried to free it would corrupt memory.
    // Copies and assignments of a view must stay views for the same reason.
    rcptr<Tracked> v = rcptr<Tracked>::View(&local);
    EXPECT_TRUE(v.IsView());
    rcptr<Tracked> copy = v;
    rcptr<Tracked> assigned;
    assigned = v;
    EXPECT_EQ(copy.GetRefCount(), nullptr);
    EXPECT_EQ(copy.UseCount(), 0);
    copy.Release();
    assigned.Release();
    v.Release();
    EXPECT_EQ(Tracked::destroyed, 0);
    EXPECT_EQ(local.value, 7);
}

TEST_F(HandleTest, SelfAssignmentKeepsObject) {
    rcptr<Tracked> a;
    a.Create();
    rcptr<Tracked>& alias = a;
    // Assignment must not drop the old share before taking the new one: a is the sole owner, so
    // its object would be destroyed and then picked up again.
    a = alias;
    EXPECT_EQ(a.UseCount(), 1);
    EXPECT_EQ(Tracked::alive, 1);
    EXPECT_EQ(a->value, 7);
}

TEST_F(HandleTest, OffsetHandleKeepsWholeBlock) {
    rcptr<Tracked> inner;
    {
        rcptr<Tracked> whole;
        whole.Create(4);
        // inner points at the third element but shares the count of the whole block, so all four
        // elements stay alive after whole is gone.
        inner.Offset(whole, 2);
        EXPECT_EQ(inner.get(), whole.get() + 2);
    }
    EXPECT_EQ(Tracked::alive, 4);
    inner.Release();
    EXPECT_EQ(Tracked::alive, 0);
}

TEST_F(HandleTest, AttachMovesWithoutCounting) {
    rcptr<Tracked> src, dst;
    src.Create();
    dst.Create();
    // The share moves over instead of being copied, which is why src ends empty and the count
    // stays at 1.
    dst.Attach(src);
    EXPECT_FALSE(src);
    EXPECT_EQ(dst.UseCount(), 1);
    EXPECT_EQ(Tracked::alive, 1); // dst's old object went
}

TEST_F(HandleTest, AllocateOrCreateZeroLeavesNull) {
    rcptr<char> p;
    p.Allocate(8);
    // Asking for nothing still releases the 8 bytes held before, so the handle ends empty and does
    // not keep its old block.
    EXPECT_EQ(p.Allocate(0), nullptr);
    EXPECT_FALSE(p);
    EXPECT_EQ(p.GetRefCount(), nullptr);
    rcptr<Tracked> t;
    t.Create(2);
    EXPECT_EQ(t.Create(0), nullptr);
    EXPECT_EQ(Tracked::alive, 0);
}

TEST_F(HandleTest, AllocationTooLargeThrowsAndLeavesNull) {
    rcptr<uint32_t> p;
    p.Allocate(4);
    // 2^31 elements of 4 bytes come to 2^33 bytes, more than 32 bits can express. The block held
    // before is gone even though the call throws.
    EXPECT_THROW(p.Allocate(size_t(1) << 31), std::bad_alloc);
    EXPECT_FALSE(p);
}

TEST_F(HandleTest, CountedBlocksKeepMaximumAlignment) {
    // Arrays carry a count besides their elements, and that must not push the first element off
    // its alignment. 32 is above the usual alignment of plain new, so this type needs extra care.
    struct alignas(32) Wide {
        std::vector<int> v;
        double d[4];
    };
    rcptr<long double> ld;
    ld.Create(3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ld.get()) % alignof(std::max_align_t), 0u);
    rcptr<Wide> w;
    w.Create(2);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w.get()) % 32, 0u);
    EXPECT_EQ(w.GetArrayCount(), 2u);
}

TEST(RefCountPool, RecordsBeyondThePoolComeFromTheHeap) {
    noxl::DBlockPool* pool = noxl::DRefCountPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->GetCapacity(), 4096u);
    const uint32_t usedBefore = pool->GetUsed();
    // The size is 4100 - usedBefore with 4096 - usedBefore slots free, so the last four records do
    // not fit in the pool. They come from the heap and are not part of GetUsed, which stops at
    // 4096.
    std::vector<rcptr<int>> handles(4097 - usedBefore + 3);
    for (auto& h : handles) h.Allocate(1);
    EXPECT_EQ(pool->GetUsed(), 4096u);
    const size_t firstHeap = 4096 - usedBefore;
    EXPECT_TRUE(noxl::DBlockPool::IsPoolBlock(handles[firstHeap - 1].GetRefCount()));
    EXPECT_FALSE(noxl::DBlockPool::IsPoolBlock(handles[firstHeap].GetRefCount())); // the 4097th live record
    // Free a mix in an interleaved order; the pool must end where it started.
    for (size_t i = 0; i < handles.size(); i += 2) handles[i].Release();
    for (size_t i = 1; i < handles.size(); i += 2) handles[i].Release();
    EXPECT_EQ(pool->GetUsed(), usedBefore);
    // The most recently freed slot is handed out next.
    rcptr<int> a, b;
    a.Allocate(1);
    // Kept as an address to compare with; it is not dereferenced after the release.
    noxl::DRefCount* slot = a.GetRefCount();
    a.Release();
    b.Allocate(1);
    EXPECT_EQ(b.GetRefCount(), slot);
}

TEST(BlockPool, CreateRules) {
    EXPECT_EQ(noxl::DBlockPool::Create(0, 16), nullptr);
    // 8 bytes times 2^30 blocks is 2^33 bytes, which must be refused and not wrapped to a small
    // size.
    EXPECT_THROW(noxl::DBlockPool::Create(8, 1u << 30), std::bad_alloc);
    noxl::DBlockPool* pool = noxl::DBlockPool::Create(24, 2);
    ASSERT_NE(pool, nullptr);
    void* a = pool->Alloc(24);
    void* b = pool->Alloc(24);
    void* c = pool->Alloc(24); // beyond capacity
    void* d = pool->Alloc(40); // other size: always the heap
    EXPECT_TRUE(noxl::DBlockPool::IsPoolBlock(a));
    EXPECT_TRUE(noxl::DBlockPool::IsPoolBlock(b));
    EXPECT_FALSE(noxl::DBlockPool::IsPoolBlock(c));
    EXPECT_FALSE(noxl::DBlockPool::IsPoolBlock(d));
    EXPECT_EQ(pool->GetUsed(), 2u);
    // Pool and heap blocks go back through the same Free, in mixed order, and just a and b lower
    // the used count.
    pool->Free(c);
    pool->Free(a);
    pool->Free(d);
    pool->Free(b);
    EXPECT_EQ(pool->GetUsed(), 0u);
    // Deleted after its blocks have come back, as a and b lie in the pool's own storage.
    delete pool;
}

TEST(RcptrHolder, HoldsWordsWithoutCounting) {
    rcptr<int> h;
    h.Allocate(1);
    *h = 5;
    rcptr<noxl::rcptr_holder> holder;
    holder.Create();
    EXPECT_EQ(holder->object, nullptr);
    // Set adds no share, so h has to stay alive for as long as the holder is used.
    holder->Set(h);
    EXPECT_EQ(h.UseCount(), 1);
    EXPECT_EQ(*holder->Get<int>(), 5);
    // Lock turns the stored words back into a counted handle, so the count rises to 2.
    rcptr<int> again = holder->Lock<int>();
    EXPECT_EQ(h.UseCount(), 2);
}

TEST(RefCountPool, ThreadsShareThePool) {
    noxl::DBlockPool* pool = noxl::DRefCountPool();
    const uint32_t usedBefore = pool->GetUsed();
    std::vector<std::shared_ptr<os::Thread>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.push_back(os::Thread::start([] {
            // Four threads with 1500 handles each can hold 6000 records at once, against 4096
            // slots.
            std::vector<rcptr<int>> mine(1500); // together beyond the pool: both kinds in play
            for (int round = 0; round < 20; ++round) {
                for (auto& h : mine) h.Allocate(1);
                for (auto& h : mine) h.Release();
            }
            return 0u;
        }));
        ASSERT_TRUE(threads.back());
    }
    // The wait has a limit, so a deadlock shows as a failed test and not as a hang.
    for (auto& t : threads) ASSERT_EQ(t->wait(30000), os::kWaitObject0);
    // An update lost between threads would leave the count off its starting value.
    EXPECT_EQ(pool->GetUsed(), usedBefore);
}
