#include "base/l3dStatic.h"

#include <atomic>

namespace noxl {

namespace {
DBuffer<unsigned int, 256> g_sortBuffers[2];
std::atomic<L3DReleaseAdapterListHook> g_releaseHook{nullptr};

// At exit the adapter table goes before the count-record pool would matter: the pool is
// never destroyed, so this may run in any order among the static destructors.
struct AdapterListTeardown {
    ~AdapterListTeardown() { _l3dReleaseAdapterList(); }
} g_adapterTeardown;
} // namespace

DBuffer<unsigned int, 256>& l3dSortBuffer(int which) { return g_sortBuffers[which ? 1 : 0]; }

} // namespace noxl

L3DReleaseAdapterListHook l3dSetReleaseAdapterListHook(L3DReleaseAdapterListHook hook) {
    return noxl::g_releaseHook.exchange(hook);
}

void _l3dReleaseAdapterList() {
    if (L3DReleaseAdapterListHook hook = noxl::g_releaseHook.load()) hook();
}
