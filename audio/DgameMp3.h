// The MPEG audio source of DWave: finds the first frame, derives the PCM format and the
// decoded length from it, and decodes one frame per call through our own decoder.
#pragma once
#include <cstdint>

#include "audio/WaveFormat.h"
#include "base/DData.h"
#include "base/DObject.h"

namespace noxl {

struct _DMP3CONTEXT;

class DgameMp3 : public DObject {
public:
    DgameMp3() = default;
    ~DgameMp3() override;
    DgameMp3(const DgameMp3&) = delete;
    DgameMp3& operator=(const DgameMp3&) = delete;

    // Opens `view` on `stream` from the first frame sync to the end of the audio data.
    bool FindFirstFrame(DData& stream, DData& view);
    // Creates and clears the decoder context; false when one exists.
    bool Init();
    // Parses the first frame from `head` (the first 156 bytes of the view) and fills the
    // format and sizes; `view` (may be null) serves the VBR header look-up.
    bool Open(const uint8_t* head, uint32_t headSize, DData* view);
    // Decodes one frame into `out` (at least GetPcmPerFrame() bytes); returns the input bytes
    // used, 0 when nothing was decoded.
    uint32_t Decode(uint8_t* out, const uint8_t* in, uint32_t inSize);
    // Clears format and sizes and releases the context; false without a context.
    bool Close();
    // The next Decode restarts the decoder from the data it is given.
    void SetStartNeeded() { startNeeded_ = true; }

    const WAVEFORMATEX& GetFormat() const { return format_; }
    uint32_t GetTotal() const { return total_; }
    uint32_t GetLargestFrame() const { return largestFrame_; }
    uint32_t GetPcmPerFrame() const { return pcmPerFrame_; }

private:
    _DMP3CONTEXT* context_ = nullptr;
    WAVEFORMATEX format_ = {};
    uint32_t total_ = 0;
    uint32_t largestFrame_ = 0;
    uint32_t pcmPerFrame_ = 0;
    bool startNeeded_ = false;
};

} // namespace noxl
