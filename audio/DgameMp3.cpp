// Temporary stand-in for the MPEG audio source until its decoder lands: no frame is ever
// found, so DWave goes on to the next kind of source. Replaced whole by the decoder's file.
#include "audio/DgameMp3.h"

namespace noxl {

DgameMp3::~DgameMp3() { Close(); }

bool DgameMp3::FindFirstFrame(DData&, DData&) { return false; }
bool DgameMp3::Init() { return false; }
bool DgameMp3::Open(const uint8_t*, uint32_t, DData*) { return false; }
uint32_t DgameMp3::Decode(uint8_t*, const uint8_t*, uint32_t) { return 0; }
bool DgameMp3::Close() {
    format_ = {};
    total_ = largestFrame_ = pcmPerFrame_ = 0;
    return false;
}

} // namespace noxl
