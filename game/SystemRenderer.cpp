/*
 * Swaps in a new renderer: the old handle is released first, the archive stays open only while
 * Create reads it, and the sound-effect manager, if there is one, is then given the same pack
 * number.
 */
#include "game/SystemRenderer.h"

#include "audio/DsndManager.h"
#include "audio/LSeManager.h"
#include "base/DData.h"
#include "base/lfm.h"
#include "graphics3d/L3DDevice.h"
#include "graphics3d/L3DRenderer.h"

namespace tz {

void systemCreateRenderer(noxl::rcptr<L3DRenderer>& renderer, L3DDevice& device, noxl::DsndManager* sound, int pack) {
    renderer.Release();
    renderer = noxl::rcptr<L3DRenderer>::Make();
    noxl::DData archive;
    lfmOpenPackData(pack, archive, kRendererArchive);
    renderer->Create(noxl::rcptr<L3DDevice>::View(&device), noxl::rcptr<noxl::DsndManager>::View(sound), archive);
    archive.Close();
    if (renderer->seManager) renderer->seManager->SetPack(pack);
}

} // namespace tz
