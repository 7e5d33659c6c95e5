/*
 * Creates, fills, finds and tears down the textures of a device. CreateTexture fits the size to
 * the device limits, makes the device texture and adds a non-owning holder to the device's list;
 * CreateTextureImage builds on it and fills every level through LockedLevel. FindTexture searches
 * that same list by name. A texture leaves the list either through its own destructor or through
 * _DestroyTextures, which clears the owner so that the destructor later leaves the device alone.
 */
#include "graphics3d/L3DTexture.h"

#include <vector>

#include "base/DString.h"
#include "base/LMessage.h"
#include "graphics3d/L3DDevice.h"
#include "graphics3d/L3DMessages.h"
#include "image/DImageTransfer.h"

using namespace os::d3d9;
using noxl::rcptr;

namespace {

// One locked level of a texture seen as an image over the locked memory; unlocks and
// releases its surface when it ends.
struct LockedLevel {
    Surface* surface = nullptr;
    SurfaceDesc desc;
    LockedRect locked;
    bool isLocked = false;
    noxl::DImageHolder image;

    LockedLevel() = default;
    LockedLevel(const LockedLevel&) = delete;
    LockedLevel& operator=(const LockedLevel&) = delete;
    ~LockedLevel() {
        // The image looks into the locked memory, so it goes before the unlock, and the surface is
        // released last. isLocked covers a surface that was obtained but could not be locked.
        image.Release();
        if (isLocked) surface->unlockRect();
        if (surface) surface->release();
    }
    // The whole level, wrapped as an image of the kind; false when any step fails.
    bool Lock(Texture* texture, uint32_t level, uint32_t kind) {
        if (failed(texture->getSurfaceLevel(level, &surface)) || !surface) return false;
        if (failed(surface->getDesc(&desc)) || failed(surface->lockRect(&locked, nullptr, 0)) || !locked.bits)
            return false;
        isLocked = true;
        return image.Attach(noxl::DImagePixelHandle::View(static_cast<char*>(locked.bits)), desc.width, desc.height,
                            static_cast<uint32_t>(locked.pitch), kind);
    }
};

} // namespace

L3DTexture::~L3DTexture() {
    if (texture) texture->release();
    texture = nullptr;
    // A null owner means the device has already detached this texture, so there is no list to
    // leave.
    if (owner) owner->_UnregistTexture(this);
    owner = nullptr;
}

void* L3DTexture::Lock(uint32_t w, uint32_t h, uint32_t* pitch) {
    if (type != kL3DTexturePlain || levelCount > 1) lFatalError("%s", l3d::msg::CannotLockKind());
    const Rect rect{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
    LockedRect locked;
    if (!texture || failed(texture->lockRect(0, &locked, &rect, 0)) || !locked.bits)
        lFatalError("%s", l3d::msg::LockFailed());
    *pitch = static_cast<uint32_t>(locked.pitch);
    return locked.bits;
}

void L3DTexture::_Reset() {
    // The pointer is cleared straight after the release, so the failure paths below leave no
    // dangling texture behind.
    if (texture) texture->release();
    texture = nullptr;
    contentsLost = true;
    if (!owner || !owner->device) lFatalError("%s", l3d::msg::CannotRestoreTexture());
    owner->_UnbindAll();
    // The format follows the mode in force now, so after a switch between windowed and fullscreen
    // the target matches the new back buffer.
    const Format format =
        owner->windowed ? owner->windowParams.backBufferFormat : owner->fullscreenParams.backBufferFormat;
    if (failed(owner->device->createTexture(width, height, 1, USAGE_RENDERTARGET, format, POOL_DEFAULT, &texture)) ||
        !texture) {
        texture = nullptr;
        lFatalError("%s", l3d::msg::CannotRestoreTexture());
    }
}

rcptr<L3DTexture> L3DDevice::FindTexture(const char* name) {
    // Unnamed textures are listed with an empty name; without this test an empty request would
    // match the first of them, and a second unnamed texture could not be created.
    if (!name || !name[0]) return nullptr;
    for (auto it = textures.Begin(); !textures.IsEnd(it); it = it->next) {
        const noxl::rcptr_holder* h = static_cast<const noxl::rcptr_holder*>(it->value);
        if (noxl::DStrCompareNoCase(name, h->Get<L3DTexture>()->name) == 0) return h->Lock<L3DTexture>();
    }
    return nullptr;
}

void L3DDevice::_AdjustTextureSize(uint32_t& w, uint32_t& h) const {
    // Rounds up to a power of two: 300 gives 512, and 0 gives 1. The stop at 0x80000000 prevents
    // the shift from overflowing to 0 and looping forever.
    auto pow2 = [](uint32_t v) {
        uint32_t p = 1;
        while (p < v && p < 0x80000000u) p <<= 1;
        return p;
    };
    const bool square = caps.textureCaps & PTEXTURECAPS_SQUAREONLY;
    if (caps.textureCaps & PTEXTURECAPS_POW2) {
        w = pow2(w);
        h = pow2(h);
    }
    // Squaring takes the larger side first and the smaller again after clamping, since unequal
    // limits can break the square. With limits of 4096 by 2048, 4096x128 becomes 4096x4096, then
    // 4096x2048, and finally 2048x2048.
    if (square) w = h = w > h ? w : h;
    if (w > caps.maxTextureWidth) w = caps.maxTextureWidth;
    if (h > caps.maxTextureHeight) h = caps.maxTextureHeight;
    if (square) w = h = w < h ? w : h;
}

rcptr<L3DTexture>& L3DDevice::CreateTexture(rcptr<L3DTexture>& out, const char* name, uint32_t w, uint32_t h,
                                            bool alpha, bool mip) {
    // Dropping the caller's old handle comes first: if it was the last one to a texture of this
    // name, that texture leaves the list and the name is free again.
    out = nullptr;
    if (FindTexture(name)) lFatalError(l3d::msg::TextureExists(), name);
    _AdjustTextureSize(w, h);
    if (!(capabilities & kL3DCapMipmap)) mip = false;
    const Format format = alpha ? alphaTextureFormat : colorTextureFormat;
    Texture* tex = nullptr;
    // A level count of 0 asks Direct3D for the full chain down to 1x1, nine levels for 256x256;
    // the real number is read back below.
    if (!device || failed(device->createTexture(w, h, mip ? 0 : 1, USAGE_NONE, format, POOL_MANAGED, &tex)) ||
        !tex) {
        if (tex) tex->release();
        lFatalError("%s", l3d::msg::CannotCreateTexture());
    }
    tex->setPriority(0);
    L3DTexture* t = out.Create();
    t->owner = this;
    t->texture = tex;
    noxl::DStrCopyN(t->name, name ? name : "", sizeof(t->name));
    t->kind = alpha ? alphaTextureKind : colorTextureKind;
    // These are the adjusted sizes, which may differ from what the caller asked for.
    t->width = w;
    t->height = h;
    t->alpha = alpha;
    t->levelCount = tex->getLevelCount();
    t->type = kL3DTexturePlain;
    t->contentsLost = false;
    rcptr<noxl::rcptr_holder> holder;
    holder.Create()->Set(out);
    textures.AddTail(holder);
    return out;
}

rcptr<L3DTexture> L3DDevice::CreateAlphaTexture(uint32_t w, uint32_t h) {
    rcptr<L3DTexture> t;
    CreateTexture(t, "", w, h, true, false);
    return t;
}

rcptr<L3DTexture>& L3DDevice::CreateTextureImage(rcptr<L3DTexture>& out, const char* name,
                                                 const noxl::DImage& image, bool alpha, bool mip) {
    noxl::DImage& src = const_cast<noxl::DImage&>(image); // the transfers read it only
    CreateTexture(out, name, src.GetWidth(), src.GetHeight(), alpha, mip);
    L3DTexture* t = out.get();
    bool ok;
    {
        // All levels are locked together because each one is reduced from the level above it. The
        // enclosing block ends the locks before a failed texture is released.
        std::vector<LockedLevel> levels(t->levelCount);
        ok = levels.empty() ? false : levels[0].Lock(t->texture, 0, t->kind);
        for (uint32_t i = 1; ok && i < t->levelCount; ++i) ok = levels[i].Lock(t->texture, i, t->kind);
        if (ok) {
            // Level 0 may be larger or smaller than the image after the size adjustment, so the
            // image is scaled to fit: 300x200 may fill 512x256.
            noxl::DImageConvertFiltered(levels[0].image, levels[0].desc.width, levels[0].desc.height, src,
                                        src.GetWidth(), src.GetHeight());
            for (uint32_t i = 1; i < t->levelCount; ++i)
                noxl::DImageReduceMip(levels[i].image, levels[i].desc.width, levels[i].desc.height,
                                      levels[i - 1].image, levels[i - 1].desc.width, levels[i - 1].desc.height);
        }
        // The levels below 0 unlock first, then level 0.
        for (uint32_t i = t->levelCount; i-- > 1;) levels.pop_back();
    }
    if (!ok) {
        // A texture that could not be filled is no texture: it leaves the list with its handle.
        out = nullptr;
        lFatalError("%s", l3d::msg::CannotCreateTexture());
    }
    return out;
}

void L3DDevice::_UnregistTexture(L3DTexture* texture) {
    for (auto it = textures.Begin(); !textures.IsEnd(it); it = it->next) {
        if (static_cast<const noxl::rcptr_holder*>(it->value)->object == texture) {
            textures.Erase(it);
            return;
        }
    }
}

// The L3DTexture objects live on, without a device texture, for as long as handles to them remain.
// Each pass takes one element off the list, which ends the loop.
void L3DDevice::_DestroyTextures() {
    while (textures.GetCount() != 0) {
        auto first = textures.Begin();
        L3DTexture* t = static_cast<const noxl::rcptr_holder*>(first->value)->Get<L3DTexture>();
        if (t->texture) t->texture->release();
        t->texture = nullptr;
        if (t->owner) _UnregistTexture(t);
        else textures.Erase(first);
        t->owner = nullptr;
    }
    textures.Reset();
}
