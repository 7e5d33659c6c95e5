// The ascending order of float keys by a least-significant-byte-first radix sort of their bit
// patterns, with an early exit for keys already in order. The returned array lives in a
// buffer shared by every caller (main thread only) until the next call.
#pragma once
#include <cstdint>

const uint32_t* L3DRadixSort(uint32_t count, const float* keys);
