// A drawn effect element: the renderer's registration request with its own vertex store,
// reused for every root (the registration copies the geometry).
#pragma once
#include <vector>

#include "graphics3d/L3DRenderer.h"

struct _L3D_EFFECT_ZSDPART {
    L3D_RENDERER_ZSDREGIST_ELEMENT request;
    std::vector<L3D_RENDERER_VERTEX> vertices;
};
