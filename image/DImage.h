// noxl::DImage: a rectangle of pixels of one kind in a 16-byte-aligned block shared
// through a reference-counted handle. Every transfer reads and writes images only
// through the virtual operations, so a DImageHolder over foreign memory (a locked
// texture level) works wherever an image does.
#pragma once
#include <cstddef>
#include <cstdint>

#include "image/DImageBase.h"
#include "image/DImageKind.h"

namespace noxl {

class DImage : public DObject {
public:
    DImage() = default;
    ~DImage() override;
    DImage(const DImage&) = delete;
    DImage& operator=(const DImage&) = delete;

    // Pitch 0 asks for width x bytes per pixel rounded up to 4. The pixels are not
    // initialised. False, with nothing changed, for zero sizes, a kind above 7, a
    // pitch too small, an image too large to address, or a new height or pitch
    // while pixels are held (same height and pitch reuse the block and its bytes).
    virtual bool Create(uint32_t width, uint32_t height, uint32_t pitch, uint32_t kind);
    virtual bool Create(uint32_t width, uint32_t height, uint32_t kind);
    // False when empty; otherwise gives the pixels up. The kind keeps its value.
    virtual bool Release();

    virtual uint32_t GetWidth() const;
    virtual uint32_t GetHeight() const;
    virtual uint32_t GetPitch() const;
    virtual uint32_t GetBitsPerPixel() const;
    virtual uint32_t GetBytesPerPixel() const;
    virtual uint32_t GetKind() const;

    virtual uint8_t* GetPixelPtrIn(uint8_t* base, uint32_t x, uint32_t y) const;
    virtual const uint8_t* GetPixelPtrIn(const uint8_t* base, uint32_t x, uint32_t y) const;
    virtual uint8_t* GetPixelPtr(uint32_t x, uint32_t y);
    virtual const uint8_t* GetPixelPtr(uint32_t x, uint32_t y) const;
    // Line addressing goes through GetPitch, so a holder's own pitch is used.
    virtual uint8_t* GetLinePtr(uint8_t* base, uint32_t y) const;
    virtual uint8_t* NextLine(uint8_t* line) const;

    virtual uint8_t* GetPixels();
    virtual const uint8_t* GetPixelsConst() const;
    // The lock protocol leaves room for memory that must be mapped; here every lock
    // only hands out the pixel pointer and Unlock does nothing.
    virtual uint8_t* Lock();
    virtual uint8_t* LockWrite();
    virtual const uint8_t* LockConst() const;
    virtual const uint8_t* LockWriteConst() const;
    virtual void Unlock();

protected:
    uint8_t* pixelPointer() const { return reinterpret_cast<uint8_t*>(pixels_.get()); }

    DImagePixelHandle pixels_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t pitch_ = 0;
    uint32_t bitsPerPixel_ = 0;
    uint32_t bytesPerPixel_ = 0;
    uint32_t kind_ = 0;
};

// An image over pixel memory owned elsewhere; Attach never allocates.
class DImageHolder : public DImage {
public:
    DImageHolder() = default;
    ~DImageHolder() override;

    // False, with nothing changed, for zero sizes or a kind above 7. Pitch 0 means
    // the default pitch; the pitch is not compared with the width.
    bool Attach(const DImagePixelHandle& pixels, uint32_t width, uint32_t height, uint32_t pitch, uint32_t kind);
};

// Default pitch of a kind, or 0 when the row cannot be addressed in 32 bits.
uint32_t DImageDefaultPitch(uint32_t width, uint32_t kind);

} // namespace noxl
