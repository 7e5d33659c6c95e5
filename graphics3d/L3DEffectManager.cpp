/*
 * Plays effects as timelines: Play turns a root definition into a live root, Task steps the live
 * roots, and Draw reads the draw lists, matrices and colours that the last step left. In a step a
 * part first runs the events due at its frame, which set values or start modes, then applies its
 * modes, its transform and its trail. Live roots point into the loaded data, so that data must
 * outlive them. The calls go in order: Init, then _LoadProp, which discards everything loaded
 * before, then LoadData, which checks against the definition's counts, then Play. Roots that
 * borrow an owner's pointers are found again through keys_, so StopKey must run before that
 * owner's memory goes.
 */
#include "graphics3d/L3DEffectManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/BaseMessages.h"
#include "base/DExcept.h"
#include "base/LMessage.h"
#include "graphics3d/L3DEffectMessages.h"
#include "base/lfm.h"
#include "graphics3d/L3DEffectDraw.h"

namespace {

constexpr uint32_t kLogWarning = 2;
constexpr uint32_t kLogInfo = 3;
// How deep children spawned by children step at once; deeper ones wait for the next pass, so
// a part that spawns its own kind at its first frame cannot recurse without end.
constexpr int32_t kMaxSpawnDepth = 32;
// Jumps taken at once within one step of a part; one taken again ends the step's events.
constexpr int kMaxImmediateJumps = 32;

// Direct3D quaternions store x, y, z, w, so the 1 goes last.
D3DXQUATERNION identityQuat() { return {0, 0, 0, 1}; }

// A NaN fails both tests and comes back as it is.
float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// A draw-order key adds the stored offset to the spawner's key as 32-bit registers do: any
// offset the data holds sorts somewhere, never undefined.
int32_t wrappingAdd(int32_t a, int32_t b) {
    // Unsigned addition wraps by definition, where signed overflow is undefined: 2147483647 + 1
    // gives -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Reads a whole pack entry, true when it exists.
bool readPackEntry(int pack, const char* name, std::vector<uint8_t>& bytes) {
    // False means just that the entry is missing, which callers accept. An entry that exists but
    // cannot be read is fatal below.
    if (!lfmIsPackDataExist(pack, name)) return false;
    noxl::DData stream;
    lfmOpenPackData(pack, stream, name);
    // Both start at -1 so that the swallowed exception still shows: if GetSize throws, size stays
    // -1; if Read throws, got stays -1 and differs from size.
    int64_t size = -1, got = -1;
    try {
        size = stream.GetSize();
        if (size >= 0) {
            bytes.resize(static_cast<size_t>(size));
            got = size == 0 ? 0 : stream.Read(size, bytes.data());
        }
    } catch (const noxl::DExceptFile&) {
    }
    if (size < 0) lFatalErrorPack(name, noxl::msg::CannotTell(), pack);
    if (got != size) lFatalErrorPack(name, noxl::msg::CannotRead(), pack);
    return true;
}

} // namespace

L3DEffectManager::L3DEffectManager() = default;

L3DEffectManager::~L3DEffectManager() { Release(); }

// Until this has run there is no sound manager and loadTextures loads no textures. The clock as
// seed makes random effects differ between runs.
void L3DEffectManager::Init(const noxl::rcptr<L3DRenderer>& renderer) {
    renderer_ = renderer;
    random_.Seed(static_cast<uint32_t>(std::time(nullptr)));
}

// The renderer goes last, because discardAll reaches the sound manager through it to stop sounds
// and unload groups.
void L3DEffectManager::Release() {
    discardAll();
    renderer_.Release();
}

// _FreeRoot unlinks the head from live_, which is what moves this loop on to the next root.
void L3DEffectManager::FreeAllRoots() {
    while (live_) _FreeRoot(live_);
}

// Roots go first: they point into data_, and freeing their parts stops sounds. cappedRoots_ holds
// addresses of definitions, so it must go with them, or a later definition at the same address
// would count as already reported.
void L3DEffectManager::discardAll() {
    FreeAllRoots();
    LSeManager* se = seManager();
    for (auto& data : data_)
        if (se) se->UnloadGroups(data->seGroups);
    data_.clear();
    cappedRoots_.clear();
    textures_.clear();
    images_.clear();
    models_.clear();
}

// Both ends can be drawn and may come in either order. The 32-bit random number is scaled to the
// span by a multiply and shift: for 3 and 5 the span is 3, and a draw of 0x80000000 gives 3 + 1 =
// 4. 64-bit arithmetic is needed because the span can reach 2 to the power 32.
int32_t L3DEffectManager::randomInt(int32_t a, int32_t b) {
    const int64_t low = std::min(a, b);
    const int64_t span = static_cast<int64_t>(std::max(a, b)) - low + 1;
    return static_cast<int32_t>(low + static_cast<int64_t>((static_cast<uint64_t>(span) * random_.Next()) >> 32));
}

// ---- Loading ----

void L3DEffectManager::_LoadProp(int pack, const char* name) {
    // Runs before the entry is looked for, so a missing definition leaves the manager empty, not
    // with the old one. Effect data goes too, since its image and model numbers were checked
    // against the old definition.
    discardAll();
    pack_ = pack;
    // Kept because loadTextures builds the texture names from it and takes the pack from pack_.
    std::snprintf(name_, sizeof(name_), "%s", name);
    char file[264];
    lfmGetPackFileName(pack, file, name);
    lLog(kLogInfo, "[L3DEffectManager::_LoadProp] load define prop \"%s\"", file);
    char entry[300];
    std::snprintf(entry, sizeof(entry), "%s.dat", name);
    std::vector<uint8_t> bytes;
    if (!readPackEntry(pack, entry, bytes)) {
        lLog(kLogInfo, "[L3DEffectManager::_LoadProp] \"%s\" isn't exist.", file);
        return;
    }
    // The log lines above use the bare name; the parser's messages name the stored entry with its
    // suffix.
    lfmGetPackFileName(pack, file, entry);
    SetProp(bytes.data(), bytes.size(), file);
}

// Installs a definition already in memory. It parses into a local first, then hands over the
// textures and moves the rest in; texture names and pack are those of the last _LoadProp.
void L3DEffectManager::SetProp(const uint8_t* bytes, size_t size, const char* file) {
    L3D_EFFECT_DEFINITION definition;
    l3dEffectParseDefinition(bytes, size, file, definition);
    loadTextures(definition.textureFlags);
    images_ = std::move(definition.images);
    models_ = std::move(definition.models);
}

// Data is registered under nnid, which must be non-null and not yet loaded. A missing entry is not
// an error: the result then has no roots, and Play refuses any root index for it.
L3D_EFFECT_DATA* L3DEffectManager::LoadData(NNID nnid, int pack, const char* name) {
    if (!nnid)
        lFatalError(l3d::emsg::BadNnid(),
                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(nnid)));
    if (GetData(nnid)) lFatalError(l3d::emsg::DataLoaded(), name);
    // Held by pointer so that the address handed out and stored in live roots survives the growth
    // of data_.
    data_.push_back(std::make_unique<L3D_EFFECT_DATA>());
    L3D_EFFECT_DATA* data = data_.back().get();
    data->nnid = nnid;
    data->pack = pack;
    std::snprintf(data->name, sizeof(data->name), "%s", name);
    char file[264];
    lfmGetPackFileName(pack, file, name);
    lLog(kLogInfo, "[L3DEffectManager::_LoadData] load data prop \"%s\"", file);
    char entry[300];
    std::snprintf(entry, sizeof(entry), "%s.dat", data->name);
    std::vector<uint8_t> bytes;
    if (!readPackEntry(pack, entry, bytes)) {
        lLog(kLogInfo, "[L3DEffectManager::_LoadData] \"%s\" isn't exist", file);
        return data;
    }
    lfmGetPackFileName(pack, file, entry);
    std::vector<L3D_EFFECT_ROOT> roots; // kept only when the whole file reads
    // Image and model numbers are checked once here against the current definition, so that
    // definition must already be loaded.
    l3dEffectParseData(bytes.data(), bytes.size(), file, GetImageCount(), GetModelCount(), roots);
    data->roots = std::move(roots);
    return data;
}

L3D_EFFECT_DATA* L3DEffectManager::GetData(NNID nnid) {
    for (auto& data : data_)
        if (data->nnid == nnid) return data.get();
    return nullptr;
}

L3D_EFFECT_DATA* L3DEffectManager::GetFirstData() { return data_.empty() ? nullptr : data_.front().get(); }

// Replaces the data's sound groups and takes one reference on each non-null group, the counterpart
// of the UnloadGroups calls here and in discardAll. Null entries keep their place, because sound
// events address groups by index.
void L3DEffectManager::SetSeGroups(L3D_EFFECT_DATA* data, const LSeManager::_GROUPLIST& groups) {
    LSeManager* se = seManager();
    if (se) se->UnloadGroups(data->seGroups);
    data->seGroups.count = groups.count;
    data->seGroups.groups = noxl::rcptr<LSeManager::_GROUPINFO*>();
    if (groups.count) {
        data->seGroups.groups.Create(groups.count);
        for (uint32_t i = 0; i < groups.count; ++i) {
            data->seGroups.groups[i] = groups.groups[i];
            if (groups.groups[i]) groups.groups[i]->references += 1;
        }
    }
}

// ---- Playback ----

L3D_EFFECT_WORKROOT* L3DEffectManager::Play(L3D_EFFECT_DATA* data, int32_t rootIndex, int32_t delay, int32_t life,
                                            const float* position, const float* rotation, const float* scale,
                                            const uint32_t* tag, const void* ownerKey, const float* follow,
                                            const float* trailA, const float* trailB) {
    if (!data) lFatalError("%s", l3d::emsg::NoData());
    const int32_t count = static_cast<int32_t>(data->roots.size());
    if (rootIndex < 0 || rootIndex >= count)
        lFatalError(l3d::emsg::BadRootIndex(), rootIndex, count);
    L3D_EFFECT_WORKROOT* root = roots_.Take();
    const L3D_EFFECT_ROOT& definition = data->roots[static_cast<size_t>(rootIndex)];
    root->data = data;
    // The pose is copied even when the root does not follow, because updateTransform places the
    // root by it at frame 0. Position starts at float 0 and the rotation quaternion at float 9, so
    // the array needs at least 13 floats.
    if (follow) {
        std::memcpy(root->followPosition, follow, sizeof(root->followPosition));
        std::memcpy(root->followRotation, follow + 9, sizeof(root->followRotation));
    }
    root->follow = (definition.flags & kL3DEffectRootFollow) ? follow : nullptr;
    root->trailA = trailA;
    root->trailB = trailB;
    D3DXMATRIX s, r, t;
    const D3DXQUATERNION q = rotation ? D3DXQUATERNION{rotation[0], rotation[1], rotation[2], rotation[3]}
                                      : identityQuat();
    D3DXMatrixScaling(&s, scale ? scale[0] : 1.0f, scale ? scale[1] : 1.0f, scale ? scale[2] : 1.0f);
    D3DXMatrixRotationQuaternion(&r, &q);
    D3DXMatrixTranslation(&t, position ? position[0] : 0.0f, position ? position[1] : 0.0f,
                          position ? position[2] : 0.0f);
    // With row vectors this scales first, then rotates, then moves.
    D3DXMatrixMultiply(&root->playMatrix, &s, &r);
    D3DXMatrixMultiply(&root->playMatrix, &root->playMatrix, &t);
    // Kept apart from playMatrix for the camera-facing model, which needs the scaling without the
    // rotation.
    root->playScaling = s;
    root->playRotation = q;
    if (tag) {
        root->tag[0] = tag[0];
        root->tag[1] = tag[1];
    }
    root->delay = delay;
    root->life = life;
    // Must be set before _NewPart, which recognises the root's own part by comparing with this
    // definition's self.
    root->definition = &definition;
    _NewPart(root, &definition.self, 0);
    root->next = live_;
    if (live_) live_->prev = root;
    live_ = root;
    ++liveRootCount_;

    // A root that borrows owner pointers is registered whatever its flags, so that StopKey can
    // clear them. Without an owner key no root is registered.
    if (ownerKey && ((definition.flags & kL3DEffectRootKeyed) || root->follow || trailA || trailB)) {
        uint32_t k = 0;
        while (k < keys_.size() && keys_[k].owner != ownerKey) ++k;
        if (k == keys_.size()) {
            if (keys_.size() >= 0xFFFFFFFEu) lFatalError("%s", l3d::emsg::KeysFull());
            keys_.push_back({ownerKey, nullptr});
        }
        // The root stores its slot number, not an address, since keys_ can grow. _FreeRoot
        // rewrites it when a slot moves.
        root->key = static_cast<int32_t>(k);
        root->keyNext = keys_[k].first;
        if (keys_[k].first) keys_[k].first->keyPrev = root;
        keys_[k].first = root;
    }
    return root;
}

// Makes the part for one definition. The root's own part lives inside the root and counts towards
// no limit; the others come from the pool and join the root's children. base is the spawner's draw
// key, to which the part's own draw offsets are added.
L3D_EFFECT_WORKPART* L3DEffectManager::_NewPart(L3D_EFFECT_WORKROOT* root, const L3D_EFFECT_PARTREF* definition,
                                                int32_t base) {
    L3D_EFFECT_WORKPART* part;
    if (definition == &root->definition->self) {
        part = &root->part;
        *part = L3D_EFFECT_WORKPART();
    } else {
        part = parts_.Take();
        // Joining at the head matters to Task: a part spawned while Task walks the children lies
        // behind the walk and is not met again in that pass.
        part->next = root->children;
        if (root->children) root->children->prev = part;
        root->children = part;
        ++root->childCount;
        ++livePartCount_;
    }
    part->root = root;
    part->definition = definition;
    part->drawBase = base;
    D3DXMatrixIdentity(&part->localMatrix);
    part->parentMatrix = part->worldMatrix = part->translationMatrix = part->scaleMatrix = part->rotationMatrix =
        part->localMatrix;
    part->localQuat = part->parentQuat = part->worldQuat = part->currentQuat = part->previousQuat =
        part->rotationQuat = identityQuat();
    return part;
}

void L3DEffectManager::Task() {
    for (L3D_EFFECT_WORKROOT* root = live_; root;) {
        // Saved first, since the root may be freed and its links cleared below.
        L3D_EFFECT_WORKROOT* next = root->next;
        if ((root->definition->flags & kL3DEffectRootFollow) && root->follow) {
            // Refreshed each Task while the owner is there. Once StopKey has nulled the pointer,
            // the last copied pose stays in use.
            std::memcpy(root->followPosition, root->follow, sizeof(root->followPosition));
            std::memcpy(root->followRotation, root->follow + 9, sizeof(root->followRotation));
        }
        // A negative life sets no limit. A positive one also runs down during the delay: with
        // delay 2 and life 3, two Tasks wait, the third plays the only step and the fourth frees
        // the root.
        if (root->life == 0) {
            _FreeRoot(root);
        } else {
            if (root->life > 0) --root->life;
            if (root->delay > 0) {
                // The root's own part is stepped before its children, so that children which
                // follow it use this frame's matrix. When it ends, the whole root goes, children
                // included.
                --root->delay;
            } else if (_TaskPart(&root->part)) {
                _FreeRoot(root);
            } else {
                for (L3D_EFFECT_WORKPART* part = root->children; part;) {
                    // A step can free the part itself but not another part already in the list, so
                    // the saved successor stays valid.
                    L3D_EFFECT_WORKPART* after = part->next;
                    _TaskPart(part);
                    part = after;
                }
            }
        }
        root = next;
    }
}

int32_t L3DEffectManager::partCount(const L3D_EFFECT_WORKPART* part) const {
    return static_cast<int32_t>(part->root->definition->parts.size());
}

// Checks the limit over all roots first, then the one for this root. A refused spawn is simply
// dropped. The first is logged once, the second once for each root definition, so a busy effect
// does not flood the log.
bool L3DEffectManager::spawnAllowed(L3D_EFFECT_WORKROOT* root) {
    if (livePartCount_ >= static_cast<uint32_t>(kMaxParts)) {
        if (!totalCapLogged_)
            lLog(kLogWarning, "[L3DEffectManager::_NewPart] %d live parts in all: no more are spawned", kMaxParts);
        totalCapLogged_ = true;
        return false;
    }
    if (root->childCount < kMaxPartsPerRoot) return true;
    const L3D_EFFECT_ROOT* definition = root->definition;
    if (std::find(cappedRoots_.begin(), cappedRoots_.end(), definition) == cappedRoots_.end()) {
        cappedRoots_.push_back(definition);
        lLog(kLogWarning, "[L3DEffectManager::_NewPart] \"%s\" root%d: %d live parts: no more are spawned",
             root->data->name, static_cast<int>(definition - root->data->roots.data()), kMaxPartsPerRoot);
    }
    return false;
}

// Advances a part by one frame. True means the part has been freed, and the caller must not touch
// it again.
bool L3DEffectManager::_TaskPart(L3D_EFFECT_WORKPART* part) {
    const std::vector<L3D_EFFECT_EVENT>& events = part->definition->events;
    const int32_t eventCount = static_cast<int32_t>(events.size());
    // Relies on events being sorted by frame: it stops at the first one at or after the target, so
    // events on the target frame itself run in this step.
    auto seek = [&](int32_t frame) {
        part->frame = frame;
        part->eventIndex = 0;
        while (part->eventIndex < eventCount && events[part->eventIndex].frame < frame) ++part->eventIndex;
    };
    // A jump asked for by another event replaces this step's advance, with -1 as none. It is
    // cleared before the events run, so a jump set during this step is kept for the next one.
    if (part->jump != -1) {
        const int32_t target = part->jump;
        part->jump = -1;
        seek(target);
    } else {
        ++part->frame;
    }

    bool imageChanged = false;
    int32_t taken[kMaxImmediateJumps];
    int takenCount = 0;
    // Events sharing a frame run in stored order, all in the same step.
    while (part->eventIndex < eventCount && events[part->eventIndex].frame <= part->frame) {
        const int32_t index = part->eventIndex;
        const L3D_EFFECT_EVENT& e = events[index];
        // Target -1 is the part itself. A jump at frame 10 back to 3 makes this step frame 3, so
        // the loop shows frames 3 to 9, seven steps a round. Leaving by the break keeps eventIndex
        // on the jump, so it is tried again in the next step.
        if (e.kind == 1 && e.I(1) == -1) {
            // A jump taken at once: the same jump twice in one step would never end.
            if (std::find(taken, taken + takenCount, index) != taken + takenCount || takenCount == kMaxImmediateJumps)
                break;
            taken[takenCount++] = index;
            seek(e.I(0));
            continue;
        }
        // Moved on before the event runs, so it is not run twice.
        ++part->eventIndex;
        bool ended = false;
        executeEvent(part, e, ended, imageChanged);
        if (ended) return true;
    }
    // A part lives until its last event has run: with the last at frame 30 it is freed in the step
    // of frame 30, before that step is shown. An empty event list ends the part in its first step.
    if (part->eventIndex >= eventCount) {
        _FreePart(part);
        return true;
    }

    // Modes come before the transform because they rebuild the matrices it combines.
    updateModes(part, imageChanged);
    updateTransform(part);
    // Despite its name the flag is also set by colour changes, since the drawn colour is the
    // image's colour times the part's. The image number is checked here because events and modes
    // may have worked it out.
    if (imageChanged) {
        const int32_t count = static_cast<int32_t>(images_.size());
        if (part->image < 0 || part->image >= count)
            lFatalError(l3d::emsg::BadImage(), part->image, count);
        const L3D_EFFECT_IMAGE& image = images_[static_cast<size_t>(part->image)];
        for (int c = 0; c < 4; ++c) part->drawColour[c] = image.colour[c] * part->colour[c];
    }
    updateTrail(part);
    return false;
}

// Applies one event to the part. Kinds that set a value also stop the running mode of that value,
// for otherwise the next step would overwrite it. Kinds that start a mode store its parameters and
// let updateModes act on them later in the same step.
void L3DEffectManager::executeEvent(L3D_EFFECT_WORKPART* part, const L3D_EFFECT_EVENT& e, bool& ended,
                                    bool& imageChanged) {
    // Slots from base hold the start values and slots from range the spread, with a separate
    // random draw for each component.
    auto ranged = [&](float* out, int n, int base, int range) {
        for (int i = 0; i < n; ++i) out[i] = e.F(base + i) + randomFloat() * e.F(range + i);
    };
    auto copy = [&](float* out, int n, int first) {
        for (int i = 0; i < n; ++i) out[i] = e.F(first + i);
    };
    auto partIndex = [&](int32_t n) {
        const int32_t count = partCount(part);
        if (n < 0 || n >= count) lFatalError(l3d::emsg::BadPartNumber(), n, count);
        return n;
    };
    L3D_EFFECT_WORKROOT* root = part->root;
    switch (e.kind) {
    case 0:
        _FreePart(part);
        ended = true;
        return;
    case 1: {
        // -2 is the root's own part, and a part number reaches each live child of that definition,
        // this one included if it matches. The jump waits for the target's next step; -1 does not
        // get here because _TaskPart takes it itself.
        const int32_t who = e.I(1);
        if (who == -2) {
            root->part.jump = e.I(0);
        } else {
            const L3D_EFFECT_PARTREF* target = &root->definition->parts[static_cast<size_t>(partIndex(who))];
            for (L3D_EFFECT_WORKPART* child = root->children; child; child = child->next)
                if (child->definition == target) child->jump = e.I(0);
        }
        return;
    }
    case 2: {
        const L3D_EFFECT_PARTREF* definition = &root->definition->parts[static_cast<size_t>(partIndex(e.I(0)))];
        if (!spawnAllowed(root)) return;
        L3D_EFFECT_WORKPART* child = _NewPart(root, definition, part->drawKey);
        // Children of the root's part are stepped by Task's walk, which starts after that part is
        // done. A child spawned during the walk would miss this pass, so it is stepped here.
        if (part != &root->part && spawnDepth_ < kMaxSpawnDepth) {
            ++spawnDepth_;
            _TaskPart(child);
            --spawnDepth_;
        }
        return;
    }
    case 3:
        part->image = e.I(0);
        part->model = e.I(1);
        part->drawMode = 1;
        insertDrawOrder(part, wrappingAdd(part->drawBase, e.I(2)));
        imageChanged = true;
        return;
    case 4:
    case 5:
        part->firstImage = e.I(0);
        part->lastImage = e.I(1);
        part->framesPerImage = e.I(2);
        part->model = e.I(3);
        // A countdown of 0 makes the mode act in this very step; the other interval modes rely on
        // the same.
        part->imageCountdown = 0;
        insertDrawOrder(part, wrappingAdd(part->drawBase, e.I(4)));
        if (e.kind == 4) {
            // One below the first image, because updateModes adds 1 before showing. With images 10
            // to 12 and 3 frames each, it starts at 9, shows 10 at once, 11 three steps later and
            // then 12.
            part->image = e.I(0) - 1;
            part->drawMode = 2;
        } else {
            part->drawMode = 3;
        }
        return;
    case 6:
        part->image = randomInt(e.I(0), e.I(1));
        part->model = e.I(2);
        part->drawMode = 1;
        insertDrawOrder(part, wrappingAdd(part->drawBase, e.I(3)));
        imageChanged = true;
        return;
    case 7:
        // Freezes a running or random image where it is; a part that draws nothing stays that way.
        if (part->drawMode != 0) part->drawMode = 1;
        return;
    case 8: copy(part->colour, 4, 0); part->colourMode = 0; imageChanged = true; return;
    case 9: copy(part->colourParams, 4, 0); part->colourMode = 1; return;
    case 10:
        copy(part->colourParams, 8, 0);
        part->colourInterval = e.I(8);
        part->colourCountdown = 0;
        part->colourMode = 2;
        return;
    case 11: ranged(part->colour, 4, 0, 4); part->colourMode = 0; imageChanged = true; return;
    case 12: part->colourMode = 0; return;
    // The position, scale and rotation kinds that set a value leave by break to reach the matrix
    // rebuild at the end; those that start or stop a mode return.
    case 13: copy(part->translation, 3, 0); part->positionMode = 0; break;
    case 14: copy(part->positionParams, 3, 0); part->positionMode = 1; return;
    case 15:
        copy(part->positionParams, 6, 0);
        part->positionInterval = e.I(6);
        part->positionCountdown = 0;
        part->positionMode = 2;
        return;
    case 16: ranged(part->translation, 3, 0, 3); part->positionMode = 0; break;
    case 17: part->positionMode = 0; return;
    case 18: copy(part->scale, 3, 0); part->scaleMode = 0; break;
    case 19: copy(part->scaleParams, 3, 0); part->scaleMode = 1; return;
    case 20:
        copy(part->scaleParams, 6, 0);
        part->scaleInterval = e.I(6);
        part->scaleCountdown = 0;
        part->scaleMode = 2;
        return;
    case 21: ranged(part->scale, 3, 0, 3); part->scaleMode = 0; break;
    case 22: part->scaleMode = 0; return;
    case 23:
        copy(part->axis, 3, 0);
        part->angle = e.F(3);
        part->rotationMode = 0;
        break;
    case 24: copy(part->rotationParams, 4, 0); part->rotationMode = 1; return;
    case 25:
        copy(part->rotationParams, 8, 0);
        part->rotationInterval = e.I(8);
        part->rotationCountdown = 0;
        part->rotationMode = 2;
        return;
    case 26:
        ranged(part->axis, 3, 0, 3);
        part->angle = e.F(6) + randomFloat() * e.F(7);
        part->rotationMode = 0;
        break;
    case 27: part->rotationMode = 0; return;
    case 28: {
        LSeManager* se = seManager();
        if (!se) return;
        const L3D_EFFECT_DATA* data = root->data;
        const int32_t group = e.I(0);
        // A group number outside the data's list is passed on as null. The part serves as the
        // sound's key, by which _FreePart stops it.
        LSeManager::_GROUPINFO* g = group >= 0 && static_cast<uint32_t>(group) < data->seGroups.count
                                        ? data->seGroups.groups[static_cast<size_t>(group)]
                                        : nullptr;
        se->Play(g, part->position, e.I(1), part);
        return;
    }
    case 29: {
        float v[4];
        ranged(v, 4, 0, 4);
        std::copy(v, v + 4, part->colourParams);
        part->colourMode = 1;
        return;
    }
    case 30: ranged(part->positionParams, 3, 0, 3); part->positionMode = 1; return;
    case 31: ranged(part->scaleParams, 3, 0, 3); part->scaleMode = 1; return;
    case 32:
        // Axis starts are in slots 0 to 2, their spreads in 3 to 5, and the angle's pair in 6 and
        // 7. The rates are drawn once and then added unchanged each step.
        ranged(part->rotationParams, 3, 0, 3);
        part->rotationParams[3] = e.F(6) + randomFloat() * e.F(7);
        part->rotationMode = 1;
        return;
    case 33:
        copy(part->scaleParams, 4, 0);
        part->scaleInterval = e.I(4);
        part->scaleCountdown = 0;
        part->scaleMode = 3;
        return;
    case 34:
    case 35: {
        float* out = e.kind == 34 ? part->scale : part->scaleParams;
        // x and y share one draw, so the part keeps its proportions in that plane: a start of 2
        // and spread of 1 with a draw of 0.5 make both 2.5.
        out[0] = out[1] = e.F(0) + randomFloat() * e.F(2);
        out[2] = e.F(1) + randomFloat() * e.F(3);
        part->scaleMode = e.kind == 34 ? 0 : 1;
        if (e.kind == 34) break;
        return;
    }
    case 36:
        copy(part->scaleParams, 2, 0);
        part->scaleInterval = e.I(2);
        part->scaleCountdown = 0;
        part->scaleMode = 4;
        return;
    case 37:
    case 38: {
        float* out = e.kind == 37 ? part->scale : part->scaleParams;
        out[0] = out[1] = out[2] = e.F(0) + randomFloat() * e.F(1);
        part->scaleMode = e.kind == 37 ? 0 : 1;
        if (e.kind == 37) break;
        return;
    }
    case 39: {
        // A second event of this kind reuses the tracker and starts the trail afresh, since count
        // goes back to 0.
        if (!part->tracker) part->tracker = trackers_.Take();
        L3D_EFFECT_TRACKER& t = *part->tracker;
        // Low enough for updateTrail to take a sample in this same step.
        t.countdown = 1;
        t.sampleLife = e.I(0);
        // A life of 0 would divide by zero; with 0 as the inverse, each sample maps to uA.
        t.inverseLife = e.I(0) ? 1.0f / static_cast<float>(e.I(0)) : 0.0f;
        t.interval = e.I(1);
        t.count = 0;
        return;
    }
    default: lFatalError(l3d::emsg::BadEvent(), e.kind);
    }
    // Kinds that set a translation, scale or rotation value directly end here.
    D3DXMatrixTranslation(&part->translationMatrix, part->translation[0], part->translation[1], part->translation[2]);
    D3DXMatrixScaling(&part->scaleMatrix, part->scale[0], part->scale[1], part->scale[2]);
    const D3DXVECTOR3 axis{part->axis[0], part->axis[1], part->axis[2]};
    // The quaternion is kept beside the matrix because updateTransform also chains orientations as
    // quaternions.
    D3DXQuaternionRotationAxis(&part->rotationQuat, &axis, part->angle);
    D3DXMatrixRotationQuaternion(&part->rotationMatrix, &part->rotationQuat);
}

// Advances whichever modes are running and rebuilds the matrices of the values that changed. It
// runs after the events, so a mode acts in the step that starts it.
void L3DEffectManager::updateModes(L3D_EFFECT_WORKPART* part, bool& imageChanged) {
    // An interval mode draws when its countdown runs out, and at once when it starts. The
    // countdown takes the stored interval as it is (any integer), so it is only stepped down
    // while above 1: an interval of 1 or less draws every frame.
    auto due = [](int32_t& countdown, int32_t interval) {
        // An interval of 3 started with a countdown of 0 acts on steps 1, 4 and 7.
        if (countdown > 1) {
            --countdown;
            return false;
        }
        countdown = interval;
        return true;
    };
    if (part->drawMode == 2 && due(part->imageCountdown, part->framesPerImage)) {
        ++part->image;
        // Testing with >= also ends a run whose last image is not above its first, after showing
        // one image.
        if (part->image >= part->lastImage) part->drawMode = 1;
        imageChanged = true;
    } else if (part->drawMode == 3 && due(part->imageCountdown, part->framesPerImage)) {
        part->image = randomInt(part->firstImage, part->lastImage);
        imageChanged = true;
    }

    if (part->colourMode == 1) {
        // Adding a rate is clamped so that a long fade rests at 0 or 1 and can turn back at once.
        // Values set directly or drawn at intervals are not clamped here.
        for (int c = 0; c < 4; ++c) part->colour[c] = clamp01(part->colour[c] + part->colourParams[c]);
        imageChanged = true;
    } else if (part->colourMode == 2 && due(part->colourCountdown, part->colourInterval)) {
        for (int c = 0; c < 4; ++c) part->colour[c] = part->colourParams[c] + randomFloat() * part->colourParams[4 + c];
        imageChanged = true;
    }

    bool moved = false, scaled = false, turned = false;
    if (part->positionMode == 1) {
        for (int i = 0; i < 3; ++i) part->translation[i] += part->positionParams[i];
        moved = true;
    } else if (part->positionMode == 2 && due(part->positionCountdown, part->positionInterval)) {
        for (int i = 0; i < 3; ++i)
            part->translation[i] = part->positionParams[i] + randomFloat() * part->positionParams[3 + i];
        moved = true;
    }

    float* s = part->scale;
    const float* sp = part->scaleParams;
    switch (part->scaleMode) {
    case 1:
        for (int i = 0; i < 3; ++i) s[i] += sp[i];
        scaled = true;
        break;
    case 2:
        if (!due(part->scaleCountdown, part->scaleInterval)) break;
        // Mode 2 draws each axis separately, mode 3 draws x and y together and z apart, and mode 4
        // uses one draw for all three.
        for (int i = 0; i < 3; ++i) s[i] = sp[i] + randomFloat() * sp[3 + i];
        scaled = true;
        break;
    case 3:
        if (!due(part->scaleCountdown, part->scaleInterval)) break;
        s[0] = s[1] = sp[0] + randomFloat() * sp[2];
        s[2] = sp[1] + randomFloat() * sp[3];
        scaled = true;
        break;
    case 4:
        if (!due(part->scaleCountdown, part->scaleInterval)) break;
        s[0] = s[1] = s[2] = sp[0] + randomFloat() * sp[1];
        scaled = true;
        break;
    default: break;
    }

    const float* rp = part->rotationParams;
    if (part->rotationMode == 1) {
        // The rates turn the axis as well as the angle; axis rates of 0 give a steady spin about a
        // fixed axis.
        for (int i = 0; i < 3; ++i) part->axis[i] += rp[i];
        part->angle += rp[3];
        turned = true;
    } else if (part->rotationMode == 2 && due(part->rotationCountdown, part->rotationInterval)) {
        for (int i = 0; i < 3; ++i) part->axis[i] = rp[i] + randomFloat() * rp[3 + i];
        part->angle = rp[6] + randomFloat() * rp[7];
        turned = true;
    }

    if (moved)
        D3DXMatrixTranslation(&part->translationMatrix, part->translation[0], part->translation[1],
                              part->translation[2]);
    if (scaled) D3DXMatrixScaling(&part->scaleMatrix, s[0], s[1], s[2]);
    if (turned) {
        const D3DXVECTOR3 axis{part->axis[0], part->axis[1], part->axis[2]};
        D3DXQuaternionRotationAxis(&part->rotationQuat, &axis, part->angle);
        D3DXMatrixRotationQuaternion(&part->rotationMatrix, &part->rotationQuat);
    }
}

// Combines the part's own matrices with those of its parent, then records how far it moved since
// the last step. Matrices and quaternions are chained in the same order, so both describe the same
// orientation.
void L3DEffectManager::updateTransform(L3D_EFFECT_WORKPART* part) {
    L3D_EFFECT_WORKROOT* root = part->root;
    D3DXMatrixMultiply(&part->localMatrix, &part->scaleMatrix, &part->rotationMatrix);
    D3DXMatrixMultiply(&part->localMatrix, &part->localMatrix, &part->translationMatrix);
    part->localQuat = part->rotationQuat;
    // Also true after a jump back to frame 0, which therefore places the part anew.
    const bool first = part->frame == 0;
    if (part == &root->part) {
        // A root that does not follow takes the owner's pose at frame 0 and keeps it.
        if (first || (root->definition->flags & kL3DEffectRootFollow)) {
            const D3DXQUATERNION follow{root->followRotation[0], root->followRotation[1], root->followRotation[2],
                                        root->followRotation[3]};
            D3DXMATRIX r, t;
            D3DXMatrixRotationQuaternion(&r, &follow);
            D3DXMatrixTranslation(&t, root->followPosition[0], root->followPosition[1], root->followPosition[2]);
            // The play placement is relative to the followed pose: it is applied first, then
            // turned and moved with the owner.
            D3DXMatrixMultiply(&part->parentMatrix, &root->playMatrix, &r);
            D3DXMatrixMultiply(&part->parentMatrix, &part->parentMatrix, &t);
            D3DXQuaternionMultiply(&part->parentQuat, &root->playRotation, &follow);
        }
    } else if (part->definition->flags & kL3DEffectPartFollow) {
        // A following child takes the root part's world matrix each step, its animation included.
        part->parentMatrix = root->part.worldMatrix;
        part->parentQuat = root->part.worldQuat;
    } else if (first) {
        // Other children take the root's placement once, at their first frame, without the root
        // part's own movement.
        part->parentMatrix = root->part.parentMatrix;
        part->parentQuat = root->part.parentQuat;
    }
    D3DXMatrixMultiply(&part->worldMatrix, &part->localMatrix, &part->parentMatrix);
    D3DXQuaternionMultiply(&part->worldQuat, &part->localQuat, &part->parentQuat);

    // The fourth row is the translation, which is where the part's origin lands in the world.
    const float now[3] = {part->worldMatrix._41, part->worldMatrix._42, part->worldMatrix._43};
    if (first) {
        for (int i = 0; i < 3; ++i) {
            // With no earlier step to compare with, both positions are the same, so the first
            // change is zero and not a leap from a stale position.
            part->position[i] = part->previousPosition[i] = now[i];
            part->change[i] = 0.0f;
        }
        part->previousQuat = part->currentQuat = part->worldQuat;
    } else {
        for (int i = 0; i < 3; ++i) {
            part->previousPosition[i] = part->position[i];
            part->position[i] = now[i];
            part->change[i] = now[i] - part->previousPosition[i];
        }
        part->previousQuat = part->currentQuat;
        part->currentQuat = part->worldQuat;
    }
}

void L3DEffectManager::updateTrail(L3D_EFFECT_WORKPART* part) {
    L3D_EFFECT_TRACKER* t = part->tracker;
    if (!t) return;
    // Samples are dropped while the part is hidden or shows another model, so the trail does not
    // stretch across the gap when it returns.
    if (part->drawMode == 0 || part->model != -5) {
        t->count = 0;
        return;
    }
    const L3D_EFFECT_WORKROOT* root = part->root;
    // As the modes' countdowns: stepped only while above 1, whatever interval was stored.
    const bool due = t->countdown <= 1;
    if (!due) --t->countdown;
    // An empty trail does not wait for its interval, so it begins as soon as both ends exist.
    if (due || t->count == 0) {
        t->countdown = t->interval;
        if (root->trailA && root->trailB) {
            // Samples are stored oldest first. A full store gives up its oldest to make room for
            // the new one.
            if (t->count == L3D_EFFECT_TRACKER::kSamples) {
                std::memmove(t->samples, t->samples + 1, sizeof(t->samples[0]) * (t->count - 1));
                --t->count;
            }
            L3D_EFFECT_TRACKER::Sample& s = t->samples[t->count++];
            s.life = t->sampleLife;
            std::memcpy(s.a, root->trailA, sizeof(s.a));
            std::memcpy(s.b, root->trailB, sizeof(s.b));
        }
    }
    // The newest sample keeps its full life until another follows it. With a life of 2 and an
    // interval of 1, a sample goes 2, 1, 0 and is removed at -1.
    for (int32_t i = 0; i + 1 < t->count; ++i) --t->samples[i].life;
    // Removing one a step is enough, since samples are taken at least a step apart and so run out
    // one after another.
    if (t->count > 0 && t->samples[0].life < 0) {
        std::memmove(t->samples, t->samples + 1, sizeof(t->samples[0]) * (t->count - 1));
        --t->count;
    }
}

// Keeps the root's draw list in rising key order by walking from its head.
void L3DEffectManager::insertDrawOrder(L3D_EFFECT_WORKPART* part, int32_t key) {
    // Asking again for the same key keeps the part's place among parts with equal keys.
    if (part->drawListed && part->drawKey == key) return;
    unlinkDrawOrder(part);
    part->drawKey = key;
    L3D_EFFECT_WORKROOT* root = part->root;
    L3D_EFFECT_WORKPART* before = root->drawList;
    L3D_EFFECT_WORKPART* after = nullptr;
    // Stops at the first equal key, so a newly placed part comes before parts that already have
    // that key.
    while (before && before->drawKey < key) {
        after = before;
        before = before->drawNext;
    }
    part->drawPrev = after;
    part->drawNext = before;
    if (after)
        after->drawNext = part;
    else
        root->drawList = part;
    if (before) before->drawPrev = part;
    part->drawListed = true;
}

// Does nothing for a part that is not listed, so insertDrawOrder and _FreePart can call it without
// checking.
void L3DEffectManager::unlinkDrawOrder(L3D_EFFECT_WORKPART* part) {
    if (!part->drawListed) return;
    if (part->drawPrev)
        part->drawPrev->drawNext = part->drawNext;
    else
        part->root->drawList = part->drawNext;
    if (part->drawNext) part->drawNext->drawPrev = part->drawPrev;
    part->drawPrev = part->drawNext = nullptr;
    part->drawListed = false;
}

// Cuts a departing owner loose. Its roots forget the borrowed pointers; those flagged to stop are
// freed, and the rest play on from the last pose with their stop-flagged parts removed. An unknown
// key changes nothing.
void L3DEffectManager::StopKey(const void* ownerKey) {
    uint32_t k = 0;
    while (k < keys_.size() && keys_[k].owner != ownerKey) ++k;
    if (k == keys_.size()) return;
    // Freeing the chain's last root moves another key into slot k: walk by root, not by slot.
    for (L3D_EFFECT_WORKROOT* root = keys_[k].first; root;) {
        L3D_EFFECT_WORKROOT* next = root->keyNext;
        root->follow = nullptr;
        root->trailA = root->trailB = nullptr;
        if (root->definition->flags & kL3DEffectRootStop) {
            _FreeRoot(root);
        } else {
            for (L3D_EFFECT_WORKPART* part = root->children; part;) {
                L3D_EFFECT_WORKPART* after = part->next;
                if (part->definition->flags & kL3DEffectPartStop) _FreePart(part);
                part = after;
            }
        }
        root = next;
    }
}

// Takes the root out of its key chain and the live list, frees its parts and returns it to the
// pool. The caller's pointer is dead afterwards.
void L3DEffectManager::_FreeRoot(L3D_EFFECT_WORKROOT* root) {
    if (root->key >= 0) {
        L3D_EFFECT_KEY& key = keys_[static_cast<size_t>(root->key)];
        if (root->keyPrev)
            root->keyPrev->keyNext = root->keyNext;
        else
            key.first = root->keyNext;
        if (root->keyNext) root->keyNext->keyPrev = root->keyPrev;
        if (!key.first) {
            // An emptied slot is filled with the last key to keep the table dense. With four keys
            // and slot 1 empty, key 3 moves to slot 1 and its roots are renumbered to 1. If the
            // slot was the last one, there is nothing to renumber.
            const int32_t slot = root->key;
            key = keys_.back();
            keys_.pop_back();
            if (static_cast<size_t>(slot) < keys_.size())
                for (L3D_EFFECT_WORKROOT* r = keys_[static_cast<size_t>(slot)].first; r; r = r->keyNext) r->key = slot;
        }
        root->key = -1;
        root->keyPrev = root->keyNext = nullptr;
    }
    if (root->prev)
        root->prev->next = root->next;
    else
        live_ = root->next;
    if (root->next) root->next->prev = root->prev;
    root->prev = root->next = nullptr;
    --liveRootCount_;
    while (root->children) _FreePart(root->children);
    // Children go before the root's own part. If that part already ended in _TaskPart, this call
    // returns at once.
    _FreePart(&root->part);
    roots_.Give(root);
}

void L3DEffectManager::_FreePart(L3D_EFFECT_WORKPART* part) {
    L3D_EFFECT_WORKROOT* root = part->root;
    // A null root marks a part as already freed.
    if (!root) return;
    // The sound is keyed by the part's address, which the pool can hand to another part, so it
    // must be stopped before the part goes back.
    if (LSeManager* se = seManager()) se->StopKey(part);
    // Needs part->root for the head of the list, so it comes before the root is cleared.
    unlinkDrawOrder(part);
    if (part->tracker) {
        trackers_.Give(part->tracker);
        part->tracker = nullptr;
    }
    if (part != &root->part) {
        if (part->prev)
            part->prev->next = part->next;
        else
            root->children = part->next;
        if (part->next) part->next->prev = part->prev;
        part->prev = part->next = nullptr;
        --root->childCount;
        --livePartCount_;
        parts_.Give(part);
    }
    part->root = nullptr;
}
