// The buffered file system: 64-bit handles over disk files and over entries of mounted packs
// ("res.dat"), looked up in the packs before the disk. One process-wide critical section,
// brkFileSection, covers the layer: brkFileRead and brkFileWrite expect the caller to hold it,
// every other call takes it itself.
#pragma once
#include <cstdint>

#include "platform/brkCore.h"

// Open flags.
constexpr uint32_t BRENK_FILE_CREATE = 0x1;     // write modes: create or truncate
constexpr uint32_t BRENK_FILE_TEXT = 0x2;       // look for a UTF-8 byte-order mark
constexpr uint32_t BRENK_FILE_SCRAMBLED = 0x4;  // byte XOR low 8 bits of its absolute offset

// Open modes.
constexpr uint32_t BRENK_FILE_READ = 0;       // packs first, then the disk
constexpr uint32_t BRENK_FILE_READ_DISK = 1;  // the disk only
constexpr uint32_t BRENK_FILE_WRITE = 2;
constexpr uint32_t BRENK_FILE_WRITE_LOG = 3;  // as 2

constexpr uint32_t BRENK_FILE_BUFFER = 1024;
constexpr uint32_t BRENK_FILE_LINE = 1024;  // units of brkFileReadLine's buffer

struct BRENK_FILE_RECORD;

struct BRENK_FILE {
    uint32_t flags;  // bit 0 text, bit 1 byte-order mark present, bit 2 scrambled
    BRENK_FILE_RECORD* record;
    uint64_t base;
    uint64_t size;
    uint64_t position;
    uint8_t buffer[BRENK_FILE_BUFFER];
    uint32_t count;   // readers: bytes in the buffer; writers: pending bytes
    uint32_t cursor;  // readers: next unread byte in the buffer
    BRENK_FILE* next;
    BRENK_FILE* prev;
};

constexpr uint32_t BRENK_FILE_FLAG_TEXT = 0x1;
constexpr uint32_t BRENK_FILE_FLAG_BOM = 0x2;
constexpr uint32_t BRENK_FILE_FLAG_SCRAMBLED = 0x4;

extern BRENK_CRITICAL_SECTION brkFileSection;
void brkFileEnter();
void brkFileLeave();

void brkFileInit();
void brkFileExit();

// Mounts "res.dat" of the module folder: BRENK_OK, BRENK_E_OPEN, or BRENK_E_IO for a bad pack.
BRENK_RESULT brkFileMountPack();
// Mounts the pack at a path (resolved like every other path); the same results.
BRENK_RESULT brkFileMountPackPath(const char16_t* path);
// Unmounts every pack (handles still open on an entry keep working until closed).
void brkFileUnmountAll();
uint32_t brkFileMountedCount();

BRENK_RESULT brkFileExists(const char16_t* path);
BRENK_FILE* brkFileOpen(uint32_t mode, const char16_t* path, uint32_t flags);
void brkFileClose(BRENK_FILE* file);

BRENK_RESULT brkFileRead(uint64_t size, void* buffer, BRENK_FILE* file, uint64_t* bytesRead);
BRENK_RESULT brkFileWrite(const void* data, BRENK_FILE* file, uint64_t size, uint64_t* bytesWritten);
// whence 0 start, 1 current, 2 end.
BRENK_RESULT brkFileSeek(BRENK_FILE* file, uint32_t whence, int64_t offset);
BRENK_RESULT brkFileTell(BRENK_FILE* file, uint64_t* position);
BRENK_RESULT brkFileGetSize(BRENK_FILE* file, uint64_t* size);
BRENK_RESULT brkFileTruncate(BRENK_FILE* file);
BRENK_RESULT brkFileCommit(BRENK_FILE* file);

// Exact-length big-endian reads; a short read is BRENK_E_IO.
BRENK_RESULT brkFileReadU32BE(BRENK_FILE* file, uint32_t* value);
BRENK_RESULT brkFileReadU64BE(BRENK_FILE* file, uint64_t* value);
BRENK_RESULT brkFileReadStrBE(BRENK_FILE* file, uint32_t count, char16_t* units);

// One UTF-8 line into a buffer of BRENK_FILE_LINE units (always terminated); count is the
// units stored. BRENK_OK also at the end of the file.
BRENK_RESULT brkFileReadLine(uint32_t* count, char16_t* buffer, BRENK_FILE* file);
// UTF-16 text written as UTF-8 (byte-order mark at the file start, line ends as CR LF).
BRENK_RESULT brkFileWriteText(const char16_t* text, BRENK_FILE* file, uint32_t* unitsConsumed, uint32_t maxUnits);

BRENK_RESULT _brkFileFlushBuffer(BRENK_FILE* file);
void _brkFileUnread(uint32_t count, BRENK_FILE* file, const uint8_t* bytes);

// The platform log file (owned by the platform start-up); flushed under the log lock.
void brkFileSetLogFile(BRENK_FILE* file);
BRENK_FILE* brkFileGetLogFile();
BRENK_RESULT _brkFileFlushLog();

// The executable's folder in framework form, ending in '/'.
const char16_t* brkFileModuleFolder();
// Replaces the folder relative paths resolve against (tests, tools); null restores the
// executable's folder.
void _brkFileSetModuleFolder(const char16_t* folder);
