/*
 * Routes the making and freeing of count records through one shared allocator, so each record goes
 * back where it came from.
 */
#include "base/rcptr.h"

#include "base/DBlockPool.h"

namespace noxl {

namespace {
DAllocator<DRefCount, 4096>& refCountAllocator() { return DAllocator<DRefCount, 4096>::Instance(); }
} // namespace

DRefCount* _AllocRefCount() { return refCountAllocator().Alloc(); }
void _FreeRefCount(DRefCount* rc) noexcept { refCountAllocator().Free(rc); }
DBlockPool* DRefCountPool() { return refCountAllocator().GetPool(); }

} // namespace noxl
