/*
 * Manages 2D sprites: images, fonts and renderers hang on the manager's lists, while rects live in
 * a renderer's pool and are linked to one of its levels. The levels that hold rects form a chain
 * in ascending order from firstLevel, so a walk can skip the empty ones. A rect counts as a use of
 * its image, and a destroyed image stays in memory until its last rect is gone. The manager
 * therefore tears down renderers before images.
 */
#include "game/Sprite.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "base/LMessage.h"
#include "game/AppMain.h"
#include "game/Config.h"
#include "game/GameModel.h"
#include "game/MatchMessages.h"
#include "game/SpriteFont.h"
#include "game/System.h"
#include "graphics3d/L3DDevice.h"
#include "graphics3d/L3DMessages.h"
#include "graphics3d/L3DRenderer.h"
#include "graphics3d/L3DTexture.h"
#include "image/DImage.h"
#include "platform/brkLog.h"
#include "platform/brkString.h"

namespace tz {

namespace {

constexpr uint32_t kRectsPerBlock = 64;
constexpr uint32_t kRectAlignment = 16;

template <class T>
void initList(BRENK_LIST& list) {
    // The lists are intrusive: the offset of node leads from an object to its links, so T needs a
    // member of that name.
    brkListInit(&list, static_cast<uint32_t>(offsetof(T, node)), nullptr, nullptr);
}

// Destroys every object of a list from its head (each destroy unlinks its object).
template <class T>
void destroyAll(BRENK_LIST& list) {
    while (!brkListEmpty(&list)) static_cast<T*>(brkListItem(&list, list.next))->destroy();
}

} // namespace

uint32_t spriteColorByte(float c) {
    // Written as a negated comparison because every comparison with NaN is false. Adding 0.5 below
    // rounds to nearest: 0.5 gives 128.
    if (!(c > 0.0f)) return 0;  // NaN too
    if (c > 1.0f) c = 1.0f;
    return static_cast<uint32_t>(c * 255.0f + 0.5f);
}

// ---- images ----

void SpriteImage::attach(SpriteManager* manager, const noxl::rcptr<L3DTexture>& t) {
    owner = manager;
    brkListAppend(&manager->images, this);
    texture = t;
    // An image without a texture measures 1 x 1 instead of 0 x 0.
    width = t ? t->width : 1;
    height = t ? t->height : 1;
}

// Destruction has two steps. The image leaves the manager at once, but its memory goes only when
// no rect uses it; until then the destroyed flag turns a second call into a no-op. With no uses
// left the object is deleted here, so the caller must drop its pointer.
void SpriteImage::destroy() {
    if (destroyed) return;
    if (owner) {
        owner->gone(this);
        brkListUnlink(&owner->images, this);
        owner = nullptr;
    }
    destroyed = true;
    if (rectUses == 0) free();
}

// May delete the image, so it must be the caller's last use of it. An image that was not destroyed
// stays with the manager even at zero uses.
void SpriteImage::rectGone() {
    if (rectUses > 0) --rectUses;
    if (rectUses == 0 && destroyed) free();
}

void SpriteImage::free() {
    texture.Release();
    delete this;
}

// ---- fonts ----

void SpriteFont::destroy() {
    // Fonts have no use count: the object is gone when this returns. The glyph record belongs to
    // the font and is released with it.
    if (owner) {
        owner->gone(this);
        fontDestroy(record);
        record = nullptr;
        brkListUnlink(&owner->fonts, this);
        owner = nullptr;
    }
    delete this;
}

// ---- renderers ----

SpriteRenderer::SpriteRenderer() {
    brkPoolSetup(&rects, sizeof(SpriteRect), kRectAlignment, kRectsPerBlock, nullptr);
}

bool SpriteRenderer::attach(SpriteManager* manager, int32_t w, int32_t h, uint32_t count) {
    // The levels first: a renderer joins the manager only whole, so a count whose array cannot
    // be had (the out-of-memory report) leaves nothing for the teardown to walk.
    auto* array = static_cast<SpriteLevel*>(
        _brkAllocatorRealloc(manager->allocator, nullptr, brkMemSize(count, sizeof(SpriteLevel))));
    if (!array) return false;
    for (uint32_t i = 0; i < count; ++i) {
        brkListInit(&array[i].rects, static_cast<uint32_t>(offsetof(SpriteRect, levelNode)), nullptr, nullptr);
        // -1 means no neighbour. Empty levels keep both links at -1, which setLevel relies on when
        // it links one in.
        array[i].prev = array[i].next = -1;
    }
    owner = manager;
    brkListAppend(&manager->renderers, this);
    width = w;
    height = h;
    levelCount = count;
    levels = array;
    firstLevel = -1;
    // Half a screen pixel in this renderer's units; no video size gives no shift.
    const BRENK_VIDEO_SETTING* video = manager->owner && manager->owner->config ? &manager->owner->config->video : nullptr;
    const uint32_t vw = video ? video->width : 0, vh = video ? video->height : 0;
    // A renderer 640 units wide on a 1280 pixel wide video gets 640 / 1280 * 0.5 = 0.25.
    halfPixelX = vw ? static_cast<float>(w) / static_cast<float>(vw) * 0.5f : 0.0f;
    halfPixelY = vh ? static_cast<float>(h) / static_cast<float>(vh) * 0.5f : 0.0f;
    return true;
}

void SpriteRenderer::destroy() {
    if (owner) {
        owner->gone(this);
        // Rects go first, while the level array and the pool still exist: each free() unlinks the
        // rect from its level and returns its memory to the pool. The array is then freed through
        // the owner's allocator, before owner is cleared.
        for (uint32_t i = 0; i < levelCount; ++i)
            while (!brkListEmpty(&levels[i].rects))
                static_cast<SpriteRect*>(brkListItem(&levels[i].rects, levels[i].rects.next))->free();
        brkAllocatorFree(owner->allocator, levels);
        levels = nullptr;
        levelCount = 0;
        brkListUnlink(&owner->renderers, this);
        owner = nullptr;
    }
    brkPoolDestroy(&rects);
    delete this;
}

SpriteRect* SpriteRenderer::newRect(SpriteImage* image, int32_t level) {
    void* item = brkPoolTake(&rects);
    if (!item) throw std::bad_alloc();
    // The pool gives raw memory, so the rect is constructed in place. SpriteRect::free runs the
    // destructor by hand to match.
    auto* r = new (item) SpriteRect();
    r->renderer = nullptr;
    r->image = nullptr;
    r->level = -1;
    r->init(this, image);
    // init has already joined level 0; this moves the rect to the level asked for.
    r->setLevel(level);
    return r;
}

void SpriteRenderer::freeRect(SpriteRect* rect) { brkPoolFree(&rects, rect); }

// With 4 levels, -3 gives 0, 2 stays 2 and 9 gives 3.
int32_t SpriteRenderer::clampLevel(int32_t level) const {
    if (level < 0 || levelCount == 0) return 0;
    return static_cast<uint32_t>(level) >= levelCount ? static_cast<int32_t>(levelCount - 1) : level;
}

// ---- rects ----

void SpriteRect::init(SpriteRenderer* r, SpriteImage* i) {
    renderer = r;
    image = i;
    if (image) ++image->rectUses;
    // A level of -1 makes leaveLevel, called by setLevel, return without touching any list the
    // rect is not in.
    level = -1;
    setLevel(0);
    // Opaque white on all corners. setColor and setAlpha read the half they keep from corner 0
    // alone, so the corners must share one colour.
    for (L3D_RENDERER_VERTEX& v : corners) v.diffuse = 0xFFFFFFFFu;
    flags = kSpriteEnabled | kSpriteRecomputeCorners | kSpriteRecomputeMap;
    pivotX = pivotY = 0;
    drawX = drawY = drawWidth = drawHeight = 0;
    drawRotation = 0.0f;
    mapX = mapY = mapWidth = mapHeight = 0;
    blend = 0;
}

void SpriteRect::setLevel(int32_t l) {
    leaveLevel();
    SpriteRenderer& r = *renderer;
    const int32_t target = r.clampLevel(l);
    level = target;
    SpriteLevel* levels = r.levels;
    SpriteLevel& L = levels[target];
    // Only an empty level needs linking into the chain, so this is tested before the rect is
    // appended. With levels 1 and 4 in use, joining 3 finds 1 below, then sets 3's links to 1 and
    // 4 and points both neighbours at 3.
    if (brkListEmpty(&L.rects)) {
        int32_t below = -1;
        for (int32_t i = target - 1; i >= 0; --i)
            if (!brkListEmpty(&levels[i].rects)) {
                below = i;
                break;
            }
        if (below >= 0) {
            L.prev = below;
            L.next = levels[below].next;
            levels[below].next = target;
            if (L.next != -1) levels[L.next].prev = target;
        } else {
            // Nothing lower is in use, so this level heads the chain, and the nearest used level
            // above, if there is one, becomes its successor.
            r.firstLevel = target;
            for (uint32_t j = static_cast<uint32_t>(target) + 1; j < r.levelCount; ++j)
                if (!brkListEmpty(&levels[j].rects)) {
                    L.next = static_cast<int32_t>(j);
                    levels[j].prev = target;
                    break;
                }
        }
    }
    // The rect goes to the tail, so setting the level it already has moves it behind the others
    // there.
    brkListAppend(&L.rects, this);
}

void SpriteRect::leaveLevel() {
    if (level < 0 || !renderer) return;
    SpriteRenderer& r = *renderer;
    SpriteLevel& L = r.levels[level];
    // A count of 1 means this rect is the last one, so the level leaves the chain. This has to be
    // checked before the unlink below changes the count.
    if (L.rects.count == 1) {
        if (L.prev == -1)
            r.firstLevel = L.next;
        else
            r.levels[L.prev].next = L.next;
        if (L.next != -1) r.levels[L.next].prev = L.prev;
        L.prev = L.next = -1;
    }
    brkListUnlink(&L.rects, this);
}

void SpriteRect::setColor(float red, float green, float blue) {
    // Packed as alpha, red, green, blue from the top byte down: (1, 0.5, 0) gives 0xFF8000 beneath
    // the kept alpha.
    const uint32_t rgb = spriteColorByte(red) << 16 | spriteColorByte(green) << 8 | spriteColorByte(blue);
    const uint32_t alpha = corners[0].diffuse & 0xFF000000u;
    for (L3D_RENDERER_VERTEX& v : corners) v.diffuse = alpha | rgb;
}

void SpriteRect::setAlpha(float a) {
    const uint32_t value = spriteColorByte(a) << 24 | (corners[0].diffuse & 0x00FFFFFFu);
    for (L3D_RENDERER_VERTEX& v : corners) v.diffuse = value;
}

void SpriteRect::free() {
    if (!renderer) return;
    SpriteRenderer* r = renderer;
    // The manager is told while the rect is still whole, and leaveLevel needs renderer, so both
    // run before the fields are cleared.
    if (r->owner) r->owner->gone(this);
    leaveLevel();
    renderer = nullptr;
    // Kept in a local because the rect's memory is back in the pool before the image is told, and
    // rectGone may delete the image.
    SpriteImage* shown = image;
    image = nullptr;
    this->~SpriteRect();
    r->freeRect(this);
    if (shown) shown->rectGone();
}

// ---- the manager ----

SpriteManager::SpriteManager(System* system, int filePack) : owner(system), pack(filePack == -2 ? appPack() : filePack) {
    initList<SpriteImage>(images);
    initList<SpriteFont>(fonts);
    initList<SpriteRenderer>(renderers);
    vertices = new L3D_RENDERER_VERTEX[kBatchVertices]();
    indices = new uint16_t[kBatchIndices]();
    blend = 0;
}

SpriteManager::~SpriteManager() { destroy(); }

void SpriteManager::destroy() {
    // A null owner marks a manager already torn down, so the destructor does nothing after an
    // explicit destroy().
    if (!owner) return;
    delete[] vertices;
    vertices = nullptr;
    delete[] indices;
    indices = nullptr;
    // Destroying renderers frees their rects and so drops their image uses; the images can then be
    // deleted at once further down.
    destroyAll<SpriteRenderer>(renderers);
    destroyAll<SpriteFont>(fonts);
    destroyAll<SpriteImage>(images);
    owner = nullptr;
}

SpriteImage* SpriteManager::createImageFromFile(const char16_t* folder, const char16_t* name) {
    char16_t path[BRENK_PATH_SHORT] = {};
    brkPathJoin(folder, path, name, nullptr);
    noxl::rcptr<L3DTexture> texture;
    // Without a renderer the texture stays empty, yet an image is still returned, with the 1 x 1
    // size.
    if (owner && owner->renderer) texture = owner->renderer->LoadTexture(packName(path).c_str(), static_cast<uint32_t>(pack), 0);
    auto* image = new SpriteImage;
    image->attach(this, texture);
    return image;
}

SpriteImage* SpriteManager::createDynamicImage(int32_t width, int32_t height) {
    // No texture of no texels: the device's creation failure, reported the same way.
    if (width <= 0 || height <= 0 || !owner) {
        lFatalError("%s", l3d::msg::CannotCreateTexture());
        return nullptr;
    }
    noxl::rcptr<L3DTexture> texture =
        owner->device.CreateAlphaTexture(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    auto* image = new SpriteImage;
    image->attach(this, texture);
    return image;
}

SpriteFont* SpriteManager::createFont(int32_t size) {
    const bool eightBit = !owner || owner->device.alphaTextureKind != noxl::DIMG_ARGB4444;
    // A glyph never needs more than the device's largest texture.
    uint32_t largest = 0;
    if (owner) largest = std::max(owner->device.caps.maxTextureWidth, owner->device.caps.maxTextureHeight);
    // Widened to 64 bits before the negation, because the most negative 32-bit size has no
    // positive counterpart. Without an owner largest is 0, so every size is refused.
    const int64_t magnitude = size < 0 ? -static_cast<int64_t>(size) : size;
    FontRecord* record = nullptr;
    if (magnitude > 0 && magnitude <= largest)
        record = fontCreate(size, eightBit);
    else
        brkLogf(BRENK_LOG_ERR, msg::kFontCreateFailed, "fontCreate");
    if (!record) return nullptr;
    auto* font = new SpriteFont;
    font->owner = this;
    font->record = record;
    brkListAppend(&fonts, font);
    return font;
}

SpriteRenderer* SpriteManager::createRenderer(int32_t width, int32_t height, int32_t levelCount) {
    // Rects join level 0 first, so there is always one.
    auto* r = new SpriteRenderer;
    bool attached = false;
    try {
        attached = r->attach(this, width, height, levelCount > 0 ? static_cast<uint32_t>(levelCount) : 1u);
    } catch (...) {
        r->destroy();  // not attached: only its pool and itself
        throw;
    }
    if (attached) return r;
    // attach failed before joining the manager's list, so this releases only the pool and the
    // object.
    r->destroy();
    return nullptr;
}

} // namespace tz
