/*
 * Exercises the array, pool, list, hash table and ring of platform/brkContainer.h, checking both
 * return values and the fields of their structs. The steps within a test build on one another, so
 * an expected count usually depends on the calls before it. The list test takes its items from a
 * pool and gives the list brkPoolFree as its destroy callback, so that removing an item shows up
 * in the pool's count. Callbacks that count their calls show when memory or a stored value is
 * released.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/brkContainer.h"

// The rows are applied in turn to one array that grows in steps of 32. Size 33 needs two steps,
// 64, and 65 needs three, 96; the sizes 1 and 0 that follow larger ones must leave the capacity as
// it was.
TEST(PlatformArray, CapacityGrowsByStepAndNeverShrinks) {
    BRENK_ARRAY a = {4, 32, nullptr, 0, nullptr, 0};
    struct Row {
        uint32_t size, capacity;
    } rows[] = {{33, 64}, {1, 64}, {64, 64}, {65, 96}, {0, 96}};
    for (auto& r : rows) {
        ASSERT_NE(brkArrayResize(&a, r.size), nullptr);
        EXPECT_EQ(a.size, r.size);
        EXPECT_EQ(a.capacity, r.capacity) << "resize to " << r.size;
    }
    brkArrayFree(&a);
}

TEST(PlatformArray, AllocatorCallbacksAreUsed) {
    struct Counts {
        int reallocs = 0, frees = 0;
    } counts;
    BRENK_ALLOCATOR alloc = {};
    alloc.user = &counts;
    // The lambdas capture nothing so that they convert to plain function pointers; counts reaches
    // them through user, which arrives as the first argument.
    alloc.realloc = [](void* u, void* p, size_t n) {
        static_cast<Counts*>(u)->reallocs++;
        return std::realloc(p, n);
    };
    alloc.free = [](void* u, void* p) {
        static_cast<Counts*>(u)->frees++;
        std::free(p);
    };
    BRENK_ARRAY a = {8, 4, &alloc, 0, nullptr, 0};
    brkArrayResize(&a, 3);
    brkArrayResize(&a, 4);
    brkArrayResize(&a, 5);
    brkArrayFree(&a);
    // With a step of 4, size 3 makes the first allocation, size 4 fits in it and size 5 needs the
    // second. The first allocation also goes through realloc, with no block yet.
    EXPECT_EQ(counts.reallocs, 2);
    EXPECT_EQ(counts.frees, 1);
}

TEST(PlatformPool, FreedItemIsTakenNextAndItemsAreAligned) {
    BRENK_POOL pool;
    brkPoolSetup(&pool, 24, 16, 4, nullptr);
    std::vector<void*> taken;
    for (int i = 0; i < 6; ++i) taken.push_back(brkPoolTake(&pool));
    // Six items at four to a block need a second block.
    EXPECT_EQ(pool.blockCount, 2u);
    // The item size of 24 is not a multiple of 16: packed back to back, the second item would
    // start at offset 24 and be misaligned, so the pool has to space them wider.
    for (void* p : taken) EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    brkPoolFree(&pool, taken[5]);
    EXPECT_EQ(brkPoolTake(&pool), taken[5]);
    brkPoolFree(&pool, taken[1]);
    // Six taken and one returned; the item freed and taken again above cancels out.
    EXPECT_EQ(pool.used, 5u);
    EXPECT_EQ(brkPoolTake(&pool), taken[1]);
    int stranger;
    brkPoolFree(&pool, &stranger);  // not from the pool: nothing changes
    EXPECT_EQ(pool.used, 6u);
    brkPoolDestroy(&pool);
    EXPECT_EQ(pool.items.data, nullptr);
    EXPECT_EQ(pool.blocks.data, nullptr);
}

namespace {
// The node is not the first member, so node and item addresses differ and the list has to apply
// the offset passed to brkListInit.
struct Item {
    int value;
    BRENK_LIST_NODE node;
};
} // namespace

TEST(PlatformList, AppendRemoveClearWithDestroy) {
    BRENK_POOL pool;
    brkPoolSetup(&pool, sizeof(Item), 16, 8, nullptr);
    BRENK_LIST list;
    // The last two arguments make the list hand each item it destroys back to this pool.
    brkListInit(&list, offsetof(Item, node), brkPoolFree, &pool);
    Item* items[4];
    for (int i = 0; i < 4; ++i) {
        items[i] = static_cast<Item*>(brkPoolTake(&pool));
        items[i]->value = i;
        brkListAppend(&list, items[i]);
    }
    brkListRemove(&list, items[1]);
    // brkListItem only subtracts the offset here, so the result is no real Item; the list has to
    // recognise its own head and neither unlink nor destroy it.
    brkListRemove(&list, brkListItem(&list, brkListHead(&list)));  // the head: nothing
    EXPECT_EQ(list.count, 3u);
    EXPECT_EQ(pool.used, 3u) << "destroy returned the item to the pool";
    std::vector<int> order;
    // The list is circular: the walk ends when it comes back to the head, not at a null pointer.
    for (BRENK_LIST_NODE* n = list.next; n != brkListHead(&list); n = n->next)
        order.push_back(static_cast<Item*>(brkListItem(&list, n))->value);
    EXPECT_EQ(order, (std::vector<int>{0, 2, 3}));
    brkListClear(&list);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.next, brkListHead(&list));
    EXPECT_EQ(pool.used, 0u);
    brkPoolDestroy(&pool);
}

TEST(PlatformHash, Fnv1AndTable) {
    EXPECT_EQ(brkHashKeyFnv(nullptr, u""), 0x811C9DC5u);
    EXPECT_EQ(brkHashKeyFnv(nullptr, u"abc"), 0x439C2F4Bu) << "FNV-1: multiply, then XOR";
    // A unit of 256 or more hashes as its two bytes, high first.
    EXPECT_EQ(brkHashKeyFnv(nullptr, u"\u0102"), brkHashKeyFnv(nullptr, u"\u0001\u0002"));

    static int freed = 0;
    // The static keeps its value when the test is repeated in one process, so it is reset here.
    // Being static, it can be used by the lambda without a capture.
    freed = 0;
    BRENK_HASH h;
    brkHashCreate(&h, 4, [](void*, void*) { ++freed; });
    int one = 1, two = 2, three = 3;
    EXPECT_EQ(brkHashInsert(&h, u"one", &one), BRENK_OK);
    EXPECT_EQ(brkHashInsert(&h, u"two", &two), BRENK_OK);
    EXPECT_EQ(brkHashInsert(&h, u"one", &three), BRENK_E_EXIST);
    EXPECT_EQ(brkHashFind(&h, u"one"), &one) << "the old value stays";
    EXPECT_EQ(brkHashFind(&h, u"One"), nullptr);
    // Removing an absent key gives the same code as inserting a present one.
    EXPECT_EQ(brkHashRemove(&h, u"missing"), BRENK_E_EXIST);
    EXPECT_EQ(brkHashRemove(&h, u"two"), BRENK_OK);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(brkHashFind(&h, u"two"), nullptr);
    brkHashDestroy(&h);
    // Destroying the table frees the one value left, after the one freed by the removal. The value
    // of the refused insert was never stored, so it is not counted.
    EXPECT_EQ(freed, 2);
}

// One slot always stays empty, so four slots hold three elements. The fixed ring takes 3 of the 5
// offered, while the growing one goes to 8 slots and takes them all.
TEST(PlatformRing, FixedAndGrowingRings) {
    struct Row {
        uint32_t growStep;
        uint32_t pushed;
        uint32_t slotsAfter;
    } rows[] = {{0, 3, 4}, {4, 5, 8}};
    for (auto& r : rows) {
        int storage[4] = {};
        int* data = static_cast<int*>(std::malloc(sizeof storage));
        BRENK_RING ring = {sizeof(int), r.growStep, nullptr, data, 4, 0, 0};
        // Start part-way round so the growth has to unwrap the stored elements.
        int warm[3] = {-1, -2, -3};
        ASSERT_EQ(brkRingPush(&ring, warm, 3), 3u);
        int sink[3];
        // Both positions are now at slot 3, the last of four, so the second element of the next
        // push already wraps to slot 0.
        ASSERT_EQ(brkRingPop(&ring, sink, 3), 3u);
        int in[5] = {10, 11, 12, 13, 14};
        EXPECT_EQ(brkRingPush(&ring, in, 5), r.pushed) << "grow step " << r.growStep;
        EXPECT_EQ(ring.slots, r.slotsAfter);
        int out[8] = {};
        EXPECT_EQ(brkRingPop(&ring, out, 8), r.pushed);
        for (uint32_t i = 0; i < r.pushed; ++i) EXPECT_EQ(out[i], in[i]);
        EXPECT_EQ(brkRingPop(&ring, out, 1), 0u) << "empty ring";
        // Frees the ring's current pointer, not data, since growth may have moved the storage.
        std::free(ring.data);
    }
}

// A growing ring may start without storage; every element a push reports stored comes out
// again, whatever the grow step (a one-slot ring holds nothing, so it must grow again).
TEST(PlatformRing, GrowingFromNoStorageKeepsEveryElement) {
    // Three elements need at least four slots, one being kept empty, so even a step of 3 is not
    // enough if the ring grows only once.
    for (uint32_t step : {1u, 2u, 3u}) {
        BRENK_RING ring = {sizeof(int), step, nullptr, nullptr, 0, 0, 0};
        int in[3] = {7, 8, 9};
        EXPECT_EQ(brkRingPush(&ring, in, 3), 3u) << "grow step " << step;
        int out[4] = {};
        EXPECT_EQ(brkRingPop(&ring, out, 4), 3u) << "grow step " << step;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], in[i]) << "grow step " << step;
        std::free(ring.data);
    }
}

// The checked helpers of a fixed ring: counts, room, peeks and drops across the wrap, and a
// push that does not fit leaves the ring as it was.
TEST(PlatformRing, FixedRingHelpersNeverOverrun) {
    BRENK_RING ring;
    ASSERT_TRUE(brkRingCreate(&ring, 1, 6, nullptr));
    // Room for six elements takes seven slots, the extra one telling a full ring from an empty
    // one.
    EXPECT_EQ(ring.slots, 7u);
    EXPECT_EQ(brkRingCount(&ring), 0u);
    EXPECT_EQ(brkRingRoom(&ring), 6u);
    const uint8_t a[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(brkRingPushAll(&ring, a, 5));
    EXPECT_EQ(brkRingDrop(&ring, 4), 4u);  // read index 4: the next pushes wrap
    const uint8_t b[5] = {6, 7, 8, 9, 10};
    // One element, 5, is left in slot 4. The five new ones go to slots 5, 6, 0, 1 and 2, which
    // makes six and fills the ring.
    ASSERT_TRUE(brkRingPushAll(&ring, b, 5));
    EXPECT_EQ(brkRingCount(&ring), 6u);
    EXPECT_EQ(brkRingRoom(&ring), 0u);
    EXPECT_FALSE(brkRingPushAll(&ring, a, 1));
    EXPECT_EQ(brkRingCount(&ring), 6u);
    uint8_t out[8] = {};
    EXPECT_EQ(brkRingPeek(&ring, out, 8), 6u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(brkRingCount(&ring), 6u) << "a peek takes nothing";
    EXPECT_EQ(brkRingDrop(&ring, 2), 2u);
    EXPECT_EQ(brkRingPeek(&ring, out, 3), 3u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{7, 8, 9}));
    // After 5 and 6 were dropped, four elements remain, 7 to 10; asking for nine removes those
    // four and reports that number.
    EXPECT_EQ(brkRingDrop(&ring, 9), 4u) << "a drop stops at what is there";
    EXPECT_EQ(brkRingPeek(&ring, out, 1), 0u);
    ASSERT_TRUE(brkRingPushAll(&ring, a, 3));
    brkRingClear(&ring);
    EXPECT_EQ(brkRingCount(&ring), 0u);
    brkRingDestroy(&ring);
    EXPECT_EQ(ring.data, nullptr);
    EXPECT_EQ(brkRingRoom(&ring), 0u);
    EXPECT_FALSE(brkRingPushAll(&ring, a, 1)) << "a destroyed ring takes nothing";
    // Sizes that do not fit are refused before anything is allocated.
    EXPECT_FALSE(brkRingCreate(&ring, 1, UINT32_MAX, nullptr));
    // An element size of zero is refused as well, and the check below shows that neither attempt
    // left storage behind.
    EXPECT_FALSE(brkRingCreate(&ring, 0, 4, nullptr));
    EXPECT_EQ(ring.data, nullptr);
}

TEST(PlatformHash, AllocatorFreeServesAsValueFree) {
    BRENK_HASH h;
    // No allocator is passed along, so brkAllocatorFree has to release blocks that come straight
    // from malloc. One is freed by the removal, the other by destroying the table.
    brkHashCreate(&h, 8, brkAllocatorFree);
    EXPECT_EQ(brkHashInsert(&h, u"a", std::malloc(16)), BRENK_OK);
    EXPECT_EQ(brkHashInsert(&h, u"b", std::malloc(16)), BRENK_OK);
    EXPECT_EQ(brkHashRemove(&h, u"a"), BRENK_OK);
    brkHashDestroy(&h);  // the sanitizer build reports the block if it were not freed
    EXPECT_EQ(h.buckets, nullptr);
}
