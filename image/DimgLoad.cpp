/*
 * Offers the stream to the readers in a fixed order and stops at the first success, so plug-ins
 * see only what the built-in readers refuse.
 */
#include "image/DimgLoad.h"

#include "base/DDebug.h"

namespace noxl {

bool DimgLoad(DData& stream, DImage& image) {
    if (_DimgLoadBmp(image, stream)) return true;
    if (_DimgLoadPng(image, stream)) return true;
    if (_DimgLoadJpeg(image, stream)) return true;
    if (_DimgLoadSusie(image, stream)) return true;
    DDebug::Write("[DimgLoad] \"");
    DDebug::Write(stream.GetName());
    DDebug::Write("\": Load Error\n");
    return false;
}

} // namespace noxl
