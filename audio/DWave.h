// A wave source: turns a file stream into PCM bytes. Recognises RIFF WAVE (PCM, or a
// compressed format one of our decoders reads), the audio stream of RIFF AVI files, MPEG
// audio and Ogg Vorbis. Consumers open it, read the output format and decoded size, and
// read bytes between BeginDecode and EndDecode.
#pragma once
#include <cstdint>
#include <memory>

#include "audio/DgameMp3.h"
#include "audio/DgameVorbis.h"
#include "audio/WaveFormat.h"
#include "base/DData.h"
#include "base/DObject.h"
#include "base/rcptr.h"

namespace os::wavecodec {
class Decoder;
}

namespace noxl {

class DWave : public DObject {
public:
    // Kind bits.
    static constexpr uint32_t kConvert = 1, kAvi = 2, kMpeg = 4, kVorbis = 8;

    DWave();
    ~DWave() override;
    DWave(const DWave&) = delete;
    DWave& operator=(const DWave&) = delete;

    // Takes its own view of the stream; the caller may close its stream afterwards.
    bool Open(DData& stream);
    bool Close();
    bool BeginDecode();
    bool EndDecode();
    // Bytes delivered (destination null skips them), 0 at the end, -1 on error.
    int32_t Read(void* destination, uint32_t n);
    void Rewind();
    void Skip(float seconds);

    bool IsOpen() const { return open_; }
    bool IsDecoding() const { return decoding_; }
    uint32_t GetKind() const { return kind_; }
    // Always PCM (tag 1).
    const WAVEFORMATEX& GetFormat() const { return format_; }
    // Total PCM bytes (exact for PCM; the decoder's count of whole blocks otherwise).
    uint32_t GetSize() const { return decodedSize_; }
    // The name of the stream it was opened on.
    const char* GetName() const { return view_.GetName(); }

private:
    bool _FindChunk(uint32_t n, const char* id, uint32_t* size);
    bool _OpenWave();
    bool _OpenAvi();
    bool _OpenMp3(DData& stream);
    bool _OpenVorbis();
    bool _ProbeAcm();
    bool _ReadFormat(uint32_t size);
    int32_t _ReadPcm(void* destination, uint32_t n);
    int32_t _ReadConvert(void* destination, uint32_t n);
    bool _NextAviChunk();
    void _LogAcm();
    void _Log(const char* format);
    int64_t _Left();

    bool open_ = false;
    bool decoding_ = false;
    DData view_;
    uint32_t kind_ = 0;
    rcptr<uint8_t> sourceFormat_;
    uint32_t sourceFormatSize_ = 0;
    uint32_t dataStart_ = 0;
    uint32_t remaining_ = 0;
    WAVEFORMATEX format_ = {};
    uint32_t decodedSize_ = 0;
    uint32_t sourceSize_ = 0;
    uint32_t sourceRemaining_ = 0;
    std::unique_ptr<os::wavecodec::Decoder> decoder_;
    rcptr<uint8_t> sourceBuffer_;
    uint32_t sourceBufferSize_ = 0;
    rcptr<uint8_t> outputBuffer_;
    uint32_t outputBufferSize_ = 0;
    uint32_t outputFill_ = 0;
    uint32_t outputRead_ = 0;
    char aviChunkId_[4] = {};
    uint32_t nextChunk_ = 0;
    uint32_t chunkLeft_ = 0;
    uint32_t mp3Held_ = 0;
    uint32_t mp3Consumed_ = 0;
    DgameMp3 mp3_;
    DgameVorbis vorbis_;
};

} // namespace noxl
