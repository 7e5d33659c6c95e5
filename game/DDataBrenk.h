// The base library's stream and pack-registry back ends over the platform file system, so
// every pack access of the program reads "res.dat" or the disk through the platform layer.
#pragma once
#include <cstdint>

#include "base/DData.h"
#include "base/DPath.h"
#include "base/lfm.h"
#include "platform/brkFile.h"

// A stream back end over one platform file, which it owns and closes.
class DDataBrenk : public noxl::DDataOverride {
public:
    explicit DDataBrenk(BRENK_FILE* file) : file_(file) {}
    DDataBrenk(const DDataBrenk&) = delete;
    DDataBrenk& operator=(const DDataBrenk&) = delete;
    ~DDataBrenk() override;

    int64_t Write(const void* buffer, int64_t n) override;
    int64_t Read(void* buffer, int64_t n) override;
    // Mode kDSeekBegin from the start, kDSeekEnd from the end, anything else from the
    // current position.
    bool Seek(int64_t position, int mode) override;
    // A writer's position counts the bytes still waiting in its buffer.
    int64_t Tell() override;
    int64_t GetSize() override;
    bool Truncate() override;
    bool Flush() override;

    BRENK_FILE* GetFile() const { return file_; }

private:
    BRENK_FILE* file_;
};

// The write-only back end of the debug log: each text becomes UTF-16 text of the platform
// log file. One static instance serves the program (DDataBrenkLog::Instance).
class DDataBrenkLog : public noxl::DDataOverride {
public:
    static constexpr int64_t kMaxBytes = 768;  // of one write; the rest is dropped

    static DDataBrenkLog& Instance();

    // Writes at most kMaxBytes of Shift-JIS text, cut before a character that would not fit
    // whole, flushed at once under "[debug] fileFlush"; returns n whatever was written.
    int64_t Write(const void* text, int64_t n) override;
    int64_t Read(void*, int64_t) override { return 0; }
    bool Seek(int64_t, int) override { return true; }
    // The log stream never asks; the answers mean nothing.
    int64_t Tell() override { return 0; }
    int64_t GetSize() override { return 0; }
    bool Truncate() override { return true; }
    bool Flush() override { return true; }
};

// The pack registry's override: existence and opening through the platform file system.
class LFmBrenk : public LFmOverride {
public:
    // The Shift-JIS path as the platform layer spells it: UTF-16 (at most 264 units), every
    // '\\' turned into '/'. A longer path converts to the empty path, which names no file.
    static void _ConvertPath(const char* path, char16_t* out /* 265 units */);

    bool IsDataExist(const char* path) override;
    // Flags bit 0: read (packs first); otherwise write. Bits 4 and 8 together create the
    // file; either alone is unsupported (fatal). A file that cannot be opened is fatal, so
    // this never returns with the stream closed.
    bool OpenData(noxl::DData& stream, const char* path, uint32_t flags) override;
};
