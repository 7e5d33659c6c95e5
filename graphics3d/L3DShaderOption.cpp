/*
 * Turns a stored kind number into a new option record of the matching derived type, handed out
 * through a base-class handle.
 */
#include "graphics3d/L3DShaderOption.h"

#include "graphics3d/L3DModelReader.h"

noxl::rcptr<L3D_RENDERER_SHADEROPT> L3D_RENDERER_SHADEROPT::_Create(int32_t kind) {
    using B = L3D_RENDERER_SHADEROPT;
    switch (kind) {
    case L3D_SHADEROPT_NORMAL: return l3dMakeOfKind<L3D_RENDERER_SHADEROPT_NORMAL, B>(kind);
    case L3D_SHADEROPT_HIGHLIGHT: return l3dMakeOfKind<L3D_RENDERER_SHADEROPT_HIGHLIGHT, B>(kind);
    case L3D_SHADEROPT_FURLIGHT: return l3dMakeOfKind<L3D_RENDERER_SHADEROPT_FURLIGHT, B>(kind);
    case L3D_SHADEROPT_TEXLIGHT: return l3dMakeOfKind<L3D_RENDERER_SHADEROPT_TEXLIGHT, B>(kind);
    case L3D_SHADEROPT_TEXHIGHLIGHT: return l3dMakeOfKind<L3D_RENDERER_SHADEROPT_TEXHIGHLIGHT, B>(kind);
    case L3D_SHADEROPT_TEXFURLIGHT: return l3dMakeOfKind<L3D_RENDERER_SHADEROPT_TEXFURLIGHT, B>(kind);
    // A number without a case, such as 6 or -1, gives a null handle, so callers have to test the
    // result.
    default: return noxl::rcptr<B>();
    }
}
