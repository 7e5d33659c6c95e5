// The library's file stream: reads (and, over an override, writes) a byte range of a back
// end through a view window. Back ends: a read-only disk file, a memory block, or a
// DDataOverride supplied by the game. A sub-view shares its parent's back end and lock and
// sees only [base, base + size) with its own position; it stays usable after the parent is
// closed or destroyed. Different views of one stream may be used on different threads (each
// view by one thread at a time): what they share is counted only under the shared lock.
//
// Failures return -1 or false; when the throw flag is set the stream also raises DExceptFile
// (by value, after releasing its lock) and stays usable.
#pragma once
#include <cstdint>

#include "base/DExcept.h"
#include "base/DObject.h"
#include "base/DSection.h"
#include "base/rcptr.h"

namespace noxl {

// Seek modes.
enum : int { kDSeekBegin = 1, kDSeekCurrent = 2, kDSeekEnd = 4 };

// A stream back end implemented outside the library. Positions are absolute.
class DDataOverride : public DObject {
public:
    // Bytes written, negative on failure.
    virtual int64_t Write(const void* buffer, int64_t n) = 0;
    // Bytes read (0 at the end), negative on failure.
    virtual int64_t Read(void* buffer, int64_t n) = 0;
    // Mode kDSeekBegin, kDSeekCurrent or kDSeekEnd (position <= 0 for the end).
    virtual bool Seek(int64_t position, int mode) = 0;
    // Absolute position, negative on failure.
    virtual int64_t Tell() = 0;
    // Total size, -1 on failure.
    virtual int64_t GetSize() = 0;
    // Cuts the data at the current position (never called by DData).
    virtual bool Truncate() = 0;
    virtual bool Flush() = 0;
};

struct DDataFile; // a shared open disk file

class DData {
public:
    static constexpr int64_t kUnlimited = -1;
    static constexpr uint32_t kMemRead = 1, kMemWrite = 2;

    DData() = default;
    ~DData();
    DData(const DData&) = delete;
    DData& operator=(const DData&) = delete;

    // Opens a disk file for reading (the path is Shift-JIS; '\\' and '/' both separate, and a
    // name missing with its exact case is looked up without case). False when the stream is
    // already open or the file cannot be opened; never raises.
    bool Open(const char* path);
    // Opens over an override back end; the name defaults to "(override)". False when the
    // stream is open or the handle holds no object.
    bool OpenOverride(const char* name, const rcptr<DDataOverride>& backend);
    // Opens over a memory block of `size` bytes with kMemRead / kMemWrite access.
    bool OpenMemory(const char* name, const rcptr<unsigned char>& block, int64_t size, uint32_t access);
    // Opens as a view of the parent starting at `offset` (negative: the parent's position)
    // of `size` bytes (kUnlimited: to the parent's end), clamped to the parent's view. An
    // offset past the parent's end gives an empty view. False when this stream is open, the
    // parent is closed, or the offset is out of range.
    bool OpenSub(DData& parent, int64_t offset, int64_t size = kUnlimited);
    // Closes this stream, then opens it as a whole view of the parent.
    bool OpenView(DData& parent);
    // False when nothing is open. Views and the parent keep the shared back end.
    bool Close();
    bool IsOpen() const;

    bool SetThrow(bool on) {
        bool prev = throw_;
        throw_ = on;
        return prev;
    }
    bool GetThrow() const { return throw_; }

    // Bytes read (n is cut to the view), or -1 at or past the end of a view with a size limit
    // or on failure. Reading at the end of an unlimited stream gives 0.
    int64_t Read(int64_t n, void* buffer);
    int64_t Write(int64_t n, const void* buffer);
    // Outside the view the position is clamped to the nearest end and the result is false.
    bool Seek(int64_t offset, int mode);
    // The position in the view; negative means failure.
    int64_t Tell();
    // The view's size, or -1.
    int64_t GetSize();
    bool Flush();

    void SetName(const char* text);
    const char* GetName() const { return name_; }
    // Offset of the view in its back end, and its size limit (kUnlimited for none).
    int64_t GetBase() const { return base_; }
    int64_t GetLimit() const { return limit_; }

    void _ThrowError() const {
        if (throw_) throw DExceptFile();
    }

private:
    bool moveBackend(int64_t absolute);
    int64_t backendTell();
    int64_t backendSize();
    int64_t transfer(bool write, int64_t n, void* buffer);
    bool seekLocked(int64_t offset, int mode);

    int64_t position_ = 0;
    int64_t base_ = 0;
    int64_t limit_ = kUnlimited;
    bool throw_ = false;
    char name_[264] = {0};
    rcptr<DDataFile> file_;
    rcptr<unsigned char> memory_;
    uint32_t access_ = 0;
    int64_t memorySize_ = 0;
    rcptr<DDataOverride> override_;
    rcptr<DSection> lock_;
};

} // namespace noxl
