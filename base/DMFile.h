// Reader of "DMF " archives: a small index of named entries at the start of a stream, every
// entry a range of that stream. Opening reads the index once; an entry is then opened by
// name (ASCII case ignored) as a further view, without copying data. Views of entries stay
// usable after the archive object is gone.
//
// Format (little-endian): magic "DMF " (0x20464D44), entry count, then per entry a name
// length (0 to 263), the name bytes, the data offset and the data size; offsets are relative
// to the stream view holding the archive.
#pragma once
#include <cstdint>

#include "base/DData.h"
#include "base/DList.h"
#include "base/DObject.h"
#include "base/DSection.h"

namespace noxl {

class DMFile : public DObject {
public:
    static constexpr uint32_t kMagic = 0x20464D44;

    struct DMFileINFO {
        uint32_t nameLength = 0;
        char name[264] = {0}; // lower-cased
        uint8_t bucket = 0;   // 8-bit sum of the name's bytes
        DData view;           // the entry's range of the archive stream
        DMFileINFO* next = nullptr; // next record of the same bucket
    };

    DMFile() = default;
    ~DMFile() override { Close(); }
    DMFile(const DMFile&) = delete;
    DMFile& operator=(const DMFile&) = delete;

    // Reads the index. False when the stream is no archive, the index is broken (a duplicate
    // name, an entry starting past the stream's end, a name over 263 bytes, truncated data)
    // or the archive was already open (it is then closed). A truncated index raises
    // DExceptFile instead when the stream's throw flag is set.
    bool Open(DData& stream);
    // Opens the file at the path (Shift-JIS) and reads its index.
    bool OpenPath(const char* path);
    bool Close();
    bool IsOpen() const { return open_; }
    // The entry of that name (ASCII case ignored), or null.
    const DMFileINFO* Find(const char* name);
    // Opens the (closed) stream as a view of the entry; false when there is none.
    bool OpenEntry(DData& stream, const char* name);
    bool _AddEntry(const char* name, DData& view);
    int32_t GetEntryCount() const { return entries_.GetCount(); }

    // Lower-cases ASCII letters, leaving two-byte characters whole; at most 263 bytes.
    static void LowerName(char* out, const char* name);

private:
    DMFileINFO* findLocked(const char* name);
    bool open_ = false;
    DData view_;
    DSection lock_;
    DList<DMFileINFO> entries_;
    DMFileINFO* buckets_[256] = {};
};

} // namespace noxl
