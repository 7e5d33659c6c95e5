/*
 * Makes fonts and draws text into the alpha of sprite images. A font record owns the font and one
 * glyph buffer that is reused for each character. SpriteImage::drawText checks the image, locks
 * and clears it, then walks the text, handing fontRender the pen and the space left and moving the
 * pen by the advance it returns. The clearing has to come first, because glyphs are merged into
 * the texels with OR.
 */
#include "game/SpriteFont.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/Fixed.h"
#include "game/MatchMessages.h"
#include "game/Sprite.h"
#include "graphics3d/L3DTexture.h"
#include "image/DImage.h"
#include "platform/brkLog.h"

namespace tz {

namespace {

// The glyph whose needs size a font's buffer up front.
constexpr char16_t kProbeGlyph = 0x78BA;

// Makes room for size bytes and leaves the buffer alone when it is already large enough. Returns
// false for a size past 32 bits and throws when memory runs out, in which case the record still
// owns its old buffer.
bool growBuffer(FontRecord& f, uint64_t size) {
    if (size <= f.glyphBufferSize) return true;
    if (size > UINT32_MAX) return false;
    void* grown = std::realloc(f.glyphBuffer, static_cast<size_t>(size));
    if (!grown) throw std::bad_alloc();
    f.glyphBuffer = static_cast<uint8_t*>(grown);
    f.glyphBufferSize = static_cast<uint32_t>(size);
    return true;
}

} // namespace

// The size is negated in 64 bits, because the lowest int32_t has no positive counterpart; that
// size gets no font and takes the failure path. A size of 24 asks for a logical height of -24.
FontRecord* fontCreate(int32_t size, bool eightBit) {
    // The logical font's height is -size: a positive size is the character height.
    const int64_t logical = -static_cast<int64_t>(size);
    std::unique_ptr<os::font::Font> font;
    if (logical >= INT32_MIN && logical <= INT32_MAX) font = os::font::create(static_cast<int32_t>(logical));
    const int64_t n = font ? font->glyphSize(kProbeGlyph) : -1;
    // Covers both a font that could not be made and one that cannot measure the probe glyph.
    if (n < 0) {
        brkLogf(BRENK_LOG_ERR, msg::kFontCreateFailed, "fontCreate");
        return nullptr;
    }
    auto* record = new FontRecord;
    record->font = std::move(font);
    record->metrics = record->font->metrics();
    record->eightBit = eightBit;
    // Maps gray 16 to the highest alpha: 16 x 255/16 = 255 in eight bits, 16 x 15/16 = 15 in four.
    record->levelScale = eightBit ? 255.0f / 16.0f : 15.0f / 16.0f;
    // Two and a half times the probe's size, so 400 bytes reserve 1000; larger glyphs still grow
    // the buffer in fontRender.
    const uint64_t want = static_cast<uint64_t>(n) * 2 + static_cast<uint64_t>(n) / 2;
    if (!growBuffer(*record, want)) {
        fontDestroy(record);
        brkLogf(BRENK_LOG_ERR, msg::kFontCreateFailed, "fontCreate");
        return nullptr;
    }
    record->lineHeight = saturateToInt(int64_t{record->metrics.height} + record->metrics.externalLeading);
    return record;
}

// The buffer came from realloc and so goes back through free; deleting the record then releases
// the font it owns.
void fontDestroy(FontRecord* record) {
    if (!record) return;
    std::free(record->glyphBuffer);
    delete record;
}

// Measures the glyph, grows the buffer to fit, then fetches bitmap and widths. A failure in any
// step is logged and gives an advance of 0, so the caller carries on with the next character.
uint32_t fontRender(char16_t unit, const FontTarget& t, uint32_t penX, uint32_t penY, uint32_t width,
                    uint32_t height, FontRecord& f) {
    os::font::GlyphMetrics gm;
    os::font::AbcWidths abc;
    const int64_t size = f.font->glyphSize(unit);
    bool ok = size >= 0 && growBuffer(f, static_cast<uint64_t>(size));
    ok = ok && f.font->glyph(unit, f.glyphBuffer, f.glyphBufferSize, &gm) && f.font->abcWidths(unit, &abc);
    if (!ok) {
        brkLogf(BRENK_LOG_ERR, msg::kFontRenderFailed, "fontRender", static_cast<int>(unit));
        return 0;
    }
    f.glyphWidth = gm.blackBoxX;
    // Bitmap rows are padded to 4 bytes: a box 13 wide has a stride of 16.
    f.glyphStride = (gm.blackBoxX + 3u) & ~3u;
    f.glyphHeight = gm.blackBoxY;
    f.glyphX = gm.originX;
    // Turns a height above the baseline into a distance below the line's top: ascent 20 and origin
    // 15 put the box 5 rows down.
    f.glyphY = saturateToInt(int64_t{f.metrics.ascent} - gm.originY);
    f.glyphBytes = static_cast<uint32_t>(size);
    f.advance = saturateToInt(int64_t{abc.a} + abc.b + abc.c);
    f.lineHeight = saturateToInt(int64_t{f.metrics.height} + f.metrics.externalLeading);

    // The fit test: the black box within the space right of and below the pen.
    const int64_t right = int64_t{f.glyphX} + f.glyphWidth, bottom = int64_t{f.glyphY} + f.glyphHeight;
    // The box must fit whole: at glyphX 1 a box 9 wide fits in 10 texels, one 10 wide does not.
    // Refusal returns 0, so the pen stays put.
    if (right < 0 || right > width || bottom < 0 || bottom > height) return 0;

    // An empty bitmap (a space) draws nothing; a box larger than its bitmap is not read.
    const uint64_t stride = (uint64_t{gm.blackBoxX} + 3) & ~uint64_t{3};
    if (f.glyphBytes > 0 && stride * f.glyphHeight <= f.glyphBytes && t.bits) {
        const uint32_t bytesPerTexel = f.eightBit ? 4 : 2;
        for (uint32_t r = 0; r < f.glyphHeight; ++r) {
            // A glyph reaching left of the pen or above the line's top is clipped to the image.
            const int64_t y = int64_t{penY} + f.glyphY + r;
            if (y < 0 || y >= t.height) continue;
            uint8_t* row = t.bits + static_cast<size_t>(y) * t.pitch;
            const uint8_t* gray = f.glyphBuffer + static_cast<size_t>(r * stride);
            for (uint32_t c = 0; c < f.glyphWidth; ++c) {
                const int64_t x = int64_t{penX} + f.glyphX + c;
                if (x < 0 || x >= t.width) continue;
                const uint32_t g = gray[c] < os::font::kGrayLevels ? gray[c] : os::font::kGrayLevels;
                // Adding 0.5 rounds to nearest: gray 8 becomes 128 in eight bits and 8 in four.
                const uint32_t level = static_cast<uint32_t>(static_cast<float>(g) * f.levelScale + 0.5f);
                uint8_t* texel = row + static_cast<size_t>(x) * bytesPerTexel;
                if (f.eightBit) {
                    uint32_t v;
                    std::memcpy(&v, texel, 4);
                    // OR keeps the white colour bits and fills the cleared alpha: 0x00FFFFFF with
                    // level 128 becomes 0x80FFFFFF. Where glyphs overlap, their alpha bits
                    // combine, so neither erases the other.
                    v |= level << 24;
                    std::memcpy(texel, &v, 4);
                } else {
                    uint16_t v;
                    std::memcpy(&v, texel, 2);
                    v = static_cast<uint16_t>(v | (level << 12));
                    std::memcpy(texel, &v, 2);
                }
            }
        }
    }
    // A negative advance counts as 0, so the pen never moves left.
    return f.advance > 0 ? static_cast<uint32_t>(f.advance) : 0;
}

bool SpriteImage::writable() const {
    const L3DTexture* t = texture.get();
    if (!t || !t->texture || t->type != kL3DTexturePlain || t->levelCount != 1) return false;
    return t->kind == noxl::DIMG_RGBA8888 || t->kind == noxl::DIMG_BGRA8888 || t->kind == noxl::DIMG_ARGB4444;
}

namespace {

// Level 0 of a writable image, locked; bits null when the lock gives rows shorter than the
// texture (never written then).
struct LockedImage {
    // Call only for an image that passed writable(). The destructor unlocks, so target.bits must
    // not be used after this object ends.
    explicit LockedImage(L3DTexture& t) : texture(t) {
        bytesPerTexel = t.kind == noxl::DIMG_ARGB4444 ? 2 : 4;
        uint32_t pitch = 0;
        void* p = t.Lock(t.width, t.height, &pitch);
        target.width = t.width;
        target.height = t.height;
        target.pitch = pitch;
        // A row of 100 four-byte texels needs a pitch of at least 400. With bits left null, both
        // clearLocked and fontRender skip their writes.
        if (uint64_t{pitch} >= uint64_t{t.width} * bytesPerTexel) target.bits = static_cast<uint8_t*>(p);
    }
    ~LockedImage() { texture.texture->unlockRect(0); }
    L3DTexture& texture;
    uint32_t bytesPerTexel = 4;
    FontTarget target;
};

// White with alpha 0, row by row by the lock's pitch.
void clearLocked(LockedImage& l) {
    if (!l.target.bits) return;
    for (uint32_t y = 0; y < l.target.height; ++y) {
        uint8_t* row = l.target.bits + static_cast<size_t>(y) * l.target.pitch;
        if (l.bytesPerTexel == 4) {
            const uint32_t white = 0x00FFFFFFu;
            for (uint32_t x = 0; x < l.target.width; ++x) std::memcpy(row + x * 4, &white, 4);
        } else {
            const uint16_t white = 0x0FFF;
            for (uint32_t x = 0; x < l.target.width; ++x) std::memcpy(row + x * 2, &white, 2);
        }
    }
}

} // namespace

void SpriteImage::clear() {
    if (!writable()) return;
    LockedImage l(*texture);
    clearLocked(l);
}

bool SpriteImage::drawText(FontRecord& font, const char16_t* text, int32_t* outWidth, int32_t* outHeight) {
    *outWidth = *outHeight = 0;
    // The font writes texels of its own size; in an image of the other size its rows would
    // not be the image's rows.
    if (!writable() || (texture->kind == noxl::DIMG_ARGB4444) == font.eightBit) {
        brkLogf(BRENK_LOG_WARN, msg::kTextImageRefused, "SpriteImage::drawText");
        return false;
    }
    LockedImage l(*texture);
    clearLocked(l);
    const uint32_t textureWidth = l.target.width;
    // w and h are the space left from the pen; penX + w stays equal to the texture's width and
    // lineY + h to its height.
    uint32_t w = textureWidth, h = l.target.height;
    uint32_t lineY = 0, penX = 0;
    int64_t width = 0, height = 0, lineWidth = 0;
    const uint32_t lineStep = font.lineHeight > 0 ? static_cast<uint32_t>(font.lineHeight) : 0;
    for (const char16_t* p = text; p && *p; ++p) {
        // Skipping the carriage return makes a CR LF pair break the line once.
        if (*p == u'\r') continue;
        if (*p == u'\n') {
            width = width > lineWidth ? width : lineWidth;
            height += font.lineHeight;
            // Capped at h, since the unsigned subtraction would wrap: with 10 rows left and a step
            // of 24, lineY moves 10 and h becomes 0. The reported height still grows by the full
            // 24.
            const uint32_t d = lineStep < h ? lineStep : h;
            lineY += d;
            h -= d;
            penX = 0;
            w = textureWidth;
            lineWidth = 0;
            continue;
        }
        const uint32_t a = fontRender(*p, l.target, penX, lineY, w, h, font);
        // The reported width takes the whole advance while the pen is held at the right edge: with
        // 5 texels left, an advance of 8 adds 8 here but moves the pen 5.
        lineWidth += a;
        const uint32_t d = a < w ? a : w;
        penX += d;
        w -= d;
    }
    // The last line has no newline to close it, so it is counted here. Empty or null text
    // therefore measures 0 wide and one line high.
    width = width > lineWidth ? width : lineWidth;
    height += font.lineHeight;
    *outWidth = saturateToInt(width);
    *outHeight = saturateToInt(height);
    return true;
}

} // namespace tz
