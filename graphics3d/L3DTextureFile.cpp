// Textures made from files: texture-data containers with a ready DXT mip chain or a plain
// picture, and picture files with their alpha companions.
#include "graphics3d/L3DTextureFile.h"

#include <cstring>
#include <vector>

#include "base/BaseMessages.h"
#include "base/DPath.h"
#include "base/DString.h"
#include "base/LMessage.h"
#include "base/lfm.h"
#include "graphics3d/L3DDevice.h"
#include "graphics3d/L3DMessages.h"
#include "graphics3d/L3DTexture.h"
#include "image/DimgLoad.h"

using namespace os::d3d9;
using noxl::DData;
using noxl::rcptr;

namespace {

// False when fewer than n bytes could be read.
bool readExactly(DData& data, void* buffer, size_t n) {
    int64_t got = -1;
    try {
        got = n == 0 ? 0 : data.Read(static_cast<int64_t>(n), buffer);
    } catch (const noxl::DExceptFile&) {
    }
    return got == static_cast<int64_t>(n);
}

// One level of a DXT texture, locked whole; unlocks and releases its surface when it ends.
struct DxtLevel {
    Surface* surface = nullptr;
    SurfaceDesc desc;
    LockedRect locked;
    bool isLocked = false;
    ~DxtLevel() {
        if (isLocked) surface->unlockRect();
        if (surface) surface->release();
    }
    bool Lock(Texture* t, uint32_t level) {
        if (failed(t->getSurfaceLevel(level, &surface)) || !surface || failed(surface->getDesc(&desc)) ||
            failed(surface->lockRect(&locked, nullptr, 0)) || !locked.bits || locked.pitch <= 0)
            return false;
        return isLocked = true;
    }
    // Bytes the lock covers: rows of 4 x 4 blocks.
    uint64_t LockedBytes() const { return uint64_t(locked.pitch) * ((desc.height + 3) / 4); }
};

} // namespace

rcptr<L3DTexture>& L3DDevice::CreateTextureDXTn(rcptr<L3DTexture>& out, const char* name, DData& data, uint32_t size,
                                                bool alpha, bool mip) {
    out = nullptr;
    if (FindTexture(name)) lFatalError(l3d::msg::DxtTextureExists(), name);
    if (!(capabilities & kL3DCapCompress)) lFatalError("%s", l3d::msg::NoCompression());
    // DXT levels are made of 4 x 4 blocks, and the size rules must take the stored size as it is.
    uint32_t w = size, h = size;
    _AdjustTextureSize(w, h);
    if (size == 0 || size % 4 != 0 || w != size || h != size) lFatalError(l3d::msg::DxtCannotRead(), data.GetName());
    if (!(capabilities & kL3DCapMipmap)) mip = false;
    const Format format = alpha ? FMT_DXT3 : FMT_DXT1;
    Texture* tex = nullptr;
    if (!device ||
        failed(device->createTexture(size, size, l3dDxtLevelCount(size, mip), USAGE_NONE, format, POOL_MANAGED, &tex)) ||
        !tex) {
        if (tex) tex->release();
        lFatalError(l3d::msg::DxtCannotRead(), data.GetName());
    }
    // The record owns the texture from here on, so a failure below releases it; it joins the
    // device's list once it is filled.
    L3DTexture* t = out.Create();
    t->texture = tex;
    tex->setPriority(0);
    const uint32_t levels = tex->getLevelCount();
    std::vector<uint8_t> stored;
    const char* failure = nullptr;
    for (uint32_t i = 0; i < levels && !failure; ++i) {
        DxtLevel level;
        if (!level.Lock(tex, i)) {
            failure = l3d::msg::DxtCannotRead();
            break;
        }
        // The stored count of the level, copied no further than the lock reaches.
        const uint64_t n = l3dDxtLevelBytes(level.desc.width, level.desc.height, !alpha);
        stored.resize(static_cast<size_t>(n));
        if (!readExactly(data, stored.data(), stored.size())) {
            failure = noxl::msg::CannotRead();
            break;
        }
        const uint64_t room = level.LockedBytes();
        std::memcpy(level.locked.bits, stored.data(), static_cast<size_t>(n < room ? n : room));
    }
    if (failure) {
        out = nullptr;
        lFatalError(failure, data.GetName());
    }
    t->owner = this;
    noxl::DStrCopyN(t->name, name ? name : "", sizeof(t->name));
    t->kind = alpha ? 0 : 1;
    t->width = t->height = size;
    t->alpha = alpha;
    t->levelCount = levels;
    t->type = kL3DTextureCompressed;
    t->contentsLost = false;
    rcptr<noxl::rcptr_holder> holder;
    holder.Create()->Set(out);
    textures.AddTail(holder);
    return out;
}

rcptr<L3DTexture>& L3DDevice::CreateTexturePack(rcptr<L3DTexture>& out, const char* name, uint32_t pack,
                                                const char* file, bool mip) {
    if (FindTexture(name)) lFatalError(l3d::msg::PackTextureExists(), name);
    char found[noxl::kPathBufferSize];
    lfmFindPackData(found, static_cast<int>(pack), file, "dgt:dgi:png:jpg:jpeg:bmp");
    DData stream;
    lfmOpenPackData(static_cast<int>(pack), stream, found);
    DData data;
    uint32_t size = 0;
    bool alpha = false;
    const bool compressed = capabilities & kL3DCapCompress;
    if (l3dGetTextureData(stream, data, &size, &alpha, compressed)) {
        if (compressed) return CreateTextureDXTn(out, name, data, size, alpha, mip);
        noxl::DImage image;
        if (!noxl::DimgLoad(data, image)) lFatalError(l3d::msg::PackTextureBroken(), stream.GetName());
        return CreateTextureImage(out, name, image, alpha, mip);
    }
    stream.Close();
    data.Close();
    noxl::DImage image;
    l3dLoadTextureImage(pack, image, &alpha, file);
    return CreateTextureImage(out, name, image, alpha, mip);
}
