/*
 * Makes a blank event record of the class that matches a stored kind and tags it with that kind;
 * both effect kinds share one class, and an unknown kind gives a null handle, which the event
 * loader treats as fatal.
 */
#include "graphics3d/L3DObjectEvent.h"

#include "graphics3d/L3DModelReader.h"

noxl::rcptr<L3D_OBJDATA_EVENT> L3D_OBJDATA_EVENT::_Create(int32_t kind) {
    using B = L3D_OBJDATA_EVENT;
    switch (kind) {
    case L3D_EVENT_TEXSET: return l3dMakeOfKind<L3D_OBJDATA_EVENT_TEXSET, B>(kind);
    case L3D_EVENT_SE: return l3dMakeOfKind<L3D_OBJDATA_EVENT_SE, B>(kind);
    case L3D_EVENT_EFFECT:
    case L3D_EVENT_EFFECT2: return l3dMakeOfKind<L3D_OBJDATA_EVENT_EFFECT, B>(kind);
    case L3D_EVENT_SETCOLL: return l3dMakeOfKind<L3D_OBJDATA_EVENT_SETCOLL, B>(kind);
    case L3D_EVENT_GOFRAME: return l3dMakeOfKind<L3D_OBJDATA_EVENT_GOFRAME, B>(kind);
    case L3D_EVENT_TEXANIM: return l3dMakeOfKind<L3D_OBJDATA_EVENT_TEXANIM, B>(kind);
    default: return noxl::rcptr<B>();
    }
}
