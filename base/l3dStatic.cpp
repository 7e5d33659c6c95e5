#include "base/l3dStatic.h"

#include <atomic>
#include <cstdlib>

namespace noxl {

namespace {
DBuffer<unsigned int, 256> g_sortBuffers[2];
std::atomic<L3DReleaseAdapterListHook> g_releaseHook{nullptr};
std::atomic<bool> g_exitRegistered{false};

void releaseAtExit() { _l3dReleaseAdapterList(); }
} // namespace

DBuffer<unsigned int, 256>& l3dSortBuffer(int which) { return g_sortBuffers[which ? 1 : 0]; }

} // namespace noxl

L3DReleaseAdapterListHook l3dSetReleaseAdapterListHook(L3DReleaseAdapterListHook hook) {
    // The exit handler is registered when the engine first installs its hook, that is after
    // the engine's own static objects exist, so it runs before any of them is destroyed.
    if (hook && !noxl::g_exitRegistered.exchange(true)) std::atexit(&noxl::releaseAtExit);
    return noxl::g_releaseHook.exchange(hook);
}

void _l3dReleaseAdapterList() {
    if (L3DReleaseAdapterListHook hook = noxl::g_releaseHook.load()) hook();
}
