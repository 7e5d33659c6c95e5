// The FreeType back end: one FreeType library for the process, the face file found once through
// fontconfig, and one face object per font at its own size.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cstring>
#include <string>
#include <vector>

#include "os/font/font.h"

namespace os::font {

namespace {

// Shared by the back end and every font made from it, so the FreeType library is shut down only
// after the last holder is gone.
struct Library {
    FT_Library ft = nullptr;
    ~Library() {
        if (ft) FT_Done_FreeType(ft);
    }
};

struct FaceFile {
    std::string path;
    int index = 0;
};

// The face for Japanese fixed-pitch text: the best match of fontconfig that covers Japanese,
// else its best match at all; false when it names no file.
bool findFace(FaceFile& out) {
    if (!FcInit()) return false;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("monospace:lang=ja"));
    if (!pattern) return false;
    // Fontconfig expects the configured substitutions and then the defaults to be applied to a
    // pattern before it is matched.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    bool found = false;
    // The first pass takes only fonts that list Japanese exactly; the second drops that test. Both
    // walk the set in fontconfig's order of preference, so the first hit wins.
    for (int pass = 0; set && pass < 2 && !found; ++pass) {
        for (int i = 0; i < set->nfont && !found; ++i) {
            FcPattern* f = set->fonts[i];
            FcChar8* file = nullptr;
            if (FcPatternGetString(f, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
            FcBool outline = FcFalse;
            // Only a font that says it is not an outline is skipped; one without the property
            // stays a candidate.
            if (FcPatternGetBool(f, FC_OUTLINE, 0, &outline) == FcResultMatch && !outline) continue;
            if (pass == 0) {
                FcLangSet* langs = nullptr;
                if (FcPatternGetLangSet(f, FC_LANG, 0, &langs) != FcResultMatch || !langs ||
                    FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) != FcLangEqual)
                    continue;
            }
            int index = 0;
            if (FcPatternGetInteger(f, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
            // The string belongs to the pattern, so it is copied before the set is destroyed
            // below.
            out.path = reinterpret_cast<const char*>(file);
            out.index = index;
            found = true;
        }
    }
    if (set) FcFontSetDestroy(set);
    FcPatternDestroy(pattern);
    return found;
}

// Converts 26.6 fixed point to whole pixels, rounding up: 65 (just over one pixel) gives 128 >> 6
// = 2, while 64 gives 1.
int32_t pixels(FT_Pos v) { return static_cast<int32_t>((v + 63) >> 6); }

// Owns one face that must already be sized, since the metrics are taken once in the constructor.
// The three glyph queries all go through load, which fills the bitmap, box and widths together.
class FreeTypeFont : public Font {
public:
    FreeTypeFont(std::shared_ptr<Library> library, FT_Face face) : library_(std::move(library)), face_(face) {
        const FT_Size_Metrics& s = face_->size->metrics;
        m_.ascent = pixels(s.ascender);
        // FreeType gives the descender as negative below the baseline, so the sign is turned to
        // get a distance.
        m_.descent = pixels(-s.descender);
        m_.height = m_.ascent + m_.descent;
        m_.internalLeading = m_.height > s.y_ppem ? m_.height - s.y_ppem : 0;
        const int32_t line = pixels(s.height);
        m_.externalLeading = line > m_.height ? line - m_.height : 0;
        m_.maxWidth = pixels(s.max_advance);
        const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
        // The OS/2 average width is in font units; x_scale is 16.16, so FT_MulFix yields 26.6
        // pixels. Without that table or a scalable face, the maximum width stands in.
        m_.averageWidth = os2 && FT_IS_SCALABLE(face_) ? pixels(FT_MulFix(os2->xAvgCharWidth, s.x_scale)) : m_.maxWidth;
    }
    // The face is released in the destructor body, before the library_ member drops its reference,
    // because a face must not outlive its library.
    ~FreeTypeFont() override { FT_Done_Face(face_); }

    const Metrics& metrics() const override { return m_; }

    int64_t glyphSize(char16_t unit) override {
        if (!load(unit)) return -1;
        return static_cast<int64_t>(bitmap_.size());
    }

    bool glyph(char16_t unit, uint8_t* buffer, size_t size, GlyphMetrics* out) override {
        // The load comes first because bitmap_ holds another unit's glyph until then.
        if (!load(unit) || size < bitmap_.size() || (!buffer && !bitmap_.empty())) return false;
        if (!bitmap_.empty()) std::memcpy(buffer, bitmap_.data(), bitmap_.size());
        if (out) *out = gm_;
        return true;
    }

    bool abcWidths(char16_t unit, AbcWidths* out) override {
        if (!load(unit)) return false;
        if (out) *out = abc_;
        return true;
    }

private:
    // Renders the unit once; the size query, the bitmap and the widths of one unit follow
    // each other, so the last glyph is kept.
    bool load(char16_t unit) {
        // Failures are remembered too, so a unit that cannot be made is not tried again while it
        // stays the last one asked for.
        if (cached_ && unit == cachedUnit_) return cachedOk_;
        cached_ = true;
        cachedUnit_ = unit;
        // Stays false until the very end, so each early return below leaves the unit marked as
        // failed and any stale bitmap unreachable.
        cachedOk_ = false;
        // Index 0 is the face's missing-glyph shape, drawn for units it lacks.
        const FT_UInt index = FT_Get_Char_Index(face_, unit);
        if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT) != 0) return false;
        FT_GlyphSlot slot = face_->glyph;
        // A bitmap strike embedded in the face arrives already drawn; only other formats need
        // rendering.
        if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
        const FT_Bitmap& b = slot->bitmap;
        // Rounds to the nearest pixel, unlike pixels(): 80 (1.25 pixels) gives 112 >> 6 = 1.
        const int32_t advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
        bitmap_.clear();
        gm_ = GlyphMetrics{};
        const bool known = b.pixel_mode == FT_PIXEL_MODE_GRAY || b.pixel_mode == FT_PIXEL_MODE_MONO;
        if (known && b.width > 0 && b.rows > 0 && b.buffer) {
            const int64_t bytes = grayBitmapSize(b.width, b.rows);
            if (bytes < 0) return false;
            // Must agree with the row padding in grayBitmapSize, which sized the buffer.
            const uint32_t stride = (b.width + 3) & ~3u;
            bitmap_.assign(static_cast<size_t>(bytes), 0);
            const uint32_t pitch = static_cast<uint32_t>(b.pitch < 0 ? -b.pitch : b.pitch);
            // Maps the highest source gray to 16. With 256 grays the divisor is 255, so 255 gives
            // (4080 + 127) / 255 = 16 and 128 gives 2175 / 255 = 8.
            const uint32_t grays = b.num_grays > 1 ? b.num_grays - 1 : 1;
            for (uint32_t r = 0; r < b.rows; ++r) {
                // A negative pitch stores the rows bottom-up.
                const uint32_t row = b.pitch < 0 ? b.rows - 1 - r : r;
                const uint8_t* src = b.buffer + static_cast<size_t>(row) * pitch;
                uint8_t* dst = bitmap_.data() + static_cast<size_t>(r) * stride;
                for (uint32_t c = 0; c < b.width; ++c) {
                    // Mono rows hold eight texels a byte, leftmost in the top bit: column 10 is
                    // byte 1, shifted right by 5.
                    if (b.pixel_mode == FT_PIXEL_MODE_MONO)
                        dst[c] = (src[c >> 3] >> (7 - (c & 7))) & 1 ? kGrayLevels : 0;
                    else
                        dst[c] = static_cast<uint8_t>((src[c] * kGrayLevels + grays / 2) / grays);
                }
            }
            gm_.blackBoxX = b.width;
            gm_.blackBoxY = b.rows;
            gm_.originX = slot->bitmap_left;
            gm_.originY = slot->bitmap_top;
        } else {
            // A glyph without texels reports a 1 x 1 black box at the pen, as GDI's does.
            gm_.blackBoxX = 1;
            gm_.blackBoxY = 1;
        }
        gm_.cellIncX = advance;
        abc_.a = gm_.originX;
        abc_.b = gm_.blackBoxX;
        // C is whatever remains, so the three widths sum to the advance: advance 10, A 1 and B 7
        // leave 2. It goes negative when the box reaches past the advance.
        abc_.c = advance - abc_.a - static_cast<int32_t>(abc_.b);
        cachedOk_ = true;
        return true;
    }

    std::shared_ptr<Library> library_;
    FT_Face face_;
    Metrics m_;
    bool cached_ = false, cachedOk_ = false;
    char16_t cachedUnit_ = 0;
    std::vector<uint8_t> bitmap_;
    GlyphMetrics gm_;
    AbcWidths abc_;
};

class FreeTypeBackend : public Backend {
public:
    std::unique_ptr<Font> create(int32_t height) override {
        // The range check comes before the negation and the multiplication by 64 below, so neither
        // can overflow.
        if (height == 0 || height > kMaxHeight || height < -kMaxHeight) return nullptr;
        if (!searched_) {
            // Set before the search, so a failed search is not repeated: later calls return null
            // at once. A failed library start, by contrast, is tried again on the next call.
            searched_ = true;
            found_ = findFace(file_);
        }
        if (!found_) return nullptr;
        if (!library_) {
            auto lib = std::make_shared<Library>();
            if (FT_Init_FreeType(&lib->ft) != 0) {
                // Null keeps the Library destructor from shutting down something that never
                // started.
                lib->ft = nullptr;
                return nullptr;
            }
            library_ = lib;
        }
        FT_Face face = nullptr;
        // Each font opens its own face because the size is state of the face; sharing one would
        // let fonts resize each other.
        if (FT_New_Face(library_->ft, file_.path.c_str(), file_.index, &face) != 0) return nullptr;
        FT_Error e;
        if (height < 0) {
            // A width of 0 means the same as the height.
            e = FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(-height));
        } else {
            FT_Size_RequestRec request{};
            // A cell request scales ascender minus descender, not the em, to the height. It is
            // given in 26.6 units, so 16 pixels is 1024.
            request.type = FT_SIZE_REQUEST_TYPE_CELL;
            request.height = static_cast<FT_Long>(height) * 64;
            e = FT_Request_Size(face, &request);
        }
        // No font owns the face yet, so it has to be released here.
        if (e != 0 || !face->size) {
            FT_Done_Face(face);
            return nullptr;
        }
        return std::make_unique<FreeTypeFont>(library_, face);
    }

private:
    bool searched_ = false, found_ = false;
    FaceFile file_;
    std::shared_ptr<Library> library_;
};

} // namespace

Backend& freeTypeBackend() {
    static FreeTypeBackend b;
    return b;
}

} // namespace os::font
