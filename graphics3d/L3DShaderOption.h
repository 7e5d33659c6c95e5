// The per-material shading options of a model as stored: six kinds, each its own record
// type, all reached through the base class and freed through its virtual destructor.
#pragma once
#include <cstdint>

#include "base/DObject.h"
#include "base/rcptr.h"
#include "graphics3d/L3DNameRef.h"
#include "os/d3dx/d3dx.h"

enum : int32_t {
    L3D_SHADEROPT_NORMAL = 0,
    L3D_SHADEROPT_HIGHLIGHT = 1,
    L3D_SHADEROPT_FURLIGHT = 2,
    L3D_SHADEROPT_TEXLIGHT = 3,
    L3D_SHADEROPT_TEXHIGHLIGHT = 4,
    L3D_SHADEROPT_TEXFURLIGHT = 5,
};

struct L3D_RENDERER_SHADEROPT : noxl::DObject {
    L3D_NAMEREF partFilter;     // empty: any part
    L3D_NAMEREF materialFilter; // empty: any material
    int32_t kind = 0;
    int32_t blend = 0;
    float edgeWidth = 0;
    float edgeColor[4] = {0, 0, 0, 0};

    // A new record of the kind with empty references; null for a kind outside 0 to 5.
    static noxl::rcptr<L3D_RENDERER_SHADEROPT> _Create(int32_t kind);
};

struct L3D_RENDERER_SHADEROPT_NORMAL : L3D_RENDERER_SHADEROPT {
    float colorA[4] = {0, 0, 0, 0};
    float colorB[4] = {0, 0, 0, 0};
};

struct L3D_RENDERER_SHADEROPT_HIGHLIGHT : L3D_RENDERER_SHADEROPT_NORMAL {
    L3D_NAMEREF texture;
    float highlight = 0;
};

struct L3D_RENDERER_SHADEROPT_FURLIGHT : L3D_RENDERER_SHADEROPT_HIGHLIGHT {
    D3DXVECTOR3 direction = {0, 0, 0};
};

struct L3D_RENDERER_SHADEROPT_TEXLIGHT : L3D_RENDERER_SHADEROPT {
    L3D_NAMEREF texture1;
    float value1 = 0;
};

struct L3D_RENDERER_SHADEROPT_TEXHIGHLIGHT : L3D_RENDERER_SHADEROPT_TEXLIGHT {
    L3D_NAMEREF texture2;
    float value2 = 0;
};

struct L3D_RENDERER_SHADEROPT_TEXFURLIGHT : L3D_RENDERER_SHADEROPT_TEXHIGHLIGHT {
    D3DXVECTOR3 direction = {0, 0, 0};
};
