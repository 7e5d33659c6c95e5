// Small helpers shared by the image tests: images of random bytes with padded
// pitches, pixel access and snapshots.
#pragma once
#include <cstdint>
#include <array>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "image/DImage.h"

namespace imgtest {

inline const char* kindName(uint32_t k) {
    static const char* names[] = {"RGBA8888", "RGB888",   "BGRA8888", "BGR888",
                                  "ARGB1555", "ARGB4444", "RGB565",   "YCBCR888"};
    return k < 8 ? names[k] : "?";
}

// Creates an image whose pitch is wider than its rows and fills every byte
// (padding included) from the generator.
inline void makeRandom(noxl::DImage& img, uint32_t w, uint32_t h, uint32_t kind, std::mt19937& rng,
                       uint32_t padding = 5) {
    const uint32_t pitch = w * noxl::DImageKindBytes(kind) + padding;
    img.Release();
    if (!img.Create(w, h, pitch, kind)) throw std::runtime_error("create failed");
    uint8_t* p = img.Lock();
    for (uint32_t i = 0; i < h * pitch; ++i) p[i] = static_cast<uint8_t>(rng());
    img.Unlock();
}

inline std::vector<uint8_t> snapshot(noxl::DImage& img) {
    const uint8_t* p = img.LockConst();
    std::vector<uint8_t> v(p, p + static_cast<size_t>(img.GetHeight()) * img.GetPitch());
    return v;
}

// The pixel bytes of every line, without the padding at the line ends.
inline std::vector<uint8_t> pixelBytes(noxl::DImage& img) {
    std::vector<uint8_t> v;
    const uint8_t* p = img.LockConst();
    const size_t row = static_cast<size_t>(img.GetWidth()) * img.GetBytesPerPixel();
    for (uint32_t y = 0; y < img.GetHeight(); ++y, p += img.GetPitch()) v.insert(v.end(), p, p + row);
    return v;
}

inline const uint8_t* pixelAt(const std::vector<uint8_t>& bytes, const noxl::DImage& img, uint32_t x, uint32_t y) {
    return bytes.data() + static_cast<size_t>(y) * img.GetPitch() + static_cast<size_t>(x) * img.GetBytesPerPixel();
}

inline void setBytes(noxl::DImage& img, uint32_t x, uint32_t y, std::initializer_list<uint8_t> b) {
    uint8_t* p = img.GetPixelPtr(x, y);
    for (uint8_t v : b) *p++ = v;
}
inline void setWord(noxl::DImage& img, uint32_t x, uint32_t y, uint16_t w) {
    uint8_t* p = img.GetPixelPtr(x, y);
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
}
inline uint16_t getWord(noxl::DImage& img, uint32_t x, uint32_t y) {
    const uint8_t* p = img.GetPixelPtr(x, y);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline std::vector<int> getBytes(noxl::DImage& img, uint32_t x, uint32_t y) {
    const uint8_t* p = img.GetPixelPtr(x, y);
    return std::vector<int>(p, p + img.GetBytesPerPixel());
}

} // namespace imgtest
