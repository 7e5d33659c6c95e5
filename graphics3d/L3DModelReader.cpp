/*
 * Reads model data in sequence through one cursor, so callers must ask for fields in their stored
 * order. Single values are read first and checked after, while lengths and counts are tested
 * against the bytes left before they are used. Failures found here go through Fail.
 */
#include "graphics3d/L3DModelReader.h"

#include <cstring>

#include "base/BaseMessages.h"
#include "base/DExcept.h"
#include "base/LMessage.h"

L3DModelReader::L3DModelReader(const void* data, size_t size, uint64_t keyBase, const char* streamName, bool throws)
    : cursor_(data, size), throws_(throws) {
    cursor_.SetPositionKey(keyBase);
    noxl::DStrCopyN(name_, streamName ? streamName : "", sizeof(name_));
}

// The constructor's throws flag picks between an exception the caller can catch and a fatal error
// naming the stream.
void L3DModelReader::Fail() const {
    if (throws_) throw noxl::DExceptFile();
    lFatalError(noxl::msg::CannotRead(), name_);
}

int32_t L3DModelReader::Int() {
    const int32_t v = cursor_.I32();
    check();
    return v;
}

float L3DModelReader::Float() {
    const float v = cursor_.F32();
    check();
    return v;
}

uint8_t L3DModelReader::Byte() {
    const uint8_t v = cursor_.U8();
    check();
    return v;
}

D3DXVECTOR3 L3DModelReader::Vec3() {
    D3DXVECTOR3 v;
    // Separate statements fix the read order as x, y, z.
    v.x = Float();
    v.y = Float();
    v.z = Float();
    return v;
}

D3DXQUATERNION L3DModelReader::Quat() {
    D3DXQUATERNION q;
    q.x = Float();
    q.y = Float();
    q.z = Float();
    q.w = Float();
    return q;
}

void L3DModelReader::Bytes(void* out, size_t n) {
    cursor_.Read(out, n);
    check();
}

void L3DModelReader::Skip(size_t n) {
    cursor_.Skip(n);
    check();
}

size_t L3DModelReader::String(noxl::DString& out) {
    const int32_t n = Int();
    // Tested before Reserve, so a corrupt length can't cause a huge allocation.
    if (n < 0 || static_cast<size_t>(n) > cursor_.remaining()) Fail();
    out = "";
    if (n == 0) return 0;
    out.Reserve(n + 1);
    Bytes(out.GetBuffer(), static_cast<size_t>(n));
    out.GetBuffer()[n] = 0;
    // The bytes went straight into the buffer, so the string's length is refreshed once the
    // terminator is in place.
    out._UpdateLength();
    return static_cast<size_t>(n);
}

void L3DModelReader::FixedName(char (&field)[kFixedNameSize]) {
    const int32_t n = Int();
    // The longest accepted name is kFixedNameSize - 2 bytes, which keeps the terminator inside the
    // field.
    if (n < 0 || static_cast<size_t>(n) + 1 >= kFixedNameSize) Fail();
    Bytes(field, static_cast<size_t>(n));
    field[n] = 0;
}

int32_t L3DModelReader::Count(size_t minBytes) {
    const int32_t n = Int();
    size_t bytes;
    // Ten records of at least 12 bytes need 120 bytes left; a product that overflows fails too.
    if (n < 0 || !os::checkedMul(static_cast<size_t>(n), minBytes, bytes) || bytes > cursor_.remaining()) Fail();
    return n;
}

int32_t L3DModelReader::ListCount(size_t minBytes) {
    const int32_t n = Int();
    // Unlike Count, a negative number means an empty list here.
    if (n <= 0) return 0;
    size_t bytes;
    if (!os::checkedMul(static_cast<size_t>(n), minBytes, bytes) || bytes > cursor_.remaining()) Fail();
    return n;
}

L3D_NAMEREF L3DModelReader::NameRef(const char* pool, size_t poolSize) {
    const int32_t address = Int();
    const int32_t base = Int();
    const int32_t length = Int();
    if (address == 0) return L3D_NAMEREF{};
    // The stored values are 32-bit addresses: their difference wraps as theirs did.
    const uint64_t offset = static_cast<uint32_t>(address) - static_cast<uint32_t>(base);
    // Address 0x1010 with base 0x1000 gives offset 16, so length 5 needs a pool of at least 21
    // bytes. The 64-bit sum can't wrap.
    if (length < 0 || offset + static_cast<uint64_t>(length) > poolSize) Fail();
    return L3D_NAMEREF{pool + offset, length};
}
