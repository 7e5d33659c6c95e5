/*
 * Implements the program's basic containers: a growing array, a fixed-size item pool, a locked
 * shared pool, an intrusive list, a chained hash table and a ring buffer. They build on each
 * other: a pool keeps its block and item pointers in two arrays, a shared pool wraps a pool with a
 * lock and sets it up on first use, and the hash tables draw their nodes from one shared pool. The
 * list allocates nothing, as its links lie inside the items. Only the shared pools lock, so
 * callers must serialise access to the other containers themselves.
 */
#include "platform/brkContainer.h"

#include <cstring>

#include "platform/brkLog.h"

// ---- array ----

void* brkArrayResize(BRENK_ARRAY* array, uint32_t newSize) {
    // Memory is touched only when the capacity is too small; shrinking just lowers size and keeps
    // the block. Growth can move the data, so pointers into the array do not survive it, and new
    // elements are not cleared here.
    if (array->capacity < newSize) {
        uint32_t step = array->step ? array->step : 1;
        // Rounds up to a multiple of step: 5 elements with step 4 give 8. The sum is done in 64
        // bits because newSize + step - 1 can pass the 32-bit limit.
        uint64_t cap = (static_cast<uint64_t>(newSize) + step - 1) / step * step;
        if (cap > UINT32_MAX) {
            brkLog(BRENK_LOG_ERR, u"Error: Out of memory.");
            return nullptr;
        }
        size_t bytes = brkMemSize(array->elementSize, static_cast<size_t>(cap));
        void* p = _brkAllocatorRealloc(array->allocator, array->data, bytes);
        if (!p) return nullptr;  // the old block stays with the array
        array->data = p;
        array->capacity = static_cast<uint32_t>(cap);
    }
    // Resizing an array that has no block to zero returns null without being a failure.
    array->size = newSize;
    return array->data;
}

// Element size, step and allocator are kept, so the array can be resized again afterwards.
void brkArrayFree(BRENK_ARRAY* array) {
    if (array->data) brkAllocatorFree(array->allocator, array->data);
    array->data = nullptr;
    array->size = 0;
    array->capacity = 0;
}

// ---- pool ----

void brkPoolSetup(BRENK_POOL* pool, uint32_t itemSize, uint32_t alignment, uint32_t itemsPerBlock,
                  BRENK_ALLOCATOR* allocator) {
    std::memset(pool, 0, sizeof *pool);
    // An alignment of zero means 16. The item size is rounded up to a multiple of it, so that
    // items laid end to end all stay aligned: 20 bytes with alignment 16 take 32.
    uint32_t align = alignment ? alignment : 16;
    pool->itemSize = (itemSize + align - 1) / align * align;
    pool->alignment = align;
    pool->itemsPerBlock = itemsPerBlock ? itemsPerBlock : 1;
    pool->allocator = allocator;
    pool->items.elementSize = sizeof(void*);
    pool->items.step = pool->itemsPerBlock;
    pool->items.allocator = allocator;
    pool->blocks.elementSize = sizeof(void*);
    pool->blocks.step = 4;
    pool->blocks.allocator = allocator;
}

// Adds one block and appends its items as free entries. Success shows only in a larger items.size,
// which brkPoolTake checks.
void brkPoolGrow(BRENK_POOL* pool) {
    uint32_t per = pool->itemsPerBlock ? pool->itemsPerBlock : 1;
    uint32_t align = pool->alignment ? pool->alignment : 16;
    size_t bytes = brkMemSize(pool->itemSize, per);
    auto* block = static_cast<uint8_t*>(_brkAllocatorAlignedAlloc(pool->allocator, bytes, align));
    if (!block) return;
    // Both tables are enlarged before anything is recorded. If that fails, the block is given back
    // and blockCount is unchanged; blocks.size may then be one ahead, so blockCount is the number
    // to trust when walking the blocks.
    uint32_t oldItems = pool->items.size;
    if (!brkArrayResize(&pool->blocks, pool->blockCount + 1) ||
        !brkArrayResize(&pool->items, oldItems + per)) {
        _brkAllocatorAlignedFree(pool->allocator, block);
        return;
    }
    static_cast<void**>(pool->blocks.data)[pool->blockCount] = block;
    pool->blockCount += 1;
    auto** items = static_cast<void**>(pool->items.data);
    for (uint32_t i = 0; i < per; ++i) items[oldItems + i] = block + static_cast<size_t>(i) * pool->itemSize;
}

void* brkPoolTake(BRENK_POOL* pool) {
    // The item table is split in two: the first used entries are handed out and the rest are free.
    // The pool grows only when no free entry is left, and the second comparison detects a failed
    // growth. The item's memory is not cleared here.
    if (pool->used == pool->items.size) {
        brkPoolGrow(pool);
        if (pool->used == pool->items.size) return nullptr;
    }
    void* item = static_cast<void**>(pool->items.data)[pool->used];
    pool->used += 1;
    return item;
}

// Finds the item among those handed out and swaps it with the last of them, so the table stays
// split without moving other entries. With A, B, C in use, freeing A leaves C, B, A and used 2,
// and the next take returns A. The search is linear, and a pointer not in use is ignored.
void brkPoolFree(BRENK_POOL* pool, void* item) {
    auto** items = static_cast<void**>(pool->items.data);
    for (uint32_t i = 0; i < pool->used; ++i) {
        if (items[i] != item) continue;
        if (i != pool->used - 1) {
            items[i] = items[pool->used - 1];
            items[pool->used - 1] = item;
        }
        pool->used -= 1;
        return;
    }
}

// Takes the pool as an untyped pointer, in the same order in which a list calls its destroy
// callback, with user first and then the item.
void brkPoolFree(void* pool, void* item) {
    brkPoolFree(static_cast<BRENK_POOL*>(pool), item);
}

// Frees the blocks whether or not items are still in use, so pointers taken from the pool end
// here. The blocks must go before the array that holds their addresses.
void brkPoolDestroy(BRENK_POOL* pool) {
    auto** blocks = static_cast<void**>(pool->blocks.data);
    for (uint32_t i = 0; i < pool->blockCount; ++i) _brkAllocatorAlignedFree(pool->allocator, blocks[i]);
    pool->blockCount = 0;
    pool->used = 0;
    brkArrayFree(&pool->blocks);
    brkArrayFree(&pool->items);
}

// ---- shared pools ----

namespace {
// Caller holds the pool's lock.
void sharedPoolReady(_BRENK_SHARED_POOL* shared) {
    // Setup waits for the first use, so the pool works even if a take comes before
    // _brkSharedPoolInit. The null allocator is passed on to the allocation functions.
    if (!shared->ready) {
        brkPoolSetup(&shared->pool, shared->itemSize, 16, shared->itemsPerBlock, nullptr);
        shared->ready = true;
    }
}
} // namespace

// Only prepares the fields; the first block is allocated by the first take.
void _brkSharedPoolInit(_BRENK_SHARED_POOL* shared) {
    brkLockEnter(&shared->lock);
    sharedPoolReady(shared);
    brkLockLeave(&shared->lock);
}

void* _brkSharedPoolTake(_BRENK_SHARED_POOL* shared) {
    brkLockEnter(&shared->lock);
    sharedPoolReady(shared);
    void* item = brkPoolTake(&shared->pool);
    brkLockLeave(&shared->lock);
    return item;
}

void _brkSharedPoolFree(_BRENK_SHARED_POOL* shared, void* item) {
    brkLockEnter(&shared->lock);
    brkPoolFree(&shared->pool, item);
    brkLockLeave(&shared->lock);
}

// Does nothing while items are in use, because destroying the pool would pull the memory from
// under their holders. After a real teardown ready is false, so a later take sets the pool up
// again.
void _brkSharedPoolExit(_BRENK_SHARED_POOL* shared) {
    brkLockEnter(&shared->lock);
    if (shared->ready && shared->pool.used == 0) {
        brkPoolDestroy(&shared->pool);
        shared->ready = false;
    }
    brkLockLeave(&shared->lock);
}

// ---- list ----

void brkListInit(BRENK_LIST* list, uint32_t nodeOffset, BRENK_LIST_DESTROY destroy, void* user) {
    // An empty list points at itself in both directions. The links therefore never need a null
    // test when items are added or removed.
    list->next = brkListHead(list);
    list->prev = brkListHead(list);
    list->nodeOffset = nodeOffset;
    list->count = 0;
    list->destroy = destroy;
    list->user = user;
}

// The list itself serves as the head node of the circle. This requires BRENK_LIST to start with
// next and prev laid out as in BRENK_LIST_NODE.
BRENK_LIST_NODE* brkListHead(BRENK_LIST* list) {
    return reinterpret_cast<BRENK_LIST_NODE*>(list);
}

bool brkListEmpty(const BRENK_LIST* list) {
    return list->count == 0;
}

// Items carry their node inside them at nodeOffset. With offset 8, a node at 0x1008 belongs to the
// item at 0x1000, and brkListNode goes the other way. One item can sit in several lists through
// separate nodes.
void* brkListItem(const BRENK_LIST* list, BRENK_LIST_NODE* node) {
    return reinterpret_cast<uint8_t*>(node) - list->nodeOffset;
}

BRENK_LIST_NODE* brkListNode(const BRENK_LIST* list, void* item) {
    return reinterpret_cast<BRENK_LIST_NODE*>(static_cast<uint8_t*>(item) + list->nodeOffset);
}

// Inserts before the head, which is the end of the circle. The item must not be linked through
// this node already, since its old neighbours would keep pointing at it.
void brkListAppend(BRENK_LIST* list, void* item) {
    BRENK_LIST_NODE* node = brkListNode(list, item);
    BRENK_LIST_NODE* head = brkListHead(list);
    node->next = head;
    node->prev = head->prev;
    head->prev->next = node;
    head->prev = node;
    list->count += 1;
}

// Takes the item out without calling destroy, so it stays the caller's. The item must be in this
// list, because count goes down without a check. The node is left pointing at itself, not at its
// old neighbours.
void brkListUnlink(BRENK_LIST* list, void* item) {
    BRENK_LIST_NODE* node = brkListNode(list, item);
    if (node == brkListHead(list)) return;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->next = node;
    node->prev = node;
    list->count -= 1;
}

void brkListRemove(BRENK_LIST* list, void* item) {
    if (brkListNode(list, item) == brkListHead(list)) return;
    // Unlinking comes first because the callback may free the item, and its node with it.
    brkListUnlink(list, item);
    if (list->destroy) list->destroy(list->user, item);
}

// The item passes to the caller and destroy is not called. An empty list gives null.
void* brkListTakeFirst(BRENK_LIST* list) {
    if (list->count == 0) return nullptr;
    void* item = brkListItem(list, list->next);
    brkListUnlink(list, item);
    return item;
}

void brkListClear(BRENK_LIST* list) {
    // Takes the first item each time instead of following next, so the callback may free the item.
    // Items that a callback appends are cleared too, as the loop runs until count is zero.
    while (list->count != 0) {
        void* item = brkListTakeFirst(list);
        if (list->destroy) list->destroy(list->user, item);
    }
}

void _brkListDestructThunk(BRENK_LIST* list) {
    brkListClear(list);
}

// ---- hash ----

namespace {
// Nodes of every table; nodes still in live tables keep the pool alive at exit.
_BRENK_SHARED_POOL g_nodes = {{}, {}, false, sizeof(BRENK_HASH_NODE), 128};
} // namespace

void _brkHashInit() {
    _brkSharedPoolInit(&g_nodes);
}

void _brkHashExit() {
    _brkSharedPoolExit(&g_nodes);
}

// 32-bit FNV-1, which multiplies first and then mixes in a byte. Units below 256 count as one byte
// and larger ones as two, high byte first, so U+3042 feeds 0x30 and then 0x42. "A" gives
// 0x050C5D5E, and an empty key gives the starting value.
uint32_t brkHashKeyFnv(void*, const char16_t* key) {
    uint32_t h = 0x811C9DC5u;
    for (; *key; ++key) {
        uint32_t u = *key;
        if (u >= 256) {
            h *= 16777619u;
            h ^= u >> 8;
            u &= 0xFF;
        }
        h *= 16777619u;
        h ^= u;
    }
    return h;
}

// The loop ends at the first difference or at the end of a, and the last comparison is true only
// if both strings ended there. For "ab" and "abc" it compares the terminator with 'c' and fails.
bool brkHashKeyEqual(void*, const char16_t* a, const char16_t* b) {
    if (a == b) return true;
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The number of buckets is fixed here and never grows, so it should suit the expected number of
// entries. If the allocation fails, bucketCount is 0 and lookups find nothing. The hash and equal
// functions may be replaced only while the table is empty, as nodes store their hash.
void brkHashCreate(BRENK_HASH* table, uint32_t bucketCount, BRENK_HASH_FREE valueFree) {
    if (bucketCount == 0) bucketCount = 1;
    size_t bytes = brkMemSize(bucketCount, sizeof(BRENK_HASH_NODE*));
    table->buckets = static_cast<BRENK_HASH_NODE**>(brkAllocatorAlloc(nullptr, bytes));
    table->bucketCount = table->buckets ? bucketCount : 0;
    if (table->buckets) std::memset(table->buckets, 0, bytes);
    table->hash = brkHashKeyFnv;
    table->equal = brkHashKeyEqual;
    table->keyFree = nullptr;
    table->valueFree = valueFree;
    table->user = nullptr;
}

// Returns the address of the link that leads to the matching node, or of the null link that ends
// the chain. Removal can then relink without tracking the previous node. Null means the table has
// no buckets. Hashes are compared first to avoid most string comparisons.
static BRENK_HASH_NODE** findSlot(BRENK_HASH* table, const char16_t* key, uint32_t h) {
    if (!table->bucketCount) return nullptr;
    BRENK_HASH_NODE** slot = &table->buckets[h % table->bucketCount];
    while (*slot) {
        if ((*slot)->hash == h && table->equal(table->user, (*slot)->key, key)) return slot;
        slot = &(*slot)->next;
    }
    return slot;
}

// A stored null value cannot be told apart from a missing key.
void* brkHashFind(BRENK_HASH* table, const char16_t* key) {
    uint32_t h = table->hash(table->user, key);
    BRENK_HASH_NODE** slot = findSlot(table, key, h);
    return slot && *slot ? (*slot)->value : nullptr;
}

BRENK_RESULT brkHashInsert(BRENK_HASH* table, const char16_t* key, void* value) {
    uint32_t h = table->hash(table->user, key);
    BRENK_HASH_NODE** slot = findSlot(table, key, h);
    // An existing key is refused and its value kept. A table without buckets gives the same result
    // code.
    if (!slot || *slot) return BRENK_E_EXIST;
    auto* node = static_cast<BRENK_HASH_NODE*>(_brkSharedPoolTake(&g_nodes));
    if (!node) return BRENK_E_CREATE;
    node->hash = h;
    // Only the pointer is stored, so the key's text must stay unchanged for as long as the entry
    // exists.
    node->key = key;
    node->value = value;
    BRENK_HASH_NODE*& bucket = table->buckets[h % table->bucketCount];
    node->next = bucket;
    bucket = node;
    return BRENK_OK;
}

// A key that is not found gives BRENK_E_EXIST. The caller may pass the very pointer stored in the
// node, because key is not read again once keyFree has run. Both callbacks run while the node is
// still in its chain, so they must not use this table.
BRENK_RESULT brkHashRemove(BRENK_HASH* table, const char16_t* key) {
    uint32_t h = table->hash(table->user, key);
    BRENK_HASH_NODE** slot = findSlot(table, key, h);
    if (!slot || !*slot) return BRENK_E_EXIST;
    BRENK_HASH_NODE* node = *slot;
    if (table->keyFree) table->keyFree(table->user, const_cast<char16_t*>(node->key));
    if (table->valueFree) table->valueFree(table->user, node->value);
    *slot = node->next;
    _brkSharedPoolFree(&g_nodes, node);
    return BRENK_OK;
}

void brkHashDestroy(BRENK_HASH* table) {
    for (uint32_t b = 0; b < table->bucketCount; ++b) {
        BRENK_HASH_NODE* node = table->buckets[b];
        while (node) {
            // The link is read before the node goes back to the pool, where another table could
            // take it at once.
            BRENK_HASH_NODE* next = node->next;
            if (table->keyFree) table->keyFree(table->user, const_cast<char16_t*>(node->key));
            if (table->valueFree) table->valueFree(table->user, node->value);
            _brkSharedPoolFree(&g_nodes, node);
            node = next;
        }
    }
    brkAllocatorFree(nullptr, table->buckets);
    // With bucketCount 0, later lookups return nothing instead of reaching into the freed buckets.
    table->buckets = nullptr;
    table->bucketCount = 0;
}

// ---- ring ----

namespace {
// Adds growStep slots, moving the stored elements in order to the start of the new block;
// false when the ring is fixed or the memory is not there.
bool ringGrow(BRENK_RING* ring) {
    if (ring->growStep == 0) return false;
    uint64_t newSlots = static_cast<uint64_t>(ring->slots) + ring->growStep;
    if (newSlots > UINT32_MAX) {
        brkLog(BRENK_LOG_ERR, u"Error: Out of memory.");
        return false;
    }
    size_t bytes = brkMemSize(ring->elementSize, static_cast<size_t>(newSlots));
    // The new block is obtained before the old one is touched, so the ring keeps its contents when
    // this fails.
    auto* block = static_cast<uint8_t*>(brkAllocatorAlloc(ring->allocator, bytes));
    if (!block) return false;
    uint32_t count = 0;
    auto* data = static_cast<uint8_t*>(ring->data);
    // With 4 slots, read 3 and write 1, the elements in slots 3 and 0 move to 0 and 1, and the
    // ring continues with read 0 and write 2. A ring without slots has read equal to write, so the
    // modulo by zero is never reached.
    for (uint32_t r = ring->read; r != ring->write; r = (r + 1) % ring->slots, ++count)
        std::memcpy(block + static_cast<size_t>(count) * ring->elementSize,
                    data + static_cast<size_t>(r) * ring->elementSize, ring->elementSize);
    if (ring->data) brkAllocatorFree(ring->allocator, ring->data);
    ring->data = block;
    ring->read = 0;
    ring->write = count;
    ring->slots = static_cast<uint32_t>(newSlots);
    return true;
}
} // namespace

// Stores elements one at a time and returns how many fitted. The count is below n when a fixed
// ring is full or growing fails, and those already stored remain.
uint32_t brkRingPush(BRENK_RING* ring, const void* elements, uint32_t n) {
    const auto* src = static_cast<const uint8_t*>(elements);
    uint32_t stored = 0;
    for (; stored < n; ++stored) {
        // One slot always stays empty, so a ring of one slot is full too: grow until there is
        // room.
        while (ring->slots == 0 || (ring->write + 1) % ring->slots == ring->read)
            if (!ringGrow(ring)) return stored;
        std::memcpy(static_cast<uint8_t*>(ring->data) + static_cast<size_t>(ring->write) * ring->elementSize,
                    src + static_cast<size_t>(stored) * ring->elementSize, ring->elementSize);
        ring->write = (ring->write + 1) % ring->slots;
    }
    return stored;
}

// Copies out the oldest elements first and returns how many there were, which may be fewer than n.
uint32_t brkRingPop(BRENK_RING* ring, void* out, uint32_t n) {
    auto* dst = static_cast<uint8_t*>(out);
    uint32_t taken = 0;
    while (taken < n && ring->read != ring->write) {
        std::memcpy(dst + static_cast<size_t>(taken) * ring->elementSize,
                    static_cast<const uint8_t*>(ring->data) + static_cast<size_t>(ring->read) * ring->elementSize,
                    ring->elementSize);
        ring->read = (ring->read + 1) % ring->slots;
        ++taken;
    }
    return taken;
}

bool brkRingCreate(BRENK_RING* ring, uint32_t elementSize, uint32_t capacity, BRENK_ALLOCATOR* allocator) {
    *ring = BRENK_RING{elementSize, 0, allocator, nullptr, 0, 0, 0};
    // The extra slot is the one that stays empty, so a capacity of 3 needs 4 slots. On a failure
    // from here on the ring holds no storage and brkRingDestroy still accepts it.
    const uint64_t slots = static_cast<uint64_t>(capacity) + 1;
    if (elementSize == 0 || slots > UINT32_MAX) return false;
    size_t bytes;
    if (__builtin_mul_overflow(static_cast<size_t>(elementSize), static_cast<size_t>(slots), &bytes)) return false;
    void* data = brkAllocatorAlloc(allocator, bytes);
    if (!data) return false;
    ring->data = data;
    ring->slots = static_cast<uint32_t>(slots);
    return true;
}

void brkRingDestroy(BRENK_RING* ring) {
    if (ring->data) brkAllocatorFree(ring->allocator, ring->data);
    ring->data = nullptr;
    ring->slots = ring->read = ring->write = 0;
}

// When write has wrapped behind read, the two parts are added: 8 slots with read 6 and write 2
// hold 8 - 6 + 2 = 4 elements.
uint32_t brkRingCount(const BRENK_RING* ring) {
    if (ring->slots == 0) return 0;
    return ring->write >= ring->read ? ring->write - ring->read : ring->slots - ring->read + ring->write;
}

uint32_t brkRingRoom(const BRENK_RING* ring) {
    return ring->slots == 0 ? 0 : ring->slots - 1 - brkRingCount(ring);
}

// A fixed ring takes either all the elements or none. A growing ring may already have stored some
// when it runs out of memory and this returns false.
bool brkRingPushAll(BRENK_RING* ring, const void* elements, uint32_t n) {
    if (ring->growStep == 0 && brkRingRoom(ring) < n) return false;
    return brkRingPush(ring, elements, n) == n;
}

// Copies without removing; brkRingDrop can then discard what was used.
uint32_t brkRingPeek(const BRENK_RING* ring, void* out, uint32_t n) {
    const uint32_t count = brkRingCount(ring);
    if (n > count) n = count;
    const size_t size = ring->elementSize;
    const auto* data = static_cast<const uint8_t*>(ring->data);
    auto* dst = static_cast<uint8_t*>(out);
    // Up to the end of the storage, then from its start.
    const uint32_t first = n < ring->slots - ring->read ? n : ring->slots - ring->read;
    // With 8 slots, read 6 and n 4, two elements come from slots 6 and 7 and two from slots 0 and
    // 1.
    if (first) std::memcpy(dst, data + static_cast<size_t>(ring->read) * size, static_cast<size_t>(first) * size);
    if (n > first) std::memcpy(dst + static_cast<size_t>(first) * size, data, static_cast<size_t>(n - first) * size);
    return n;
}

uint32_t brkRingDrop(BRENK_RING* ring, uint32_t n) {
    const uint32_t count = brkRingCount(ring);
    if (n > count) n = count;
    // The sum is widened because read + n can pass 32 bits. A nonzero n means the ring holds
    // elements, so slots is not zero here.
    if (n) ring->read = static_cast<uint32_t>((static_cast<uint64_t>(ring->read) + n) % ring->slots);
    return n;
}

// Keeps the storage and the slots, so the ring can be filled again without allocating.
void brkRingClear(BRENK_RING* ring) { ring->read = ring->write = 0; }
