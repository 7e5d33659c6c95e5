// The model loader's view of a "dgo" file: the bytes from the load position to the end of the
// stream, read front to back through the bounds-checked cursor with the position key (each
// byte XORed with the low 8 bits of its offset in the file). Any read that does not fit, any
// count or length the rest of the file cannot hold, and any value that would make a later
// step index outside its data ends the load with the read-failure message (or DExceptFile
// when the stream throws).
#pragma once
#include <cstddef>
#include <cstdint>

#include "os/bytes/byte_cursor.h"
#include "base/DList.h"
#include "base/rcptr.h"
#include "base/DString.h"
#include "graphics3d/L3DNameRef.h"
#include "os/d3dx/d3dx.h"

class L3DModelReader {
public:
    // Fixed names land in fields of this size (terminator included).
    static constexpr size_t kFixedNameSize = 264;
    // How deep a stored tree (bones, the legacy trees) may nest: a chain of this many bones.
    static constexpr int kMaxDepth = 256;

    L3DModelReader(const void* data, size_t size, uint64_t keyBase, const char* streamName, bool throws);

    int32_t version = 0;

    int32_t Int();
    uint32_t UInt() { return static_cast<uint32_t>(Int()); }
    float Float();
    uint8_t Byte();
    D3DXVECTOR3 Vec3();
    D3DXQUATERNION Quat();
    void Bytes(void* out, size_t n);
    void Skip(size_t n);
    // A stored string; returns its byte count (the text may hold zero bytes).
    size_t String(noxl::DString& out);
    void FixedName(char (&field)[kFixedNameSize]);
    // A count of records each at least minBytes long in the file: a negative count, or more
    // records than the rest of the file can hold, is a read failure.
    int32_t Count(size_t minBytes);
    // A list count where 0 or less means an empty list (shader options and events).
    int32_t ListCount(size_t minBytes);
    // A name reference relocated into the owner's pool of poolSize bytes; it must lie inside.
    L3D_NAMEREF NameRef(const char* pool, size_t poolSize);
    // A depth guard for the tree readers.
    void Enter(int depth) {
        if (depth > kMaxDepth) Fail();
    }

    size_t Position() const { return cursor_.position(); }
    const char* StreamName() const { return name_; }

    [[noreturn]] void Fail() const;

private:
    void check() const {
        if (!cursor_.ok()) Fail();
    }
    os::ByteCursor cursor_;
    char name_[264];
    bool throws_;
};

// Reads n records of a block into one array shared by the list: each record is appended,
// then read.
template <class T, class Fn>
void l3dReadBlock(noxl::DList<T>& list, int32_t n, Fn readOne) {
    list.Clear();
    noxl::rcptr<T> block;
    block.Create(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        noxl::rcptr<T> entry;
        entry.Offset(block, i);
        list.AddTail(entry);
        readOne(*entry);
    }
}

// A new record of a kind-tagged family, reached through its base.
template <class T, class Base>
noxl::rcptr<Base> l3dMakeOfKind(int32_t kind) {
    noxl::rcptr<Base> r = noxl::rcptr<T>::Make();
    r->kind = kind;
    return r;
}
