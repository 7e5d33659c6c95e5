/*
 * Holds the pixel storage and row layout of images. Create validates a layout, then either reuses
 * the present block or allocates an aligned one; the pointer methods turn coordinates into
 * addresses using the stored pitch and bytes per pixel. DImageHolder::Attach sets up the same
 * layout fields around pixels supplied by the caller.
 */
#include "image/DImage.h"

namespace noxl {

uint32_t DImageDefaultPitch(uint32_t width, uint32_t kind) {
    uint64_t row = static_cast<uint64_t>(width) * DImageKindBytes(kind);
    // Rows are rounded up to a multiple of 4 bytes: 5 pixels of 3 bytes take 15, so the pitch is
    // 16.
    uint64_t pitch = (row + 3) & ~uint64_t{3};
    // 0 reports a pitch that does not fit 32 bits, and the callers here turn it into a failure.
    return pitch > UINT32_MAX ? 0 : static_cast<uint32_t>(pitch);
}

DImage::~DImage() { Release(); }

bool DImage::Create(uint32_t width, uint32_t height, uint32_t pitch, uint32_t kind) {
    if (width == 0 || height == 0) return false;
    if (kind >= DIMG_KIND_COUNT) return false;
    const uint32_t bits = DImageKindBits(kind);
    // Rounded up to whole bytes, so a 15-bit kind would take 2.
    const uint32_t bytes = (bits + 7) / 8;
    if (pitch == 0) {
        pitch = DImageDefaultPitch(width, kind);
        if (pitch == 0) return false;
    }
    if (static_cast<uint64_t>(width) * bytes > pitch) return false;
    // The same height and pitch need the same storage, so only the interpretation changes and the
    // old contents stay: a pitch of 16 can go from 4 pixels of 4 bytes to 8 of 2. An empty image
    // has height 0 and cannot match.
    if (height == height_ && pitch == pitch_) {
        width_ = width;
        bitsPerPixel_ = bits;
        bytesPerPixel_ = bytes;
        kind_ = kind;
        return true;
    }
    // Any other shape needs Release first; existing pixels are not replaced implicitly.
    if (pixels_.get()) return false;
    // Block size and every line offset must stay addressable in 32 bits.
    const uint64_t block = static_cast<uint64_t>(height) * pitch + 16;
    if (block > UINT32_MAX) return false;
    DImagePixelHandle h;
    h.Allocate(static_cast<size_t>(block));
    // The pixels start at the first 16-byte boundary strictly above the block start.
    const uintptr_t start = reinterpret_cast<uintptr_t>(h.get());
    // A start already aligned moves by 16 and one ending in 8 moves by 8. The shift is 1 to 16
    // bytes, which the 16 extra bytes of the block cover.
    pixels_.Offset(h, static_cast<ptrdiff_t>(16 - start % 16));
    height_ = height;
    width_ = width;
    pitch_ = pitch;
    bitsPerPixel_ = bits;
    bytesPerPixel_ = bytes;
    kind_ = kind;
    return true;
}

bool DImage::Create(uint32_t width, uint32_t height, uint32_t kind) { return Create(width, height, 0, kind); }

bool DImage::Release() {
    if (!pixels_.get()) return false;
    pixels_.Release();
    // Zeroing the height also keeps the next Create from taking the reuse path without pixels. The
    // kind keeps its last value.
    width_ = height_ = pitch_ = bitsPerPixel_ = bytesPerPixel_ = 0;
    return true;
}

uint32_t DImage::GetWidth() const { return width_; }
uint32_t DImage::GetHeight() const { return height_; }
uint32_t DImage::GetPitch() const { return pitch_; }
uint32_t DImage::GetBitsPerPixel() const { return bitsPerPixel_; }
uint32_t DImage::GetBytesPerPixel() const { return bytesPerPixel_; }
uint32_t DImage::GetKind() const { return kind_; }

uint8_t* DImage::GetPixelPtrIn(uint8_t* base, uint32_t x, uint32_t y) const {
    // Only the layout comes from this image; base may point to other memory arranged the same way.
    return base + static_cast<size_t>(x) * bytesPerPixel_ + static_cast<size_t>(y) * pitch_;
}
const uint8_t* DImage::GetPixelPtrIn(const uint8_t* base, uint32_t x, uint32_t y) const {
    return base + static_cast<size_t>(x) * bytesPerPixel_ + static_cast<size_t>(y) * pitch_;
}
uint8_t* DImage::GetPixelPtr(uint32_t x, uint32_t y) { return GetPixelPtrIn(pixelPointer(), x, y); }
const uint8_t* DImage::GetPixelPtr(uint32_t x, uint32_t y) const {
    return GetPixelPtrIn(static_cast<const uint8_t*>(pixelPointer()), x, y);
}
uint8_t* DImage::GetLinePtr(uint8_t* base, uint32_t y) const { return base + static_cast<size_t>(y) * GetPitch(); }
uint8_t* DImage::NextLine(uint8_t* line) const { return line + GetPitch(); }

uint8_t* DImage::GetPixels() { return Lock(); }
const uint8_t* DImage::GetPixelsConst() const { return LockConst(); }
uint8_t* DImage::Lock() { return pixelPointer(); }
uint8_t* DImage::LockWrite() { return pixelPointer(); }
const uint8_t* DImage::LockConst() const { return pixelPointer(); }
const uint8_t* DImage::LockWriteConst() const { return pixelPointer(); }
// Nothing to undo, as the lock methods merely return the pixel pointer.
void DImage::Unlock() {}

DImageHolder::~DImageHolder() { Release(); }

bool DImageHolder::Attach(const DImagePixelHandle& pixels, uint32_t width, uint32_t height, uint32_t pitch,
                          uint32_t kind) {
    // The checks come before the assignments, so a rejected call leaves the holder as it was.
    if (width == 0 || height == 0 || kind >= DIMG_KIND_COUNT) return false;
    if (pitch == 0) {
        pitch = DImageDefaultPitch(width, kind);
        if (pitch == 0) return false;
    }
    pixels_ = pixels;
    width_ = width;
    height_ = height;
    pitch_ = pitch;
    bitsPerPixel_ = DImageKindBits(kind);
    bytesPerPixel_ = DImageKindBytes(kind);
    kind_ = kind;
    return true;
}

} // namespace noxl
