/*
 * Fills GameModel holders: the model file is read from the pack, its folder becomes a name id, and
 * an instance is created if the renderer has a device. That id ties the parts together, since the
 * instance asks for textures through loadTexture, which turns the id back into the folder to
 * search. Copying shares the loaded data and makes only a new instance.
 */
#include "game/GameModel.h"

#include <string>

#include "base/DData.h"
#include "base/DPath.h"
#include "base/LMessage.h"
#include "base/lfm.h"
#include "game/AppMain.h"
#include "game/MatchMessages.h"
#include "game/SeGroupNames.h"
#include "graphics3d/L3DEffectManager.h"
#include "graphics3d/L3DInstance.h"
#include "graphics3d/L3DObjectData.h"
#include "graphics3d/L3DRenderer.h"
#include "graphics3d/L3DTexture.h"
#include "os/text/cp932.h"
#include "platform/brkFile.h"
#include "platform/brkLog.h"
#include "platform/brkString.h"

namespace tz {

std::string packName(const char16_t* path) {
    std::string s = os::utf16ToCp932(path ? path : u"");
    if (s.size() > 128) s.resize(128);
    return s;
}

namespace {

// The instances' texture loader: the model's folder comes from the instance's name id.
noxl::rcptr<L3DTexture>& loadTexture(noxl::rcptr<L3DTexture>& out, L3DObjectInstance* owner, const char* name,
                                     int flag) {
    // Cleared first, so a missing owner or renderer leaves null and not whatever texture the
    // caller held before.
    out = nullptr;
    if (owner && owner->renderer)
        out = gameModelTexture(*owner->renderer, appPack(), owner->desc.nnid, name, static_cast<uint32_t>(flag));
    return out;
}

} // namespace

void GameModel::release() {
    // The arrow call reaches the instance object itself, the dot call then drops the holder's
    // reference, so the two cannot change places.
    if (instance) instance->Release();
    instance.Release();
    data.Release();
    nnid = nullptr;
    newFolder = false;
}

void Dy3dObject::load(const char16_t* path, GameModel& holder, L3DRenderer& renderer, int pack,
                      const char16_t* seGroups) {
    char16_t file[BRENK_PATH_SHORT] = {};
    brkPathJoin(nullptr, file, path, u"dgo");
    if (brkFileExists(file) != BRENK_OK) brkLogf(BRENK_LOG_ERR, msg::kModelMissing, "Dy3dObject::load", file);

    // The existence check used the UTF-16 path; the pack registry and the renderer's names take
    // this CP932 form.
    const std::string name = packName(file);
    noxl::DData stream;
    lfmOpenPackData(pack, stream, name.c_str());
    holder.data = noxl::rcptr<L3DObjectData>::Make();
    holder.data->Load(stream);
    stream.Close();

    char folder[noxl::kPathBufferSize], base[noxl::kPathBufferSize], ext[noxl::kPathBufferSize];
    noxl::DPathSplit(name.c_str(), folder, base, ext);
    // The folder is the key, so models side by side in one folder share an id. Only the first of
    // them finds no id, registers the folder and loads its effects; a second one gets the existing
    // id and skips both.
    holder.nnid = renderer.names._FindNnid(folder);
    holder.newFolder = holder.nnid == nullptr;
    if (holder.newFolder) {
        holder.nnid = renderer.names.AddNnid(folder);
        // The folder's effects are there before its first instance, so that instance's
        // effect events find them.
        if (renderer.effectManager) {
            char effects[noxl::kPathBufferSize];
            noxl::DPathMake(folder, effects, "effdata", nullptr);
            renderer.effectManager->LoadData(holder.nnid, pack, effects);
        }
    }
    // A holder may be loaded again; its old instance still belongs to the data replaced above.
    if (holder.instance) holder.instance->Release();
    holder.instance.Release();
    // Without a device the holder keeps its data and name id but no instance, and the sound-effect
    // groups are not loaded either.
    if (!renderer.device) return;
    L3D_OBJINST_DESC desc;
    // The loader and the id go in before the creation, because together they are how the instance
    // finds its textures.
    desc.textureLoader = loadTexture;
    desc.nnid = holder.nnid;
    holder.instance = renderer.CreateObjectInstance(holder.data, desc);
    if (!seGroups) return;
    LSeManager::_GROUPLIST groups;
    loadSeGroups(&renderer, seGroups, groups);
    // The instance keeps references of its own.
    holder.instance->SetSeGroups(groups);
    if (renderer.seManager) renderer.seManager->UnloadGroups(groups);
}

void Dy3dObject::copy(const GameModel& source, GameModel& target) {
    // Copying onto itself would release the very instance that is read further down.
    if (&source == &target) return;
    if (target.instance) target.instance->Release();
    target.instance.Release();
    target.data = source.data;
    target.nnid = source.nnid;
    // Stays false even if the source registered the folder, since this copy registered nothing and
    // loaded no effects.
    target.newFolder = false;
    L3DObjectInstance* from = source.instance.get();
    // Data and name id are already shared at this point, so a source without an instance still
    // leaves a usable model without one.
    if (!from || !from->renderer || !target.data) return;
    // The source's description brings the texture loader and name id along, so the copy finds the
    // same textures.
    target.instance = from->renderer->CreateObjectInstance(target.data, from->desc);
    target.instance->SetSeGroups(from->seGroups);
}

bool gameModelFindTexture(L3DRenderer& renderer, int pack, NNID nnid, const char* name, char* found) {
    // A part without a texture name is normal and gives no log line, unlike a name that is not
    // found.
    if (!name || !name[0]) return false;
    const char* folder = renderer.names.GetNnidName(nnid);
    char path[noxl::kPathBufferSize];
    noxl::DPathMake(folder, path, name, nullptr);
    if (lfmFindPackData(found, pack, path, kTextureExtensions)) return true;
    lLog(0, msg::TextureMissing(), path);
    return false;
}

noxl::rcptr<L3DTexture> gameModelTexture(L3DRenderer& renderer, int pack, NNID nnid, const char* name,
                                         uint32_t flags) {
    char found[noxl::kPathBufferSize];
    if (!gameModelFindTexture(renderer, pack, nnid, name, found)) return nullptr;
    return renderer.LoadTexture(found, static_cast<uint32_t>(pack), flags);
}

} // namespace tz
