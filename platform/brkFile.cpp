/*
 * Opens files from mounted packs or from disk and gives buffered reads, writes and seeks on them.
 * A record owns one descriptor and is shared by the reader handles of the same file, while each
 * handle has its own position and buffer. A pack entry is just a handle on the pack's record with
 * a base offset and a size, so both kinds share one read path. Records move between an open list
 * and a free list, and a hash finds the open ones by path. brkFileInit must run before any open;
 * brkFileRead, brkFileWrite and _brkFileFlushBuffer do not enter the section themselves.
 */
#include "platform/brkFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "os/file/file.h"
#include "os/text/cp932.h"
#include "platform/brkFileInternal.h"
#include "platform/brkLog.h"
#include "platform/brkString.h"
#include "platform/brkStringOut.h"

using namespace brk_file;

// Has no mutex until brkFileInit; entering it before that has no effect.
BRENK_CRITICAL_SECTION brkFileSection = {nullptr};

namespace brk_file {

// A function-local static is constructed on first call, so the order of static initialisation
// across files does not matter.
State& state() {
    static State s;
    return s;
}

// Lowers unit by unit and leaves separators alone. The path must not be null.
std::u16string lowerKey(const char16_t* path) {
    std::u16string key(path);
    for (auto& c : key) c = brkCharLower(c);
    return key;
}

// Searches from startPack on, so a caller can continue behind an earlier hit. When nothing is
// found, packOut is left untouched.
const PackEntry* findInPacks(const std::u16string& key, Pack** packOut, size_t startPack) {
    State& st = state();
    for (size_t i = startPack; i < st.packs.size(); ++i) {
        auto* entry = static_cast<const PackEntry*>(brkHashFind(&st.packs[i]->names, key.c_str()));
        if (entry) {
            if (packOut) *packOut = st.packs[i];
            return entry;
        }
    }
    return nullptr;
}

// The handle covers the bytes [base, base + size) of the record's file. Null means the pool gave
// no item, and the record is then unchanged, so brkFileOpen can undo its own steps.
BRENK_FILE* newHandle(BRENK_FILE_RECORD* record, uint64_t base, uint64_t size, uint32_t openFlags) {
    State& st = state();
    auto* f = static_cast<BRENK_FILE*>(brkPoolTake(&st.handlePool));
    if (!f) return nullptr;
    f->flags = 0;
    if (openFlags & BRENK_FILE_SCRAMBLED) f->flags |= BRENK_FILE_FLAG_SCRAMBLED;
    if (openFlags & BRENK_FILE_TEXT) f->flags |= BRENK_FILE_FLAG_TEXT;
    f->record = record;
    f->base = base;
    f->size = size;
    f->position = 0;
    // For a reader, count is the bytes held in the buffer and cursor the next one to hand out; for
    // a writer, count is the bytes waiting to be written.
    f->count = 0;
    f->cursor = 0;
    f->prev = nullptr;
    f->next = record->handles;
    if (record->handles) record->handles->prev = f;
    record->handles = f;
    record->handleCount += 1;
    // Peeks at the first three bytes without moving the position, so the mark is only flagged here
    // and not skipped. Scrambled content has to be decoded before the comparison.
    if (record->access == kAccessRead && (openFlags & BRENK_FILE_TEXT) && size >= 3) {
        uint8_t mark[3];
        if (readAt(record->fd, mark, 3, base) == 3) {
            if (f->flags & BRENK_FILE_FLAG_SCRAMBLED) unscramble(mark, 3, base);
            if (mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) f->flags |= BRENK_FILE_FLAG_BOM;
        }
    }
    return f;
}

} // namespace brk_file

namespace {

// The list head is passed by reference because the new record becomes the head. The record must
// not be in another list, as its links are overwritten.
void linkRecord(BRENK_FILE_RECORD*& list, BRENK_FILE_RECORD* r) {
    r->prev = nullptr;
    r->next = list;
    if (list) list->prev = r;
    list = r;
}

// A record without prev is taken to be the head, so it must really be in the list that is passed.
void unlinkRecord(BRENK_FILE_RECORD*& list, BRENK_FILE_RECORD* r) {
    if (r->prev)
        r->prev->next = r->next;
    else
        list = r->next;
    if (r->next) r->next->prev = r->prev;
    r->next = r->prev = nullptr;
}

bool isWriter(const BRENK_FILE* f) {
    return f->record && f->record->access == kAccessWrite;
}

// Asks the system for the length, so bytes still waiting in a handle's buffer are not counted.
bool fileLength(const BRENK_FILE* f, uint64_t* length) {
    struct stat sb;
    if (fstat(f->record->fd, &sb) != 0) return false;
    *length = static_cast<uint64_t>(sb.st_size);
    return true;
}

std::u16string detectModuleFolder() {
    std::u16string native = os::nativePathToUtf16(os::executablePath());
    // Keeps everything through the last separator: "/opt/app/run" becomes "/opt/app/". Without a
    // separator the folder is empty, which brkFileInit logs.
    size_t cut = native.find_last_of(u"/\\");
    if (cut == std::u16string::npos) return {};
    native.resize(cut + 1);
    return brk_detail::whole([&](char16_t* out, uint32_t n) { return brkPathFromNative(n, out, native.c_str()); });
}

} // namespace

void brkFileEnter() {
    brkCriticalSectionEnter(&brkFileSection);
}

void brkFileLeave() {
    brkCriticalSectionLeave(&brkFileSection);
}

void brkFileInit() {
    State& st = state();
    if (st.ready) return;
    brkCriticalSectionInit(&brkFileSection);
    brkPoolSetup(&st.handlePool, sizeof(BRENK_FILE), 16, 16, nullptr);
    // No value-free callback: the records belong to the open and free lists, and brkFileExit
    // deletes them.
    brkHashCreate(&st.recordsByKey, 256, nullptr);
    st.open = nullptr;
    st.free = nullptr;
    st.packs.clear();
    st.moduleFolder = detectModuleFolder();
    st.ready = true;
    if (st.moduleFolder.empty()) brkLog(BRENK_LOG_ERR, u"Error: Can't initialized.");
}

void brkFileExit() {
    State& st = state();
    if (!st.ready) return;
    brkFileUnmountAll();
    brkFileEnter();
    while (st.open) {
        // Closing the last handle moves r to the free list, which changes st.open and ends the
        // inner loop. Reading r afterwards is still valid, because records are deleted only in the
        // loop further down.
        BRENK_FILE_RECORD* r = st.open;
        while (r->handles && st.open == r) brkFileClose(r->handles);
        if (st.open == r) {  // a record without handles
            unlinkRecord(st.open, r);
            linkRecord(st.free, r);
        }
    }
    while (st.free) {
        BRENK_FILE_RECORD* r = st.free;
        unlinkRecord(st.free, r);
        delete r;
    }
    // Comes after the closes, since each of them returns its handle to this pool.
    brkPoolDestroy(&st.handlePool);
    brkHashDestroy(&st.recordsByKey);
    st.logFile = nullptr;
    st.ready = false;
    // The mutex has to be unlocked before it is destroyed.
    brkFileLeave();
    brkCriticalSectionDelete(&brkFileSection);
}

const char16_t* brkFileModuleFolder() {
    State& st = state();
    // The override wins over the detected folder. The returned pointer lasts only until the string
    // behind it is changed.
    if (!st.moduleOverride.empty()) return st.moduleOverride.c_str();
    if (st.moduleFolder.empty()) st.moduleFolder = detectModuleFolder();
    return st.moduleFolder.c_str();
}

void _brkFileSetModuleFolder(const char16_t* folder) {
    State& st = state();
    // Null or an empty string removes the override. Otherwise a missing slash is added, so u"data"
    // becomes u"data/" and file names can be appended directly.
    st.moduleOverride = folder ? folder : u"";
    if (!st.moduleOverride.empty() && st.moduleOverride.back() != u'/') st.moduleOverride += u'/';
}

BRENK_RESULT brkFileExists(const char16_t* path) {
    if (!path) return BRENK_E_OPEN;
    uint32_t len = brkStrLen(path);
    // An empty path or one ending in a separator cannot name a file.
    if (len == 0 || brkPathIsSeparator(path[len - 1])) return BRENK_E_OPEN;
    BRENK_RESULT result = BRENK_E_OPEN;
    brkFileEnter();
    if (findInPacks(lowerKey(path), nullptr)) {
        result = BRENK_OK;
    } else {
        std::string native = resolveDiskPath(path);
        struct stat sb;
        // The regular-file test keeps folders from counting as existing files.
        if (!native.empty() && stat(native.c_str(), &sb) == 0 && S_ISREG(sb.st_mode)) result = BRENK_OK;
    }
    brkFileLeave();
    return result;
}

// Reading tries the packs first, then a record already open for the same file, then the system.
// Writing goes straight to disk and is refused while the file is open in any way.
BRENK_FILE* brkFileOpen(uint32_t mode, const char16_t* path, uint32_t flags) {
    State& st = state();
    if (!path || !path[0] || !st.ready) return nullptr;
    BRENK_FILE* result = nullptr;
    brkFileEnter();
    if (mode == BRENK_FILE_READ) {
        std::u16string key = lowerKey(path);
        // back() is valid because an empty path was turned away above.
        if (key.back() == u'/') {
            brkFileLeave();
            return nullptr;
        }
        // The first pack that holds the name and opens wins.
        for (Pack* pack : st.packs) {
            auto* entry = static_cast<const PackEntry*>(brkHashFind(&pack->names, key.c_str()));
            if (!entry) continue;
            // The handle joins the pack's own record, so no new descriptor is opened, and the
            // descriptor stays open until the last handle on it is closed.
            result = newHandle(pack->file->record, entry->offset, entry->size, flags | BRENK_FILE_SCRAMBLED);
            if (result) break;
        }
        if (result) {
            brkFileLeave();
            return result;
        }
    }
    std::string native = resolveDiskPath(path);
    if (native.empty()) {
        brkFileLeave();
        return nullptr;
    }
    // The key is built from the resolved path, so different spellings that resolve to the same
    // native path meet in one record.
    std::u16string key = os::nativePathToUtf16(native);
    bool write = mode >= BRENK_FILE_WRITE;
    auto* record = static_cast<BRENK_FILE_RECORD*>(brkHashFind(&st.recordsByKey, key.c_str()));
    if (record) {
        // One writer per file, and no writer beside readers.
        if (record->access == kAccessWrite || write) {
            brkFileLeave();
            return nullptr;
        }
        uint64_t length = 0;
        struct stat sb;
        // The size is taken once, at open; if the query fails the handle has size 0 and reads
        // nothing.
        if (fstat(record->fd, &sb) == 0) length = static_cast<uint64_t>(sb.st_size);
        result = newHandle(record, 0, length, flags);
        brkFileLeave();
        return result;
    }
    int fd = osOpen(native, write ? 2 : 0, flags);
    if (fd < 0) {
        brkFileLeave();
        return nullptr;
    }
    // Stays 0 for a writer, whose length is asked from the system when needed.
    uint64_t size = 0;
    if (!write) {
        struct stat sb;
        // The system can open a folder for reading, so anything but a regular file is closed again
        // here.
        if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
            close(fd);
            brkFileLeave();
            return nullptr;
        }
        size = static_cast<uint64_t>(sb.st_size);
    }
    // Records are reused before new ones are made; the fields below are therefore all set afresh.
    if (st.free) {
        record = st.free;
        unlinkRecord(st.free, record);
    } else {
        record = new BRENK_FILE_RECORD();
    }
    record->fd = fd;
    record->access = write ? kAccessWrite : kAccessRead;
    record->handles = nullptr;
    record->handleCount = 0;
    record->key = key;
    linkRecord(st.open, record);
    brkHashInsert(&st.recordsByKey, record->key.c_str(), record);
    result = newHandle(record, 0, size, flags);
    // Undoes the steps above. The hash entry goes first, while the record still holds its key, and
    // the record returns to the free list for the next open.
    if (!result) {
        brkHashRemove(&st.recordsByKey, record->key.c_str());
        close(fd);
        unlinkRecord(st.open, record);
        linkRecord(st.free, record);
    }
    brkFileLeave();
    return result;
}

void brkFileClose(BRENK_FILE* file) {
    if (!file) return;
    State& st = state();
    brkFileEnter();
    // Writes out what a writer still holds; for a reader it does nothing. Close returns no result,
    // so a caller that must know whether the last bytes were written calls brkFileCommit first.
    _brkFileFlushBuffer(file);
    BRENK_FILE_RECORD* r = file->record;
    if (file->prev)
        file->prev->next = file->next;
    else
        r->handles = file->next;
    if (file->next) file->next->prev = file->prev;
    r->handleCount -= 1;
    // Otherwise the log would keep pointing at a handle that is back in the pool.
    if (st.logFile == file) st.logFile = nullptr;
    brkPoolFree(&st.handlePool, file);
    // The last handle closes the descriptor. The key is cleared only after the hash removal, which
    // needs it for the lookup.
    if (r->handleCount == 0) {
        close(r->fd);
        r->fd = -1;
        brkHashRemove(&st.recordsByKey, r->key.c_str());
        r->key.clear();
        unlinkRecord(st.open, r);
        linkRecord(st.free, r);
    }
    brkFileLeave();
}

// Reading past the end is not an error: the result is BRENK_OK with a smaller bytesRead, so
// callers needing an exact amount compare it.
BRENK_RESULT brkFileRead(uint64_t size, void* buffer, BRENK_FILE* file, uint64_t* bytesRead) {
    if (bytesRead) *bytesRead = 0;
    if (!file || isWriter(file)) return BRENK_E_ACCESS;
    auto* dst = static_cast<uint8_t*>(buffer);
    // Clamping to the handle's size keeps a pack entry from running into the data that follows it
    // in the pack.
    uint64_t avail = file->position < file->size ? file->size - file->position : 0;
    uint64_t want = size < avail ? size : avail;
    uint32_t inBuffer = file->count - file->cursor;
    if (inBuffer >= want) {
        std::memcpy(dst, file->buffer + file->cursor, static_cast<size_t>(want));
        file->cursor += static_cast<uint32_t>(want);
        file->position += want;
        if (bytesRead) *bytesRead = want;
        return BRENK_OK;
    }
    // Takes what the buffer still has and advances the position at once, so a failing read below
    // leaves the position matching the bytes delivered.
    std::memcpy(dst, file->buffer + file->cursor, inBuffer);
    dst += inBuffer;
    file->position += inBuffer;
    uint64_t done = inBuffer;
    uint64_t rest = want - inBuffer;
    file->count = 0;
    file->cursor = 0;
    uint64_t at = file->base + file->position;
    bool scrambled = file->flags & BRENK_FILE_FLAG_SCRAMBLED;
    // A short rest fills the whole buffer for later calls. With 100 bytes wanted and 30 buffered,
    // rest is 70; cursor ends at 70 and the position has moved by 100. The fill may reach beyond a
    // pack entry, but the clamp above never hands those bytes out.
    if (rest < BRENK_FILE_BUFFER) {
        int64_t n = readAt(file->record->fd, file->buffer, BRENK_FILE_BUFFER, at);
        if (n < 0) {
            if (bytesRead) *bytesRead = done;
            return BRENK_E_IO;
        }
        if (scrambled) unscramble(file->buffer, static_cast<uint64_t>(n), at);
        uint64_t take = static_cast<uint64_t>(n) < rest ? static_cast<uint64_t>(n) : rest;
        std::memcpy(dst, file->buffer, static_cast<size_t>(take));
        file->count = static_cast<uint32_t>(n);
        file->cursor = static_cast<uint32_t>(take);
        file->position += take;
        done += take;
    } else {
        // Long rests go directly to the caller's memory, saving a copy; the buffer stays empty.
        int64_t n = readAt(file->record->fd, dst, rest, at);
        if (n < 0) {
            if (bytesRead) *bytesRead = done;
            return BRENK_E_IO;
        }
        if (scrambled) unscramble(dst, static_cast<uint64_t>(n), at);
        file->position += static_cast<uint64_t>(n);
        done += static_cast<uint64_t>(n);
    }
    if (bytesRead) *bytesRead = done;
    return BRENK_OK;
}

BRENK_RESULT _brkFileFlushBuffer(BRENK_FILE* file) {
    if (!file || !isWriter(file)) return BRENK_E_ACCESS;
    if (file->count == 0) return BRENK_OK;
    // A writer's position is where the first buffered byte belongs, and it moves only when bytes
    // are written.
    uint64_t at = file->base + file->position;
    // Scrambling changes the buffer in place by the same call that undoes it for readers, and
    // depends on the absolute offset.
    if (file->flags & BRENK_FILE_FLAG_SCRAMBLED) unscramble(file->buffer, file->count, at);
    int64_t n = writeAt(file->record->fd, file->buffer, file->count, at);
    uint32_t pending = file->count;
    // The buffer counts as empty whatever the write returns. A short write moves the position by
    // the bytes written and gives BRENK_E_FLUSH.
    file->count = 0;
    if (n < 0) return BRENK_E_IO;
    file->position += static_cast<uint64_t>(n);
    return static_cast<uint64_t>(n) == pending ? BRENK_OK : BRENK_E_FLUSH;
}

BRENK_RESULT brkFileWrite(const void* data, BRENK_FILE* file, uint64_t size, uint64_t* bytesWritten) {
    if (bytesWritten) *bytesWritten = 0;
    if (!file || !isWriter(file)) return BRENK_E_ACCESS;
    const auto* src = static_cast<const uint8_t*>(data);
    uint64_t done = 0;
    while (done < size) {
        // There is always space here, because a full buffer is flushed at the end of each round.
        // bytesWritten includes bytes that are only buffered so far.
        uint32_t space = BRENK_FILE_BUFFER - file->count;
        uint64_t take = size - done < space ? size - done : space;
        std::memcpy(file->buffer + file->count, src + done, static_cast<size_t>(take));
        file->count += static_cast<uint32_t>(take);
        done += take;
        if (bytesWritten) *bytesWritten = done;
        if (file->count == BRENK_FILE_BUFFER && _brkFileFlushBuffer(file) < 0) return BRENK_E_IO;
    }
    return BRENK_OK;
}

BRENK_RESULT brkFileSeek(BRENK_FILE* file, uint32_t whence, int64_t offset) {
    if (!file) return BRENK_E_IO;
    brkFileEnter();
    // Every failed seek puts the handle back at its start with an empty buffer, so the old
    // position is lost.
    auto fail = [&] {
        file->position = 0;
        file->count = 0;
        file->cursor = 0;
        brkFileLeave();
        return BRENK_E_IO;
    };
    uint64_t limit = file->size;
    bool writer = isWriter(file);
    if (writer) {
        // Flushing first makes both the position and the length include the buffered bytes before
        // origin and limit are taken from them.
        if (_brkFileFlushBuffer(file) < 0) return fail();
        if (!fileLength(file, &limit)) return fail();
        limit = limit > file->base ? limit - file->base : 0;
    }
    uint64_t origin;
    switch (whence) {
    case 0: origin = 0; break;
    case 1: origin = file->position; break;
    case 2: origin = limit; break;
    default: return fail();
    }
    int64_t target;
    // Checks the range before the signed addition, which would be undefined on overflow.
    if (origin > static_cast<uint64_t>(INT64_MAX) || __builtin_add_overflow(static_cast<int64_t>(origin), offset, &target))
        return fail();
    // Seeking exactly to the end is allowed, beyond it is not, so a writer cannot leave a gap this
    // way.
    if (target < 0 || static_cast<uint64_t>(target) > limit) return fail();
    uint64_t to = static_cast<uint64_t>(target);
    if (!writer) {
        uint32_t inBuffer = file->count - file->cursor;
        // A short forward move stays in the buffer: from position 100 with 50 unread bytes,
        // seeking to 120 adds 20 to cursor. Moves backwards or past the unread bytes drop the
        // buffer.
        if (to >= file->position && to - file->position < inBuffer) {
            file->cursor += static_cast<uint32_t>(to - file->position);
        } else {
            file->count = 0;
            file->cursor = 0;
        }
    }
    file->position = to;
    brkFileLeave();
    return BRENK_OK;
}

BRENK_RESULT brkFileTell(BRENK_FILE* file, uint64_t* position) {
    if (!file) return BRENK_E_IO;
    // A writer's buffered bytes are added, as its position still stands at the last flush.
    brkFileEnter();
    *position = file->position + (isWriter(file) ? file->count : 0);
    brkFileLeave();
    return BRENK_OK;
}

BRENK_RESULT brkFileGetSize(BRENK_FILE* file, uint64_t* size) {
    if (!file) return BRENK_E_IO;
    brkFileEnter();
    BRENK_RESULT r = BRENK_OK;
    if (isWriter(file)) {
        uint64_t length;
        if (fileLength(file, &length))
            *size = length;
        else
            r = BRENK_E_IO;
    } else {
        *size = file->size;
    }
    brkFileLeave();
    return r;
}

BRENK_RESULT brkFileTruncate(BRENK_FILE* file) {
    if (!file) return BRENK_E_IO;
    brkFileEnter();
    BRENK_RESULT r = BRENK_OK;
    // Cuts the file at the current position once pending bytes are written. A reader fails in the
    // flush, so ftruncate is never reached for it.
    if (_brkFileFlushBuffer(file) < 0 || ftruncate(file->record->fd, static_cast<off_t>(file->base + file->position)) != 0)
        r = BRENK_E_IO;
    brkFileLeave();
    return r;
}

BRENK_RESULT brkFileCommit(BRENK_FILE* file) {
    if (!file) return BRENK_E_FLUSH;
    brkFileEnter();
    BRENK_RESULT r = BRENK_OK;
    // Flushing only hands the bytes to the system; fsync then asks for them to reach the device.
    if (_brkFileFlushBuffer(file) < 0 || fsync(file->record->fd) != 0) r = BRENK_E_FLUSH;
    brkFileLeave();
    return r;
}

BRENK_RESULT brkFileReadU32BE(BRENK_FILE* file, uint32_t* value) {
    uint8_t b[4];
    uint64_t got = 0;
    brkFileEnter();
    BRENK_RESULT r = brkFileRead(4, b, file, &got);
    brkFileLeave();
    // Fewer than four bytes count as failure and leave value untouched. Bytes 00 00 01 02 give
    // 258.
    if (r < 0 || got != 4) return BRENK_E_IO;
    *value = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    return BRENK_OK;
}

BRENK_RESULT brkFileReadU64BE(BRENK_FILE* file, uint64_t* value) {
    uint32_t hi, lo;
    // The high half comes first. If the low half fails, the first four bytes have already been
    // consumed.
    if (brkFileReadU32BE(file, &hi) < 0 || brkFileReadU32BE(file, &lo) < 0) return BRENK_E_IO;
    *value = (uint64_t(hi) << 32) | lo;
    return BRENK_OK;
}

BRENK_RESULT brkFileReadStrBE(BRENK_FILE* file, uint32_t count, char16_t* units) {
    uint64_t bytes = uint64_t(count) * 2;
    uint64_t got = 0;
    brkFileEnter();
    BRENK_RESULT r = brkFileRead(bytes, units, file, &got);
    brkFileLeave();
    if (r < 0 || got != bytes) return BRENK_E_IO;
    // Converts in place: unit i is built only from its own two bytes, so no later unit is
    // disturbed. Bytes 30 42 become 0x3042. No terminator is added, and units needs room for count
    // units.
    auto* raw = reinterpret_cast<uint8_t*>(units);
    for (uint32_t i = 0; i < count; ++i)
        units[i] = static_cast<char16_t>((raw[2 * i] << 8) | raw[2 * i + 1]);
    return BRENK_OK;
}

void _brkFileUnread(uint32_t count, BRENK_FILE* file, const uint8_t* bytes) {
    if (!file || count == 0) return;
    // Cannot step back before the start of the file.
    if (count > file->position) count = static_cast<uint32_t>(file->position);
    file->position -= count;
    if (file->cursor >= count) {
        // They came out of this buffer: step back over them.
        file->cursor -= count;
        std::memcpy(file->buffer + file->cursor, bytes, count);
    } else {
        // The buffer has moved on since; read them again from the file.
        file->count = 0;
        // The next read then refills from the lowered position. With cursor 3 and count 5, for
        // example, the buffer is dropped and reading resumes five bytes earlier.
        file->cursor = 0;
    }
}

void brkFileSetLogFile(BRENK_FILE* file) {
    brkLockEnter(brkLogLock());
    state().logFile = file;
    brkLockLeave(brkLogLock());
}

BRENK_FILE* brkFileGetLogFile() {
    return state().logFile;
}

BRENK_RESULT _brkFileFlushLog() {
    // Takes the log lock first and the file section inside it; holding the log lock keeps
    // brkFileSetLogFile from swapping the handle during the flush. Without a log file the result
    // is BRENK_OK.
    brkLockEnter(brkLogLock());
    BRENK_RESULT r = BRENK_OK;
    if (BRENK_FILE* f = state().logFile) {
        brkFileEnter();
        r = _brkFileFlushBuffer(f) < 0 ? BRENK_E_FLUSH : BRENK_OK;
        brkFileLeave();
    }
    brkLockLeave(brkLogLock());
    return r;
}
