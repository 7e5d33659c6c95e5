// Plain-record containers: growable array, block pool, intrusive circular list, chained hash
// table with UTF-16 keys, growable ring buffer. Records are set up by filling their fields;
// every allocation goes through the optional BRENK_ALLOCATOR and out of memory is fatal.
#pragma once
#include <cstdint>

#include "platform/brkCore.h"

struct BRENK_ARRAY {
    uint32_t elementSize;
    uint32_t step;  // capacity granule
    BRENK_ALLOCATOR* allocator;
    uint32_t size;  // elements in use
    void* data;
    uint32_t capacity;  // always a multiple of step
};

// Sets the size, growing the capacity to a multiple of step; shrinking keeps the memory.
// Returns data (which may move), or null after the fatal out-of-memory report.
void* brkArrayResize(BRENK_ARRAY* array, uint32_t newSize);
// Releases the storage (capacity 0).
void brkArrayFree(BRENK_ARRAY* array);

struct BRENK_POOL {
    uint32_t itemSize;
    uint32_t alignment;  // 0 means 16
    uint32_t itemsPerBlock;
    BRENK_ALLOCATOR* allocator;
    BRENK_ARRAY items;  // of void*, step = itemsPerBlock; [0, used) are handed out
    uint32_t used;
    BRENK_ARRAY blocks;  // of void*, step 4
    uint32_t blockCount;
};

// Fills the fields of an empty pool.
void brkPoolSetup(BRENK_POOL* pool, uint32_t itemSize, uint32_t alignment, uint32_t itemsPerBlock,
                  BRENK_ALLOCATOR* allocator);
// Takes an item (grows by one block when every item is handed out); null only after the
// fatal out-of-memory report.
void* brkPoolTake(BRENK_POOL* pool);
void brkPoolGrow(BRENK_POOL* pool);
void brkPoolFree(BRENK_POOL* pool, void* item);
// The same in the shape of a list destroy callback, with the pool as the user word.
void brkPoolFree(void* pool, void* item);
void brkPoolDestroy(BRENK_POOL* pool);

// A pool shared between threads under its own spin lock, set up on first use, so a static
// record needs no start-up: {{}, {}, false, item size, items per block}.
struct _BRENK_SHARED_POOL {
    BRENK_POOL pool;
    BRENK_LOCK lock;
    bool ready;
    uint32_t itemSize;
    uint32_t itemsPerBlock;
};
// Sets the pool up now (start-up steps that make it before first use).
void _brkSharedPoolInit(_BRENK_SHARED_POOL* shared);
// An item (alignment 16), or null after the fatal out-of-memory report.
void* _brkSharedPoolTake(_BRENK_SHARED_POOL* shared);
void _brkSharedPoolFree(_BRENK_SHARED_POOL* shared, void* item);
// Destroys the pool unless items are still handed out (those stay valid until freed).
void _brkSharedPoolExit(_BRENK_SHARED_POOL* shared);

struct BRENK_LIST_NODE {
    BRENK_LIST_NODE* next;
    BRENK_LIST_NODE* prev;
};

typedef void (*BRENK_LIST_DESTROY)(void* user, void* item);

// The head is its own sentinel: next and prev are the first two words, like a node's.
struct BRENK_LIST {
    BRENK_LIST_NODE* next;
    BRENK_LIST_NODE* prev;
    uint32_t nodeOffset;  // item = node - nodeOffset
    uint32_t count;
    BRENK_LIST_DESTROY destroy;
    void* user;
};

void brkListInit(BRENK_LIST* list, uint32_t nodeOffset, BRENK_LIST_DESTROY destroy, void* user);
BRENK_LIST_NODE* brkListHead(BRENK_LIST* list);
bool brkListEmpty(const BRENK_LIST* list);
void* brkListItem(const BRENK_LIST* list, BRENK_LIST_NODE* node);
BRENK_LIST_NODE* brkListNode(const BRENK_LIST* list, void* item);
// Links an item's node at the tail.
void brkListAppend(BRENK_LIST* list, void* item);
// Unlinks without the destroy callback.
void brkListUnlink(BRENK_LIST* list, void* item);
// Unlinks one item (nothing for the head itself) and calls destroy when set.
void brkListRemove(BRENK_LIST* list, void* item);
// Unlinks the first item and returns it (no destroy), null when empty.
void* brkListTakeFirst(BRENK_LIST* list);
void brkListClear(BRENK_LIST* list);
void _brkListDestructThunk(BRENK_LIST* list);

typedef uint32_t (*BRENK_HASH_FUNC)(void* user, const char16_t* key);
typedef bool (*BRENK_HASH_EQUAL)(void* user, const char16_t* a, const char16_t* b);
typedef void (*BRENK_HASH_FREE)(void* user, void* pointer);

struct BRENK_HASH_NODE {
    uint32_t hash;
    const char16_t* key;
    void* value;
    BRENK_HASH_NODE* next;
};

struct BRENK_HASH {
    BRENK_HASH_NODE** buckets;
    uint32_t bucketCount;
    BRENK_HASH_FUNC hash;
    BRENK_HASH_EQUAL equal;
    BRENK_HASH_FREE keyFree;
    BRENK_HASH_FREE valueFree;
    void* user;
};

void brkHashCreate(BRENK_HASH* table, uint32_t bucketCount, BRENK_HASH_FREE valueFree);
void brkHashDestroy(BRENK_HASH* table);
void* brkHashFind(BRENK_HASH* table, const char16_t* key);
BRENK_RESULT brkHashInsert(BRENK_HASH* table, const char16_t* key, void* value);
BRENK_RESULT brkHashRemove(BRENK_HASH* table, const char16_t* key);
// FNV-1 over the units (a unit of 256 or more gives its high byte, then its low byte).
uint32_t brkHashKeyFnv(void* user, const char16_t* key);
bool brkHashKeyEqual(void* user, const char16_t* a, const char16_t* b);
void _brkHashInit();
void _brkHashExit();

struct BRENK_RING {
    uint32_t elementSize;
    uint32_t growStep;  // slots added when full; 0 = fixed size
    BRENK_ALLOCATOR* allocator;
    void* data;
    uint32_t slots;  // one slot always stays empty
    uint32_t read;
    uint32_t write;
};

uint32_t brkRingPush(BRENK_RING* ring, const void* elements, uint32_t n);
uint32_t brkRingPop(BRENK_RING* ring, void* out, uint32_t n);

// Fixed rings for callers that must never lose or overrun an element (the network queues).
// Storage for `capacity` elements (one slot more, sized without overflow); false with the
// ring empty when the size does not fit 32 bits or the memory is not there.
bool brkRingCreate(BRENK_RING* ring, uint32_t elementSize, uint32_t capacity, BRENK_ALLOCATOR* allocator);
// Frees the storage; the ring is empty and without slots afterwards.
void brkRingDestroy(BRENK_RING* ring);
uint32_t brkRingCount(const BRENK_RING* ring);
// Elements a fixed ring still takes.
uint32_t brkRingRoom(const BRENK_RING* ring);
// All n or nothing: false, with the ring unchanged, when a fixed ring has no room for all
// (a growing ring grows as brkRingPush does).
bool brkRingPushAll(BRENK_RING* ring, const void* elements, uint32_t n);
// Copies up to n elements from the front without taking them; returns how many.
uint32_t brkRingPeek(const BRENK_RING* ring, void* out, uint32_t n);
// Takes up to n elements from the front without copying them; returns how many.
uint32_t brkRingDrop(BRENK_RING* ring, uint32_t n);
void brkRingClear(BRENK_RING* ring);
