// The engine's Direct3D object, its table of usable adapters, and the table of Direct3D
// formats with the checks built on it (display format for a depth and size, window
// rendering, depth-buffer format, texture compression, printable names).
#pragma once
#include <cstdint>

#include "base/rcptr.h"
#include "os/d3d9/d3d9.h"

// One accepted adapter: its hardware device caps and its identifier.
struct L3D_ADAPTERINFO {
    os::d3d9::Caps caps;
    os::d3d9::AdapterIdentifier identifier;
};

struct L3D_ADAPTERLIST {
    int count = 0;
    noxl::rcptr<L3D_ADAPTERINFO> entries; // room for every adapter reported; the first count valid
};

struct L3D_FORMATINFO {
    os::d3d9::Format format;
    uint32_t colorBits;
    uint32_t depthBits;
    uint32_t stencilBits;
    bool display; // may be a display mode and back buffer
    char name[11];
};

// The format table; the last row has an empty name.
extern const L3D_FORMATINFO g_l3dFormatTable[];

// Takes the given object (the engine then shares it with its owner) or creates its own, and
// builds the adapter table. Failures are fatal.
void l3dInit(os::d3d9::Direct3D9* direct3D);
// Shutdown: releases the adapter table, then the engine's Direct3D object.
void l3dTerm();

// The engine's Direct3D object (null before l3dInit and after l3dTerm).
os::d3d9::Direct3D9* l3dGetDirect3D();
// The adapter table (null before l3dInit).
const noxl::rcptr<L3D_ADAPTERLIST>& l3dGetAdapterList();
// Entry of an adapter number, or null when the number is not in the table.
const L3D_ADAPTERINFO* l3dGetAdapter(uint32_t adapter);

bool _l3dIsFormatBits(uint32_t bits, os::d3d9::Format format);
bool _l3dCanRenderWindowed(const L3D_ADAPTERINFO& entry);
// bits 0: the desktop format for window mode (width and height unused).
bool _l3dFindDisplayFormat(uint32_t adapter, os::d3d9::Format* out, uint32_t bits, uint32_t width, uint32_t height);
bool _l3dCheckTextureCompression(uint32_t adapter, uint32_t bits, uint32_t width, uint32_t height);
bool _l3dFindDepthFormat(uint32_t adapter, os::d3d9::Format* out, uint32_t bits, uint32_t width, uint32_t height);
const char* _l3dGetFormatName(os::d3d9::Format format);
