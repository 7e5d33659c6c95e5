// The renderer's effect manager, as far as the renderer drives it: made and initialised by
// L3DRenderer::Create, asked to free every live effect root when a run starts, released with
// the renderer. Effect data, playback and drawing join it later; until then it holds no roots.
#pragma once
#include <cstdint>

#include "base/rcptr.h"

class L3DRenderer;

class L3DEffectManager {
public:
    L3DEffectManager() = default;
    ~L3DEffectManager() { Release(); }
    L3DEffectManager(const L3DEffectManager&) = delete;
    L3DEffectManager& operator=(const L3DEffectManager&) = delete;

    // The renderer is held by a non-owning handle: it owns this manager.
    void Init(const noxl::rcptr<L3DRenderer>& renderer) { renderer_ = renderer; }
    // Frees every live effect root.
    void FreeAllRoots() { liveRoots_ = 0; }
    void Release() {
        FreeAllRoots();
        renderer_.Release();
    }

    L3DRenderer* GetRenderer() const { return renderer_.get(); }
    uint32_t GetLiveRootCount() const { return liveRoots_; }

private:
    noxl::rcptr<L3DRenderer> renderer_;
    uint32_t liveRoots_ = 0;
};
