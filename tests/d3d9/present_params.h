// The back buffer the device tests use: windowed, X8R8G8B8, with a D24S8 depth buffer.
#pragma once
#include "os/d3d9/d3d9.h"

inline os::d3d9::PresentParameters windowedParams(uint32_t width, uint32_t height) {
    os::d3d9::PresentParameters pp;
    pp.backBufferWidth = width;
    pp.backBufferHeight = height;
    pp.backBufferFormat = os::d3d9::FMT_X8R8G8B8;
    pp.windowed = true;
    pp.enableAutoDepthStencil = true;
    pp.autoDepthStencilFormat = os::d3d9::FMT_D24S8;
    return pp;
}
