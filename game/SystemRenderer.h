// The renderer of a run: made afresh from the built shader archive at start-up and before
// each match, over the System's device and sound manager (neither owned by it).
#pragma once
#include "base/rcptr.h"

class L3DDevice;
class L3DRenderer;
namespace noxl {
class DsndManager;
}

namespace tz {

inline constexpr char kRendererArchive[] = "sys/renderer.csa";

// Releases the old renderer, then creates the new one. Every failure is fatal.
void systemCreateRenderer(noxl::rcptr<L3DRenderer>& renderer, L3DDevice& device, noxl::DsndManager* sound, int pack);

} // namespace tz
