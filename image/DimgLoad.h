// Reading pictures into images. DimgLoad lets the readers try the stream in turn:
// BMP, PNG and DGI, JPEG, then the image plug-ins. Each reader positions the stream
// at its start itself; the image's previous content counts for nothing, but the
// rules of DImage::Create apply to it.
#pragma once
#include "base/DData.h"
#include "image/DImage.h"

namespace noxl {

// True when one reader filled the image. When all refuse, the debug log gets
// "[DimgLoad] \"<stream name>\": Load Error".
bool DimgLoad(DData& stream, DImage& image);

bool _DimgLoadBmp(DImage& image, DData& stream);
bool _DimgLoadPng(DImage& image, DData& stream);
bool _DimgLoadJpeg(DImage& image, DData& stream);
bool _DimgLoadSusie(DImage& image, DData& stream);

// Loads the ".spi" plug-ins beside the executable (start-up), and unloads them.
void _DSusieInit();
void _DSusieTerm();
// The same for an explicit folder (tests, tools).
void _DSusieInitFolder(const char* folder);

} // namespace noxl
