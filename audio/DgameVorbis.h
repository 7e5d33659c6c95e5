// The Ogg Vorbis source of DWave: vorbisfile reading through our own file stream, giving
// 16-bit signed little-endian interleaved PCM.
#pragma once
#include <cstdint>

#include "audio/WaveFormat.h"
#include "base/DData.h"
#include "base/DObject.h"
#include "base/rcptr.h"

struct OggVorbis_File;

namespace noxl {

class DgameVorbis : public DObject {
public:
    // Consecutive decoder errors after which a damaged stream counts as ended.
    static constexpr int kMaxReadErrors = 16;
    static constexpr uint32_t kStagingBytes = 4096;

    DgameVorbis() = default;
    ~DgameVorbis() override;
    DgameVorbis(const DgameVorbis&) = delete;
    DgameVorbis& operator=(const DgameVorbis&) = delete;

    bool Open(DData& stream);
    bool Close();
    // Bytes delivered, 0 at the end, -1 when not open.
    int32_t Read(void* destination, uint32_t n);
    void Rewind();
    void Skip(float seconds);

    bool IsOpen() const { return file_ != nullptr; }
    const WAVEFORMATEX& GetFormat() const { return format_; }
    uint32_t GetSize() const { return decodedSize_; }

private:
    static size_t readCallback(void* buffer, size_t size, size_t count, void* self);
    static int seekCallback(void* self, int64_t offset, int whence);
    static long tellCallback(void* self);

    DData view_;
    OggVorbis_File* file_ = nullptr;
    WAVEFORMATEX format_ = {};
    uint32_t decodedSize_ = 0;
    uint8_t staging_[kStagingBytes] = {};
    uint32_t stagingPos_ = 0;
    int32_t stagingFill_ = 0;
    bool end_ = false;
};

} // namespace noxl
