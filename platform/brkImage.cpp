/*
 * Decodes PNG pictures read through the file layer into caller memory, and fills a picture's info
 * from the PNG header plus an optional text side-car. Both loaders take the same path:
 * checkSignature, startDecode, then readHeader; the pixel loader goes on to readRows. The flags
 * the info loader leaves in BRENK_IMAGE_INFO later decide whether the pixel loader keeps the
 * picture's alpha. A libpng error jumps back into readHeader or readRows, which return false, and
 * the loader's Decode then releases everything.
 */
#include "platform/brkImage.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "platform/brkLog.h"
#include "platform/brkString.h"

namespace {

bool g_started = false;
BRENK_IMAGE_INFO_LOADER g_infoLoader = nullptr;
BRENK_IMAGE_PIXEL_LOADER g_pixelLoader = nullptr;

const char16_t* const kFunc = u"_brkImageLoadCommonInfo";

// ---- libpng over a BRENK_FILE ----

void readCallback(png_structp png, png_bytep data, png_size_t length) {
    auto* file = static_cast<BRENK_FILE*>(png_get_io_ptr(png));
    uint64_t got = 0;
    brkFileEnter();
    BRENK_RESULT r = brkFileRead(length, data, file, &got);
    brkFileLeave();
    // A short read counts as an error too. png_error does not return: it ends in errorCallback, so
    // libpng never works on a half-filled buffer.
    if (r < 0 || got != length) png_error(png, "can't read data");
}

void errorCallback(png_structp png, png_const_charp) {
    // libpng requires that this handler not return. The jump lands in whichever of readHeader or
    // readRows last called setjmp on this png.
    png_longjmp(png, 1);
}

// An empty handler instead of null keeps libpng from printing its warnings to stderr; decoding
// simply goes on.
void warningCallback(png_structp, png_const_charp) {}

// Everything the decode owns, kept outside the frames that a libpng error jumps over.
struct Decode {
    png_structp png = nullptr;
    png_infop info = nullptr;
    uint8_t* row = nullptr;
    ~Decode() {
        std::free(row);
        // Covers a startDecode that stopped halfway: without a png there is nothing to destroy,
        // and without an info a null is passed in its place.
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

bool checkSignature(BRENK_FILE* file) {
    uint8_t sig[8];
    uint64_t got = 0;
    // Starting from offset 0 lets the same handle serve the info loader first and the pixel loader
    // after it.
    if (brkFileSeek(file, 0, 0) < 0) return false;
    brkFileEnter();
    BRENK_RESULT r = brkFileRead(8, sig, file, &got);
    brkFileLeave();
    return r >= 0 && got == 8 && png_sig_cmp(sig, 0, 8) == 0;
}

bool startDecode(Decode& d, BRENK_FILE* file) {
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, errorCallback, warningCallback);
    if (!d.png) return false;
    d.info = png_create_info_struct(d.png);
    if (!d.info) return false;
    png_set_read_fn(d.png, file, readCallback);
    // checkSignature has already consumed these 8 bytes; unless told so, libpng would look for the
    // signature at byte 8 and reject the picture.
    png_set_sig_bytes(d.png, 8);
    // Pictures of absurd size are refused before any row is allocated.
    png_set_user_limits(d.png, 16384, 16384);
    return true;
}

// Reads the header; false on any libpng error. No object with a destructor lives here.
bool readHeader(Decode* d, uint32_t* width, uint32_t* height) {
    // Returns 0 on the direct call and nonzero when errorCallback jumps here; the caller's width
    // and height are then still unset by this function.
    if (setjmp(png_jmpbuf(d->png))) return false;
    png_read_info(d->png, d->info);
    *width = png_get_image_width(d->png, d->info);
    *height = png_get_image_height(d->png, d->info);
    return true;
}

// Packs one pixel into 16 bits by dropping low bits: layout 1 is 4-4-4-4, 5 is 1-5-5-5, and the
// default, reached for 6, is 5-6-5 without alpha. B 0x10, G 0x80, R 0xFF, A 0xFF gives 0xFF81,
// 0xFE02 and 0xFC02 respectively.
uint16_t pack(uint32_t layout, const uint8_t* bgra, bool keepAlpha) {
    uint32_t b = bgra[0], g = bgra[1], r = bgra[2], a = keepAlpha ? bgra[3] : 0;
    switch (layout) {
    case 1: return static_cast<uint16_t>(((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
    case 5: return static_cast<uint16_t>(((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    default: return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    }
}

// Sets the expansion to 8-bit B, G, R, A and decodes every row into the destination; false
// on any libpng error. d->row holds width * 4 bytes.
bool readRows(Decode* d, uint32_t layout, uint8_t* dest, uint32_t pitch, uint32_t width, uint32_t height, bool keepAlpha) {
    // A fresh setjmp is needed because the frame readHeader saved is gone. Rows written before an
    // error stay in the destination.
    if (setjmp(png_jmpbuf(d->png))) return false;
    png_set_expand(d->png);
    png_set_strip_16(d->png);
    png_set_gray_to_rgb(d->png);
    png_set_bgr(d->png);
    // Only pictures still without alpha after the expansion get this filler, so their pixels come
    // out opaque.
    png_set_filler(d->png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(d->png, d->info);
    // Guards d->row: png_read_row writes as many bytes as libpng computes, and the buffer has just
    // width * 4.
    if (png_get_rowbytes(d->png, d->info) != static_cast<size_t>(width) * 4) return false;
    for (uint32_t y = 0; y < height; ++y) {
        png_read_row(d->png, d->row, nullptr);
        uint8_t* out = dest + static_cast<size_t>(y) * pitch;
        if (layout == 0) {
            std::memcpy(out, d->row, static_cast<size_t>(width) * 4);
            // Dropped alpha is stored as 0, not 255, matching what pack does for the 16-bit
            // layouts.
            if (!keepAlpha)
                for (uint32_t x = 0; x < width; ++x) out[x * 4 + 3] = 0;
        } else {
            for (uint32_t x = 0; x < width; ++x) {
                uint16_t v = pack(layout, d->row + static_cast<size_t>(x) * 4, keepAlpha);
                // Low byte first on any host: 0xFC02 is stored as 02 FC.
                out[x * 2] = static_cast<uint8_t>(v);
                out[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
            }
        }
    }
    return true;
}

// ---- side-car ----

bool isPow2(uint32_t v) {
    // v & (v - 1) clears the lowest set bit: 64 & 63 is 0, while 96 & 95 leaves 64. Zero would
    // pass that test, hence the separate check.
    return v != 0 && (v & (v - 1)) == 0;
}

// Writes the outputs only once both numbers are read, so a bad value leaves the earlier counts
// alone. "0x10, 4" gives 16 and 4; "4" alone fails. Numbers beyond 32 bits are held at UINT32_MAX
// instead of wrapping.
bool parseCellCount(const char16_t* value, uint32_t* across, uint32_t* down) {
    // Two unsigned numbers in C notation (0x.., 0.., decimal), separated by blanks or commas.
    char narrow[64];
    size_t n = 0;
    for (; value[n] && n + 1 < sizeof narrow; ++n) {
        if (value[n] > 0x7F) return false;
        narrow[n] = static_cast<char>(value[n]);
    }
    narrow[n] = 0;
    char* end = nullptr;
    unsigned long a = std::strtoul(narrow, &end, 0);
    if (end == narrow) return false;
    while (*end == ' ' || *end == '\t' || *end == ',') ++end;
    char* end2 = nullptr;
    unsigned long b = std::strtoul(end, &end2, 0);
    if (end2 == end) return false;
    *across = static_cast<uint32_t>(a > UINT32_MAX ? UINT32_MAX : a);
    *down = static_cast<uint32_t>(b > UINT32_MAX ? UINT32_MAX : b);
    return true;
}

bool parseBlend(const char16_t* v, uint32_t* blend) {
    static const struct {
        const char16_t* name;
        uint32_t mode;
    } kModes[] = {{u"none", BRENK_BLEND_NONE}, {u"test", BRENK_BLEND_TEST}, {u"alpha", BRENK_BLEND_ALPHA},
                  {u"add", BRENK_BLEND_ADD},   {u"addalpha", BRENK_BLEND_ADDALPHA}, {u"mul", BRENK_BLEND_MUL},
                  {u"rmul", BRENK_BLEND_RMUL}};
    for (auto& m : kModes)
        if (brkStrEqual(v, m.name)) {
            *blend = m.mode;
            return true;
        }
    return false;
}

// Parses the options of one "@prop" line; false stops the reading.
bool parseProp(BRENK_IMAGE_INFO* info, const char16_t* s, uint32_t lineNo) {
    for (;;) {
        s = brkStrSkipBlank(s);
        if (!*s || *s == u'\r' || *s == u'\n') return true;
        char16_t key[64], value[256];
        value[0] = 0;
        const char16_t* next = brkStrReadToken(s, key, 64, true);
        const char16_t* p = brkStrSkipBlank(next);
        // 0xFF1D is the full-width equals sign. Without either sign, next still points just past
        // the key, so the following word is read as a new option.
        bool hasValue = *p == u'=' || *p == 0xFF1D;
        if (hasValue) next = brkStrReadToken(p + 1, value, 256, false);
        if (next == s) return true;  // nothing readable is left
        s = next;
        // cellCount does its work inside its condition, which is why its branch is empty; a
        // missing or unreadable value falls through to the last branch as an unknown option.
        if (brkStrEqual(key, u"alpha")) {
            info->flags |= BRENK_IMAGE_ALPHA;
        } else if (brkStrEqual(key, u"noalpha")) {
            info->flags &= ~BRENK_IMAGE_ALPHA;
        } else if (brkStrEqual(key, u"cellCount") && hasValue &&
                   parseCellCount(value, &info->cellsAcross, &info->cellsDown)) {
        } else if (brkStrEqual(key, u"blend") && hasValue) {
            // An unknown blend name only warns: the previous mode stays and the rest of the line
            // is still read.
            if (!parseBlend(value, &info->blend))
                brkLogf(BRENK_LOG_WARN, u"Warning: [%ls] blendに指定された\"%ls\"は認識できない", kFunc, value);
        } else {
            brkLogf(BRENK_LOG_WARN, u"Warning: [%ls] [line:%d] 認識できないオプション(%ls)", kFunc,
                    static_cast<int>(lineNo), key);
            return false;
        }
    }
}

} // namespace

int brkImageInit() {
    if (g_started) return 0;
    g_started = true;
    g_infoLoader = _brkImageLoadPngInfo;
    g_pixelLoader = _brkImageLoadPngPixels;
    // A failed registration is logged but does not fail the start-up.
    if (std::atexit(brkImageExit) != 0) brkLog(BRENK_LOG_ERR, u"Error: Can't initialized.");
    return 0;
}

void brkImageExit() {
    // The loader pointers stay set, so the getters keep returning them after the exit.
    g_started = false;
}

BRENK_IMAGE_INFO_LOADER brkImageInfoLoader() {
    return g_infoLoader;
}

BRENK_IMAGE_PIXEL_LOADER brkImagePixelLoader() {
    return g_pixelLoader;
}

// Expects info->width and info->height to be filled in. The defaults set first stand wherever the
// side-car is absent, unreadable or silent.
void _brkImageLoadCommonInfo(BRENK_IMAGE_INFO* info, const char16_t* path) {
    info->flags = BRENK_IMAGE_ALPHA | BRENK_IMAGE_CELL_WIDTH_POW2 | BRENK_IMAGE_CELL_HEIGHT_POW2;
    info->cellsAcross = 1;
    info->cellsDown = 1;
    info->blend = BRENK_BLEND_ALPHA;
    info->cellWidth = info->width;
    info->cellHeight = info->height;

    char16_t sideCar[512];
    BRENK_FILE* f = nullptr;
    if (path && brkPathReplaceExt(512, sideCar, path, u"ait") < 512)
        f = brkFileOpen(BRENK_FILE_READ, sideCar, BRENK_FILE_TEXT);
    if (f) {
        uint64_t size = 0, pos = 0;
        brkFileGetSize(f, &size);
        for (uint32_t lineNo = 1;; ++lineNo) {
            brkFileTell(f, &pos);
            // The end is found by position, because brkFileReadLine also returns BRENK_OK at the
            // end of the file and an empty line stores no units either.
            if (pos >= size) break;
            char16_t line[BRENK_FILE_LINE];
            uint32_t count = 0;
            if (brkFileReadLine(&count, line, f) < 0) {
                brkLogf(BRENK_LOG_WARN, u"Warning: [%ls] [line:%d] ファイル操作でエラーが発生しました。", kFunc,
                        static_cast<int>(lineNo));
                break;
            }
            const char16_t* s = brkStrSkipBlank(line);
            if (!*s || *s == u';') continue;
            char16_t command[64];
            const char16_t* rest = brkStrReadToken(s, command, 64, true);
            const char16_t* p = brkStrSkipBlank(rest);
            // A value attached to the command itself is skipped, so parseProp starts at the first
            // real option.
            if (*p == u'=' || *p == 0xFF1D) rest = brkStrReadToken(p + 1, nullptr, 0, false);
            if (brkStrEqual(command, u"@prop")) {
                // Stopping here keeps the options already applied, and the cell sizes below are
                // still computed.
                if (!parseProp(info, rest, lineNo)) break;
            } else {
                brkLogf(BRENK_LOG_WARN, u"Warning: [%ls] [line:%d] 認識できないコマンド(%ls)", kFunc,
                        static_cast<int>(lineNo), command);
                break;
            }
        }
        brkFileClose(f);
    }
    // A side-car may give 0 as a count; raising it to 1 keeps the divisions below valid.
    if (info->cellsAcross == 0) info->cellsAcross = 1;
    if (info->cellsDown == 0) info->cellsDown = 1;
    // Division rounds down: 100 pixels over 3 cells gives 33, leaving one column outside the
    // cells. A 256 x 128 picture with 4 x 2 cells gives 64 x 64, so both power-of-two flags
    // survive and the square flag is added.
    info->cellWidth = info->width / info->cellsAcross;
    info->cellHeight = info->height / info->cellsDown;
    if (!isPow2(info->cellWidth)) info->flags &= ~BRENK_IMAGE_CELL_WIDTH_POW2;
    if (!isPow2(info->cellHeight)) info->flags &= ~BRENK_IMAGE_CELL_HEIGHT_POW2;
    if (info->cellWidth == info->cellHeight) info->flags |= BRENK_IMAGE_SQUARE_CELLS;
}

BRENK_RESULT _brkImageLoadPngInfo(uint32_t, BRENK_FILE* file, const char16_t* path, BRENK_IMAGE_INFO* info) {
    if (!file || !info || !checkSignature(file)) return BRENK_E_OPEN;
    Decode d;
    if (!startDecode(d, file)) return BRENK_E_CREATE;
    uint32_t width = 0, height = 0;
    if (!readHeader(&d, &width, &height)) return BRENK_E_OPEN;
    info->width = width;
    info->height = height;
    _brkImageLoadCommonInfo(info, path);
    return BRENK_OK;
}

BRENK_RESULT _brkImageLoadPngPixels(const BRENK_IMAGE_INFO* info, BRENK_FILE* file, uint32_t layout, void* destination,
                                    uint32_t pitch, uint32_t rows) {
    if (!file || !info || !destination) return BRENK_E_OPEN;
    if (layout != 0 && layout != 1 && layout != 5 && layout != 6) return BRENK_E_OPEN;
    if (!checkSignature(file)) return BRENK_E_OPEN;
    Decode d;
    if (!startDecode(d, file)) return BRENK_E_CREATE;
    uint32_t width = 0, height = 0;
    if (!readHeader(&d, &width, &height)) return BRENK_E_OPEN;
    // readRows makes a single pass, while an interlaced picture needs several.
    if (png_get_interlace_type(d.png, d.info) != PNG_INTERLACE_NONE) return BRENK_E_OPEN;
    uint32_t bpp = layout == 0 ? 4 : 2;
    // The sizes come from the file's own header, not from info. At width 100, layout 5 needs a
    // pitch of at least 200; the 64-bit product cannot wrap.
    if (rows < height || static_cast<uint64_t>(pitch) < static_cast<uint64_t>(width) * bpp) return BRENK_E_CREATE;
    png_byte colorType = png_get_color_type(d.png, d.info);
    bool pngAlpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(d.png, d.info, PNG_INFO_tRNS);
    // False only when the PNG carries transparency and info lacks BRENK_IMAGE_ALPHA. A picture
    // without any keeps its filler of 0xFF even under "noalpha".
    bool keepAlpha = !(pngAlpha && !(info->flags & BRENK_IMAGE_ALPHA));
    // The user limits cap width at 16384, so a row takes at most 65536 bytes. Decode owns it,
    // which frees it after a libpng error as well.
    d.row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * 4));
    if (!brkMemCheck(d.row)) return BRENK_E_CREATE;
    if (!readRows(&d, layout, static_cast<uint8_t*>(destination), pitch, width, height, keepAlpha)) return BRENK_E_OPEN;
    return BRENK_OK;
}
