// Internal state of the file layer, shared by its source files.
#pragma once
#include <string>
#include <vector>

#include "platform/brkContainer.h"
#include "platform/brkFile.h"

// One per open disk path; handles that read or write the same file share it (and its
// descriptor: every transfer says its own offset).
struct BRENK_FILE_RECORD {
    int fd;
    uint32_t access;  // 1 read, 2 write
    BRENK_FILE* handles;
    uint32_t handleCount;
    std::u16string key;  // the resolved absolute path
    BRENK_FILE_RECORD* next;
    BRENK_FILE_RECORD* prev;
};

namespace brk_file {

constexpr uint32_t kAccessRead = 1;
constexpr uint32_t kAccessWrite = 2;

struct PackEntry {
    char16_t* name;  // lower-cased, owned
    uint64_t offset;  // absolute in the pack file
    uint64_t size;
};

struct Pack {
    BRENK_FILE* file;
    uint32_t count;
    PackEntry* entries;
    BRENK_HASH names;
};

struct State {
    bool ready = false;
    BRENK_POOL handlePool;
    BRENK_HASH recordsByKey;
    BRENK_FILE_RECORD* open = nullptr;  // list of open records
    BRENK_FILE_RECORD* free = nullptr;  // reusable records
    std::vector<Pack*> packs;  // mount order
    std::u16string moduleFolder;
    std::u16string moduleOverride;
    BRENK_FILE* logFile = nullptr;
};

State& state();

// Lower-cased copy (ASCII and full-width A-Z).
std::u16string lowerKey(const char16_t* path);
// Finds an entry of a mounted pack by its lower-cased name.
const PackEntry* findInPacks(const std::u16string& key, Pack** packOut, size_t startPack = 0);
// Opens a handle over an existing record (caller holds the section).
BRENK_FILE* newHandle(BRENK_FILE_RECORD* record, uint64_t base, uint64_t size, uint32_t openFlags);
void freePack(Pack* pack);

// Disk names: the framework path made absolute, then found on disk without case component
// by component when it does not exist as written; what is missing stays as written.
std::string resolveDiskPath(const char16_t* path);
int osOpen(const std::string& native, uint32_t mode, uint32_t flags);

// Transfers at an absolute offset, retried on interruption; -1 on error.
int64_t readAt(int fd, void* buffer, uint64_t size, uint64_t offset);
int64_t writeAt(int fd, const void* buffer, uint64_t size, uint64_t offset);
void unscramble(uint8_t* bytes, uint64_t size, uint64_t absoluteOffset);

} // namespace brk_file
