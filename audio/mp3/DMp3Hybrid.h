// Layer III hybrid filter bank: short-block reordering, alias reduction, IMDCT with overlap,
// frequency inversion, then the synthesis into PCM.
#pragma once
#include <cstdint>

#include "audio/mp3/DMp3Context.h"

namespace noxl {

void DMp3InitHybrid(_DMP3CONTEXT& c);
// Turns the channel's processed spectrum of one granule into 576 samples at `pcm`, `stride`
// apart.
void DMp3HybridOutput(_DMP3CONTEXT& c, const DMp3GranuleInfo& g, int ch, int16_t* pcm, int stride);

} // namespace noxl
