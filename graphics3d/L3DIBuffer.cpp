/*
 * Index-buffer side of the buffer code shared with other kinds: filling, reset, release and
 * creation go to l3d helpers, which get the device's indexBuffers list or the index-buffer message
 * texts. A buffer points back to its device and leaves that list when destroyed.
 */
#include "graphics3d/L3DIBuffer.h"

#include "graphics3d/L3DBufferOps.h"
#include "graphics3d/L3DMessages.h"

using noxl::rcptr;

L3DIBuffer::~L3DIBuffer() {
    _Release();
    // A buffer with no owner has no list to leave.
    if (owner) owner->_UnregistIBuffer(this);
    owner = nullptr;
}

void L3DIBuffer::Fill(const void* data, uint32_t n) { l3d::FillBuffer(*this, data, n); }
void L3DIBuffer::_Reset() { l3d::ResetBuffer(*this, l3d::msg::IBufferResetNoMemory()); }
void L3DIBuffer::_Release() { l3d::ReleaseBuffer(*this); }

rcptr<L3DIBuffer>& L3DDevice::_CreateIBuffer(rcptr<L3DIBuffer>& out, uint32_t length) {
    return l3d::CreateBuffer(*this, out, length, indexBuffers, l3d::msg::IBufferNoMemory());
}

rcptr<L3DIBuffer>& L3DDevice::CreateIBuffer(rcptr<L3DIBuffer>& out, const void* data, uint32_t length) {
    return l3d::CreateFilledBuffer(*this, out, data, length, indexBuffers, l3d::msg::IBufferNoMemory());
}

void L3DDevice::_UnregistIBuffer(L3DIBuffer* buffer) { l3d::UnlistRecord(indexBuffers, buffer); }
void L3DDevice::_DestroyIBuffers() { l3d::DetachAll(indexBuffers); }
