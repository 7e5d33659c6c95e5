// PNG through libpng, and DGI: a PNG stream whose signature is replaced by an 8-byte
// header, plain or with every byte from offset 8 on XORed with its offset mod 256.
// libpng reports errors by longjmp; the code between setjmp and any libpng call keeps
// only plain locals, and C++ work (allocation, exceptions of the stream) stays outside.
#include <csetjmp>
#include <cstdint>
#include <cstring>

#include <png.h>

#include "base/DDebug.h"
#include "image/DimgLoad.h"

namespace noxl {

namespace {

constexpr uint32_t kDgiPlainFirst = 0x88494344u, kDgiPlainSecond = 0xCCBBAA99u;
constexpr uint32_t kDgiScrambledFirst = 0xCC494344u, kDgiScrambledSecond = 0x8899AABBu;

uint32_t leWord(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}

// Both libpng callbacks: every error and every warning ends the read.
void onPngMessage(png_structp png, png_const_charp message) {
    DDebug::Write("[Error] ");
    if (message) DDebug::Write(message);
    DDebug::Write("\n");
    png_longjmp(png, 1);
}

// The stream's own exception is caught here, so it never crosses libpng's frames.
int64_t readStream(DData& stream, void* buffer, int64_t n) {
    try {
        return stream.Read(n, buffer);
    } catch (...) {
        return -1;
    }
}
int64_t tellStream(DData& stream) {
    try {
        return stream.Tell();
    } catch (...) {
        return -1;
    }
}

void readPlain(png_structp png, png_bytep data, size_t length) {
    DData& stream = *static_cast<DData*>(png_get_io_ptr(png));
    if (readStream(stream, data, static_cast<int64_t>(length)) != static_cast<int64_t>(length))
        png_error(png, "can't read data");
}

void readScrambled(png_structp png, png_bytep data, size_t length) {
    DData& stream = *static_cast<DData*>(png_get_io_ptr(png));
    const int64_t p = tellStream(stream);
    if (p < 0) png_error(png, "can't read data.");
    if (readStream(stream, data, static_cast<int64_t>(length)) != static_cast<int64_t>(length))
        png_error(png, "can't read data");
    for (size_t i = 0; i < length; ++i) data[i] ^= static_cast<uint8_t>((static_cast<uint64_t>(p) + i) & 0xFF);
}

struct PngInfo {
    png_uint_32 width = 0, height = 0;
    bool alpha = false;
    int passes = 1;
    size_t rowBytes = 0;
    int channels = 0;
};

// Header and transformations; returns false when libpng reported an error.
bool readPngHeader(png_structp png, png_infop info, PngInfo& out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    int bitDepth = 0, colourType = 0;
    png_get_IHDR(png, info, &out.width, &out.height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    if (bitDepth == 16) {
        png_set_strip_16(png);
        png_set_swap(png);
    }
    if (bitDepth < 8) {
        png_set_packing(png);
        png_set_packswap(png);
    }
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    bool alpha = false;
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
        alpha = true;
    }
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA || colourType == PNG_COLOR_TYPE_RGB_ALPHA || alpha) {
        png_set_invert_alpha(png);
        alpha = true;
    }
    out.alpha = alpha;
    out.passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out.rowBytes = png_get_rowbytes(png, info);
    out.channels = png_get_channels(png, info);
    return true;
}

// Every pass reads each line into the image line itself, so an interlaced pass adds
// its pixels to what the earlier passes wrote.
bool readPngRows(png_structp png, png_infop info, DImage& image, const PngInfo& pi) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (int pass = 0; pass < pi.passes; ++pass) {
        uint8_t* line = image.LockWrite();
        for (png_uint_32 y = 0; y < pi.height; ++y) {
            png_read_row(png, line, nullptr);
            line = image.NextLine(line);
        }
        image.Unlock();
    }
    png_read_end(png, info);
    return true;
}

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

} // namespace

bool _DimgLoadPng(DImage& image, DData& stream) {
    stream.Seek(0, kDSeekBegin);
    uint8_t sig[8];
    if (readStream(stream, sig, 4) != 4) return false;
    int consumed = 4;
    png_rw_ptr reader = &readPlain;
    if (png_sig_cmp(sig, 0, 4) != 0) {
        const uint32_t first = leWord(sig);
        if (first != kDgiPlainFirst && first != kDgiScrambledFirst) return false;
        if (readStream(stream, sig + 4, 4) != 4) return false;
        const uint32_t second = leWord(sig + 4);
        if (first == kDgiPlainFirst && second != kDgiPlainSecond) return false;
        if (first == kDgiScrambledFirst) {
            if (second != kDgiScrambledSecond) return false;
            reader = &readScrambled;
        }
        consumed = 8;
    }

    PngReader r;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &onPngMessage, &onPngMessage);
    if (!r.png) return false;
    r.info = png_create_info_struct(r.png);
    if (!r.info) return false;
    // Files that 1.2 read must keep loading: 1.6 would otherwise warn about sRGB
    // profiles and zlib window sizes, and every warning ends a read here.
    png_set_option(r.png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
    png_set_option(r.png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
    png_set_read_fn(r.png, &stream, reader);
    png_set_sig_bytes(r.png, consumed);

    PngInfo pi;
    if (!readPngHeader(r.png, r.info, pi)) return false;
    // The transformations give 8-bit R, G, B (and A); anything else is not a picture we make.
    const int channels = pi.alpha ? 4 : 3;
    if (pi.channels != channels || pi.rowBytes != static_cast<size_t>(pi.width) * channels) return false;
    if (!image.Create(pi.width, pi.height, pi.alpha ? DIMG_RGBA8888 : DIMG_RGB888)) return false;
    if (image.GetPitch() < pi.rowBytes) return false;
    return readPngRows(r.png, r.info, image, pi);
}

} // namespace noxl
