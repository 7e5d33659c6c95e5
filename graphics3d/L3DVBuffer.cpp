/*
 * Connects vertex buffers to the buffer helpers of the l3d namespace, passing them the device's
 * vertexBuffers list and the messages for vertex buffers. Creation takes that list, and the
 * record's destructor leaves it again through _UnregistVBuffer.
 */
#include "graphics3d/L3DVBuffer.h"

#include "graphics3d/L3DBufferOps.h"
#include "graphics3d/L3DIBuffer.h"
#include "graphics3d/L3DMessages.h"

using noxl::rcptr;

L3DVBuffer::~L3DVBuffer() {
    _Release();
    // A record with no owner has no list to leave, so only its buffer is released.
    if (owner) owner->_UnregistVBuffer(this);
    owner = nullptr;
}

void L3DVBuffer::Fill(const void* data, uint32_t n) { l3d::FillBuffer(*this, data, n); }
void L3DVBuffer::_Reset() { l3d::ResetBuffer(*this, l3d::msg::VBufferResetNoMemory()); }
void L3DVBuffer::_Release() { l3d::ReleaseBuffer(*this); }

uint32_t L3DDevice::_BufferUsage() const {
    using namespace os::d3d9;
    // Software processing is added when the device lacks the vertex-shader capability.
    uint32_t usage = USAGE_WRITEONLY;
    if (!(capabilities & kL3DCapVertexShader)) usage |= USAGE_SOFTWAREPROCESSING;
    return usage;
}

rcptr<L3DVBuffer>& L3DDevice::_CreateVBuffer(rcptr<L3DVBuffer>& out, uint32_t length) {
    return l3d::CreateBuffer(*this, out, length, vertexBuffers, l3d::msg::VBufferNoMemory());
}

rcptr<L3DVBuffer>& L3DDevice::CreateVBuffer(rcptr<L3DVBuffer>& out, const void* data, uint32_t length) {
    return l3d::CreateFilledBuffer(*this, out, data, length, vertexBuffers, l3d::msg::VBufferNoMemory());
}

void L3DDevice::_UnregistVBuffer(L3DVBuffer* buffer) { l3d::UnlistRecord(vertexBuffers, buffer); }
void L3DDevice::_DestroyVBuffers() { l3d::DetachAll(vertexBuffers); }
