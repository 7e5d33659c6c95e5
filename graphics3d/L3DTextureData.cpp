/*
 * Turns texture files into what the device's texture creators need. A container stream goes
 * through l3dGetTextureData, which decodes the "spec" entry and leaves the chosen payload entry
 * open in data for the caller to read on. A plain picture goes through l3dLoadTextureImage, which
 * merges a colour file and its optional alpha companion into one image. The two functions at the
 * end do the level arithmetic for DXT textures.
 */
#include <cstdio>

#include "base/BaseMessages.h"
#include "base/DMFile.h"
#include "base/DPath.h"
#include "base/LMessage.h"
#include "base/lfm.h"
#include "graphics3d/L3DMessages.h"
#include "graphics3d/L3DTextureFile.h"
#include "image/DImageTransfer.h"
#include "image/DimgLoad.h"

using noxl::DData;
using noxl::DImage;

bool l3dGetTextureData(DData& stream, DData& data, uint32_t* size, bool* alpha, bool compressed) {
    stream.Seek(0, noxl::kDSeekBegin);
    noxl::DMFile archive;
    if (!archive.Open(stream)) return false;
    DData spec;
    if (!archive.OpenEntry(spec, "spec")) lFatalError(l3d::msg::TextureDataBroken(), stream.GetName());
    unsigned char tagBytes[4];
    int64_t got = -1;
    try {
        // got starts at -1, so a read that throws and a read that comes up short both end in the
        // same fatal error below.
        got = spec.Read(4, tagBytes);
    } catch (const noxl::DExceptFile&) {
    }
    if (got != 4) lFatalError(noxl::msg::CannotRead(), stream.GetName());
    // The tag is assembled low byte first whatever the host's byte order: the bytes D, T, C, C
    // give 0x43435444, which is kL3DTagDxt1.
    const uint32_t tag = uint32_t(tagBytes[0]) | uint32_t(tagBytes[1]) << 8 | uint32_t(tagBytes[2]) << 16 |
                         uint32_t(tagBytes[3]) << 24;
    // The tag alone decides alpha. The size is read from the same entry right after it, so the two
    // reads must keep this order.
    if (tag == kL3DTagDxt1) *alpha = false;
    else if (tag == kL3DTagDxt3) *alpha = true;
    else lFatalError(l3d::msg::TextureDataBroken(), stream.GetName());
    *size = lfmReadPlainInt(spec);
    data.Close();
    if (!archive.OpenEntry(data, compressed ? "compress" : "raw"))
        lFatalError(l3d::msg::TextureDataBroken(), stream.GetName());
    return true;
}

namespace {

constexpr const char* kPictureExtensions = "dgi:png:jpg:jpeg:bmp";

// Finds the picture by the extension search; false when it does not exist.
bool openPicture(uint32_t pack, const char* file, DData& stream, bool mustExist) {
    char found[noxl::kPathBufferSize];
    if (!lfmFindPackData(found, static_cast<int>(pack), file, kPictureExtensions) && !mustExist) return false;
    lfmOpenPackData(static_cast<int>(pack), stream, found);
    return true;
}

} // namespace

void l3dLoadTextureImage(uint32_t pack, DImage& image, bool* alpha, const char* file) {
    DImage color;
    {
        DData stream;
        openPicture(pack, file, stream, true);
        if (!noxl::DimgLoad(stream, color))
            lFatalErrorPack(file, l3d::msg::ColorImageUnreadable(), static_cast<int>(pack));
    }
    char companion[noxl::kPathBufferSize + 2];
    // At most 263 bytes of the name are taken before the suffix; "wall" gives "wall_a", which then
    // goes through the same extension search.
    std::snprintf(companion, sizeof(companion), "%.263s_a", file);
    DImage alphaImage;
    *alpha = false;
    {
        DData stream;
        if (openPicture(pack, companion, stream, false)) {
            if (!noxl::DimgLoad(stream, alphaImage))
                lFatalErrorPack(companion, l3d::msg::AlphaImageUnreadable(), static_cast<int>(pack));
            *alpha = true;
            if (alphaImage.GetWidth() != color.GetWidth() || alphaImage.GetHeight() != color.GetHeight())
                lFatalErrorPack(file, l3d::msg::ImageSizesDiffer(), static_cast<int>(pack));
        }
    }
    const uint32_t w = color.GetWidth(), h = color.GetHeight();
    // DImage::Create refuses a new height or pitch while pixels are held, so the old ones go
    // first.
    image.Release();
    image.Create(w, h, noxl::DIMG_BGRA8888);
    if (*alpha) {
        noxl::DImageCopyColor(image, w, h, color, w, h);
        noxl::DImageCopyAlpha(image, w, h, alphaImage, w, h);
    } else {
        noxl::DImageCopyColorFillAlpha(image, w, h, color, w, h, 255);
    }
}

// A size of 64 with mip maps halves to 32, 16, 8 and 4, giving 5 levels; a size of 4 gives 1.
uint32_t l3dDxtLevelCount(uint32_t size, bool mip) {
    uint32_t levels = 1;
    if (mip)
        for (uint32_t s = size / 2; s >= 4; s /= 2) ++levels;
    return levels;
}

uint64_t l3dDxtLevelBytes(uint32_t width, uint32_t height, bool dxt1) {
    // Widened before the multiplication so that large sizes do not wrap at 32 bits. A 64 x 64
    // level takes 4096 bytes, or 2048 as DXT1.
    const uint64_t n = uint64_t(width) * height;
    return dxt1 ? n / 2 : n;
}
