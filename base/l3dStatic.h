// Static objects the base library keeps for the 3D engine: the two index buffers of the
// renderer's radix depth sort (emptied by lTermMessage, destroyed at exit), and the release
// of the engine's adapter table, which runs at exit through a hook the engine installs.
#pragma once
#include "base/DBuffer.h"

namespace noxl {
// The sort's two index buffers; empty until the sort grows them (GrowDiscard).
DBuffer<unsigned int, 256>& l3dSortBuffer(int which);
} // namespace noxl

using L3DReleaseAdapterListHook = void (*)();
// Installs the engine's release of its adapter table (null: nothing to release); returns the
// previous hook.
L3DReleaseAdapterListHook l3dSetReleaseAdapterListHook(L3DReleaseAdapterListHook hook);
// Releases the adapter table through the installed hook; does nothing without one. Called at
// process exit and by the engine before it builds the table again.
void _l3dReleaseAdapterList();
