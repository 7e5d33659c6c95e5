// What vertex and index buffers share: filling, the rebuild after a reset and creation. Each
// record type supplies MakeBuffer (its device call) and its list on the device.
#pragma once
#include <cstring>

#include "base/LMessage.h"
#include "graphics3d/L3DDevice.h"
#include "graphics3d/L3DIBuffer.h"
#include "graphics3d/L3DResourceList.h"

namespace l3d {

inline os::d3d9::HResult MakeBuffer(os::d3d9::Device* d, uint32_t length, uint32_t usage, os::d3d9::Pool pool,
                                    L3DVBuffer& r) {
    return d->createVertexBuffer(length, usage, r.fvf, pool, &r.buffer);
}
inline os::d3d9::HResult MakeBuffer(os::d3d9::Device* d, uint32_t length, uint32_t usage, os::d3d9::Pool pool,
                                    L3DIBuffer& r) {
    return d->createIndexBuffer(length, usage, os::d3d9::FMT_INDEX16, pool, &r.buffer);
}

// False when nothing could be copied (no buffer, or the lock failed).
template <class R>
bool FillBuffer(R& r, const void* data, uint32_t n) {
    void* p = nullptr;
    if (!r.buffer) return false;
    const uint32_t flags = r.kind == kL3DBufferDynamic ? os::d3d9::LOCK_DISCARD : 0;
    if (os::d3d9::failed(r.buffer->lock(0, 0, &p, flags)) || !p) return false;
    std::memcpy(p, data, n < r.length ? n : r.length);
    r.buffer->unlock();
    return true;
}

template <class R>
void ReleaseBuffer(R& r) {
    if (r.buffer) r.buffer->release();
    r.buffer = nullptr;
}

// A dynamic buffer comes back empty in the default pool; a managed one survived the reset.
template <class R>
void ResetBuffer(R& r, const char* failMessage) {
    if (r.kind != kL3DBufferDynamic) return;
    ReleaseBuffer(r);
    const uint32_t usage = os::d3d9::USAGE_DYNAMIC | r.owner->_BufferUsage();
    if (os::d3d9::failed(MakeBuffer(r.owner->device, r.length, usage, os::d3d9::POOL_DEFAULT, r)) || !r.buffer) {
        r.buffer = nullptr;
        lFatalError("%s", failMessage);
    }
    r.contentsLost = true;
}

// An empty managed buffer of length bytes, listed on the device.
template <class R>
noxl::rcptr<R>& CreateBuffer(L3DDevice& device, noxl::rcptr<R>& out, uint32_t length, noxl::DList<R>& list,
                             const char* failMessage) {
    out = nullptr;
    R* r = out.Create();
    if constexpr (requires { r->fvf; }) r->fvf = os::d3d9::FVF_ENGINE_VERTEX;
    r->kind = kL3DBufferManaged;
    r->length = length;
    if (!device.device ||
        os::d3d9::failed(MakeBuffer(device.device, length, device._BufferUsage(), os::d3d9::POOL_MANAGED, *r)) ||
        !r->buffer) {
        r->buffer = nullptr;
        out = nullptr;
        lFatalError("%s", failMessage);
    }
    r->owner = &device;
    ListRecord(list, r);
    return out;
}

// The same, filled from data; a buffer whose first contents cannot be written is a failed
// creation, not an empty buffer.
template <class R>
noxl::rcptr<R>& CreateFilledBuffer(L3DDevice& device, noxl::rcptr<R>& out, const void* data, uint32_t length,
                                   noxl::DList<R>& list, const char* failMessage) {
    CreateBuffer(device, out, length, list, failMessage);
    out->buffer->setPriority(0);
    if (!FillBuffer(*out, data, length)) {
        out = nullptr;
        lFatalError("%s", failMessage);
    }
    return out;
}

} // namespace l3d
