// Loading the game's models: a "dgo" file through the pack registry, its folder registered
// as a name of the renderer, and the texture search beside the model.
#pragma once
#include <cstdint>
#include <string>

#include "base/rcptr.h"
#include "graphics3d/LResManager.h"

class L3DRenderer;
class L3DObjectData;
class L3DObjectInstance;
struct L3DTexture;

namespace tz {

// A path as the pack registry takes it: Shift-JIS, at most 128 bytes.
std::string packName(const char16_t* path);

// A model of the match (the stage, each geometry of a player).
struct GameModel {
    noxl::rcptr<L3DObjectData> data;
    noxl::rcptr<L3DObjectInstance> instance;  // none while the renderer has no device
    NNID nnid = nullptr;  // the model's folder in the renderer's name registry
    // True when this load registered the folder: the folder's own effect data belongs to it
    // and is loaded before the folder's first instance.
    bool newFolder = false;

    void release();
};

class Dy3dObject {
public:
    // path: without extension ("tz/stage/clock/main"). A missing file is fatal. The instance
    // finds its textures beside the model, in the registered pack. seGroups: the names of the
    // instance's sound-effect groups (see seGroupNames), or null for none.
    static void load(const char16_t* path, GameModel& holder, L3DRenderer& renderer, int pack,
                     const char16_t* seGroups = nullptr);
    // A further instance of source's model in target: the same data, name id, texture loader
    // and sound-effect groups. Without a source instance target gets the data only.
    static void copy(const GameModel& source, GameModel& target);
};

// Extensions tried after the name itself, in this order.
inline constexpr char kTextureExtensions[] = "dgt:dgi:png:jpg:jpeg:bmp";

// The texture `name` beside the model of nnid (pack file, then each extension). Null for an
// empty name; null with a log line when nothing is found, so the part draws untextured.
noxl::rcptr<L3DTexture> gameModelTexture(L3DRenderer& renderer, int pack, NNID nnid, const char* name,
                                         uint32_t flags);
// The path gameModelTexture loads (264 bytes out); false when nothing is found.
bool gameModelFindTexture(L3DRenderer& renderer, int pack, NNID nnid, const char* name, char* found);

} // namespace tz
