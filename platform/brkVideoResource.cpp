// The video object's resources: textures with their name table, vertex and index caches,
// wipes, shaders and fonts, each list with its forced clean-up, and the restore of render-target
// textures after a reset.
#include <cstddef>
#include <cstring>

#include "platform/brkLog.h"
#include "platform/brkString.h"
#include "platform/brkVideoObject.h"

using namespace os::d3d9;

namespace {

// Null stays null, meaning no name. Otherwise the record owns the copy, which is freed with
// delete[] when the record goes.
char16_t* copyName(const char16_t* name) {
    if (!name) return nullptr;
    size_t n = 0;
    while (name[n]) ++n;
    // One more unit for the terminator, which the copy includes: a name of three units takes four,
    // or 8 bytes.
    auto* copy = new char16_t[n + 1];
    std::memcpy(copy, name, (n + 1) * sizeof(char16_t));
    return copy;
}

template <class T>
T* take(BRENK_VIDEO_POOL pool) {
    // No constructor runs. The record is zeroed memory from the pool, so T has to remain plain
    // data for which all zeros is a valid empty state.
    return static_cast<T*>(_brkMswVideoPoolTake(pool));
}

template <class T>
void initList(BRENK_LIST* list) {
    // The links live inside the record, so the list needs the node's offset to get from a node
    // back to its item.
    brkListInit(list, offsetof(T, node), nullptr, nullptr);
}

// Every item of the list, unlinked first so that the callback may free it.
template <class T, class F>
void drain(BRENK_LIST* list, F each) {
    while (void* item = brkListTakeFirst(list)) each(static_cast<T*>(item));
}

// The first texture left in the list with the name, if any.
BRENK_VIDEO_TEXTURE* namedTexture(BRENK_VIDEO* v, const char16_t* name) {
    // The list is circular: the walk ends on returning to the head, which is not an item.
    for (BRENK_LIST_NODE* n = v->textures.next; n != brkListHead(&v->textures); n = n->next) {
        auto* t = static_cast<BRENK_VIDEO_TEXTURE*>(brkListItem(&v->textures, n));
        if (t->name && brkStrEqual(t->name, name)) return t;
    }
    return nullptr;
}

// The texture is out of the list already; another of the same name takes its place in the table.
void freeTexture(BRENK_VIDEO* v, BRENK_VIDEO_TEXTURE* t) {
    // Forgetting comes before the release because the cache is searched by pointer, and the
    // release empties the slot. The other free functions keep the same order.
    _brkMswVideoCacheForget(v, t->texture);
    _brkMswVideoRelease(t->texture);
    // Names may repeat, and the table holds one texture per name. With A and B both called "x" and
    // A in the table, freeing B changes nothing here, while freeing A removes the entry and puts B
    // in its place.
    if (t->name && brkHashFind(&v->textureNames, t->name) == t) {
        brkHashRemove(&v->textureNames, t->name);
        // Keyed by the other texture's own string, since t->name is deleted just below.
        if (BRENK_VIDEO_TEXTURE* other = namedTexture(v, t->name)) brkHashInsert(&v->textureNames, other->name, other);
    }
    delete[] t->name;
    _brkMswVideoPoolFree(BRENK_VIDEO_POOL_TEXTURE, t);
}

// A cache holds either vertices or indices, so one of the two slots is null and its release does
// nothing.
void freeBufcache(BRENK_VIDEO* v, BRENK_VIDEO_BUFCACHE* b) {
    _brkMswVideoCacheForget(v, b->vertices);
    _brkMswVideoCacheForget(v, b->indices);
    _brkMswVideoRelease(b->vertices);
    _brkMswVideoRelease(b->indices);
    _brkMswVideoPoolFree(BRENK_VIDEO_POOL_BUFCACHE, b);
}

void freeWipe(BRENK_VIDEO* v, BRENK_VIDEO_WIPE* w) {
    _brkMswVideoCacheForget(v, w->texture);
    _brkMswVideoRelease(w->texture);
    delete[] w->name;
    _brkMswVideoPoolFree(BRENK_VIDEO_POOL_WIPE, w);
}

// Also clears up after a failed brkMswVideoShaderCreate, so either slot may be null and the record
// need not have been in the list.
void freeShader(BRENK_VIDEO* v, BRENK_VIDEO_SHADER* s) {
    _brkMswVideoCacheForget(v, s->vertexShader);
    _brkMswVideoCacheForget(v, s->pixelShader);
    _brkMswVideoRelease(s->vertexShader);
    _brkMswVideoRelease(s->pixelShader);
    _brkMswVideoPoolFree(BRENK_VIDEO_POOL_SHADER, s);
}

void freeFont(BRENK_VIDEO* v, BRENK_VIDEO_FONT* f) {
    _brkMswVideoCacheForget(v, f->glyphs);
    _brkMswVideoRelease(f->glyphs);
    _brkMswVideoPoolFree(BRENK_VIDEO_POOL_FONT, f);
}

// The render-target flag outranks alpha: flags of 0x3 give the back-buffer format.
Format textureFormat(BRENK_VIDEO* v, uint32_t flags) {
    if (flags & BRENK_VIDEO_TEXTURE_RENDER_TARGET) return v->present.backBufferFormat;
    return (flags & BRENK_VIDEO_TEXTURE_ALPHA) ? v->alphaTextureFormat : v->colorTextureFormat;
}

// Used for the first creation and for the restore, so it reads everything from the record, whose
// size, flags and format must be filled in before. Direct3D 9 allows render targets only in the
// default pool, which a reset empties; other textures are managed and survive it.
HResult makeTexture(BRENK_VIDEO* v, BRENK_VIDEO_TEXTURE* t) {
    bool target = t->flags & BRENK_VIDEO_TEXTURE_RENDER_TARGET;
    return v->device->createTexture(t->width, t->height, target ? 1 : t->levels, target ? uint32_t(USAGE_RENDERTARGET) : 0u,
                                    t->format, target ? POOL_DEFAULT : POOL_MANAGED, &t->texture);
}

} // namespace

// Called once for each video object, before anything can fail, so that the clean-up functions find
// valid empty lists.
void _brkMswVideoListsSetup(BRENK_VIDEO* v) {
    initList<BRENK_VIDEO_TEXTURE>(&v->textures);
    brkHashCreate(&v->textureNames, 128, nullptr);
    for (BRENK_LIST& l : v->bufcaches) initList<BRENK_VIDEO_BUFCACHE>(&l);
    initList<BRENK_VIDEO_WIPE>(&v->wipes);
    initList<BRENK_VIDEO_SHADER>(&v->shaders);
    initList<BRENK_VIDEO_FONT>(&v->fonts);
}

// ---- Textures ------------------------------------------------------------------------------

BRENK_VIDEO_TEXTURE* brkMswVideoTextureCreate(BRENK_VIDEO* v, const char16_t* name, uint32_t width,
                                              uint32_t height, uint32_t levels, uint32_t flags) {
    if (!v || !v->device) return nullptr;
    // Null as well when the global pools are not set up.
    auto* t = take<BRENK_VIDEO_TEXTURE>(BRENK_VIDEO_POOL_TEXTURE);
    if (!t) return nullptr;
    t->width = width;
    t->height = height;
    t->levels = levels;
    t->flags = flags;
    t->format = textureFormat(v, flags);
    if (failed(makeTexture(v, t))) {
        t->texture = nullptr;
        // The record is in neither the list nor the name table yet and has no name, so it goes
        // straight back to the pool without freeTexture.
        _brkMswVideoPoolFree(BRENK_VIDEO_POOL_TEXTURE, t);
        return nullptr;
    }
    t->name = copyName(name);
    brkListAppend(&v->textures, t);
    // The first texture with a name keeps it in the table. A later one of the same name is created
    // and listed all the same, but a search does not return it while the first exists.
    if (t->name && !brkHashFind(&v->textureNames, t->name)) brkHashInsert(&v->textureNames, t->name, t);
    return t;
}

BRENK_VIDEO_TEXTURE* brkMswVideoTextureFind(BRENK_VIDEO* v, const char16_t* name) {
    if (!v || !name) return nullptr;
    // The video object still owns the result. A render target found here may have a null texture
    // if its restore failed.
    return static_cast<BRENK_VIDEO_TEXTURE*>(brkHashFind(&v->textureNames, name));
}

void brkMswVideoTextureDestroy(BRENK_VIDEO* v, BRENK_VIDEO_TEXTURE* t) {
    if (!v || !t) return;
    // Must come before freeTexture: a texture still in the list could be found as its own
    // replacement and be put back into the name table just before it is freed.
    brkListUnlink(&v->textures, t);
    freeTexture(v, t);
}

// Only the Direct3D texture is dropped. The record stays listed with its name and size, so
// pointers held by callers remain valid across a reset.
void _brkMswVideoTextureOnLost(BRENK_VIDEO* v) {
    for (BRENK_LIST_NODE* n = v->textures.next; n != brkListHead(&v->textures); n = n->next) {
        auto* t = static_cast<BRENK_VIDEO_TEXTURE*>(brkListItem(&v->textures, n));
        if (!(t->flags & BRENK_VIDEO_TEXTURE_RENDER_TARGET)) continue;
        _brkMswVideoCacheForget(v, t->texture);
        _brkMswVideoRelease(t->texture);
    }
}

void _brkMswVideoTextureOnReset(BRENK_VIDEO* v) {
    for (BRENK_LIST_NODE* n = v->textures.next; n != brkListHead(&v->textures); n = n->next) {
        auto* t = static_cast<BRENK_VIDEO_TEXTURE*>(brkListItem(&v->textures, n));
        if (!(t->flags & BRENK_VIDEO_TEXTURE_RENDER_TARGET) || t->texture) continue;
        // The format follows the back buffer, but width and height stay as first requested, even
        // if the reset changed the screen size.
        t->format = v->present.backBufferFormat;
        if (failed(makeTexture(v, t))) {
            t->texture = nullptr;
            brkLogf(BRENK_LOG_DEBUG, u"Debug: [%ls] can't restore", u"_brkMswVideoTextureOnReset");
            // The first failure ends the pass, so later targets keep a null texture as well.
            // Device set-up continues regardless, and the next reset tries them again.
            return;
        }
    }
}

void _brkMswVideoTextureDestroyAll(BRENK_VIDEO* v) {
    // With repeated names the table entry passes to the next texture still listed, until the last
    // one takes it away.
    drain<BRENK_VIDEO_TEXTURE>(&v->textures, [v](BRENK_VIDEO_TEXTURE* t) {
        brkLogf(BRENK_LOG_DEBUG, u"Debug: [%ls] force destroy(%ls)", u"_brkMswVideoTextureDestroyAll",
                t->name ? t->name : u"no name");
        freeTexture(v, t);
    });
}

// ---- Vertex and index caches ---------------------------------------------------------------

BRENK_VIDEO_BUFCACHE* brkMswVideoBufcacheCreate(BRENK_VIDEO* v, uint32_t kind, uint32_t bytes) {
    // kind also indexes bufcaches, so anything above 4 is turned away before it can reach the
    // array.
    if (!v || !v->device || kind > BRENK_VIDEO_INDEX) return nullptr;
    auto* b = take<BRENK_VIDEO_BUFCACHE>(BRENK_VIDEO_POOL_BUFCACHE);
    if (!b) return nullptr;
    b->kind = kind;
    b->bytes = bytes;
    // Just the slot that suits the kind is filled. The size is in bytes, and indices are 16-bit,
    // so six indices need 12. The vertex buffer has no vertex format of its own (0). Both are
    // managed and survive a reset.
    HResult hr = kind == BRENK_VIDEO_INDEX
                     ? v->device->createIndexBuffer(bytes, USAGE_WRITEONLY, FMT_INDEX16, POOL_MANAGED, &b->indices)
                     : v->device->createVertexBuffer(bytes, USAGE_WRITEONLY, 0, POOL_MANAGED, &b->vertices);
    if (failed(hr)) {
        _brkMswVideoPoolFree(BRENK_VIDEO_POOL_BUFCACHE, b);
        return nullptr;
    }
    brkListAppend(&v->bufcaches[kind], b);
    return b;
}

void brkMswVideoBufcacheDestroy(BRENK_VIDEO* v, BRENK_VIDEO_BUFCACHE* b) {
    if (!v || !b) return;
    // The list is found through the record's kind, which therefore must not change after creation.
    brkListUnlink(&v->bufcaches[b->kind], b);
    freeBufcache(v, b);
}

void _brkMswVideoBufcacheDestroyAll(BRENK_VIDEO* v) {
    // In the order of BRENK_VIDEO_BUFCACHE_KIND, as the loop uses k for both the message and the
    // list.
    static const char16_t* const kLines[5] = {
        u"Debug: [%ls] force destroy vertex coord", u"Debug: [%ls] force destroy vertex blend",
        u"Debug: [%ls] force destroy vertex color", u"Debug: [%ls] force destroy vertex texcoord",
        u"Debug: [%ls] force destroy index"};
    for (uint32_t k = 0; k < 5; ++k)
        drain<BRENK_VIDEO_BUFCACHE>(&v->bufcaches[k], [v, k](BRENK_VIDEO_BUFCACHE* b) {
            brkLogf(BRENK_LOG_DEBUG, kLines[k], u"_brkMswVideoBufcacheDestroyAll");
            freeBufcache(v, b);
        });
}

// ---- Wipes, shaders and fonts --------------------------------------------------------------

BRENK_VIDEO_WIPE* brkMswVideoWipeCreate(BRENK_VIDEO* v, const char16_t* name, uint32_t width, uint32_t height) {
    if (!v || !v->device) return nullptr;
    auto* w = take<BRENK_VIDEO_WIPE>(BRENK_VIDEO_POOL_WIPE);
    if (!w) return nullptr;
    if (failed(v->device->createTexture(width, height, 1, 0, v->alphaTextureFormat, POOL_MANAGED, &w->texture))) {
        _brkMswVideoPoolFree(BRENK_VIDEO_POOL_WIPE, w);
        return nullptr;
    }
    // A wipe, unlike a texture, is never left with a null name, so its clean-up can log the name
    // unchecked.
    w->name = copyName(name ? name : u"");
    brkListAppend(&v->wipes, w);
    return w;
}

void brkMswVideoWipeDestroy(BRENK_VIDEO* v, BRENK_VIDEO_WIPE* w) {
    if (!v || !w) return;
    brkListUnlink(&v->wipes, w);
    freeWipe(v, w);
}

void _brkMswVideoWipeDestroyAll(BRENK_VIDEO* v) {
    drain<BRENK_VIDEO_WIPE>(&v->wipes, [v](BRENK_VIDEO_WIPE* w) {
        brkLogf(BRENK_LOG_DEBUG, u"Debug: [%ls] force destroy(%ls)", u"_brkMswVideoWipeDestroyAll", w->name);
        freeWipe(v, w);
    });
}

BRENK_VIDEO_SHADER* brkMswVideoShaderCreate(BRENK_VIDEO* v, const uint32_t* vertexTokens, size_t vertexCount,
                                            const uint32_t* pixelTokens, size_t pixelCount) {
    // One missing token stream is allowed, but not both.
    if (!v || !v->device || (!vertexTokens && !pixelTokens)) return nullptr;
    auto* s = take<BRENK_VIDEO_SHADER>(BRENK_VIDEO_POOL_SHADER);
    if (!s) return nullptr;
    // A missing stream counts as success and leaves its slot null. If the vertex shader fails, the
    // pixel shader is not tried.
    bool ok = (!vertexTokens || succeeded(v->device->createVertexShader(vertexTokens, vertexCount, &s->vertexShader))) &&
              (!pixelTokens || succeeded(v->device->createPixelShader(pixelTokens, pixelCount, &s->pixelShader)));
    if (!ok) {
        // Releases a vertex shader that was made before the pixel shader failed.
        freeShader(v, s);
        return nullptr;
    }
    brkListAppend(&v->shaders, s);
    return s;
}

void brkMswVideoShaderDestroy(BRENK_VIDEO* v, BRENK_VIDEO_SHADER* s) {
    if (!v || !s) return;
    brkListUnlink(&v->shaders, s);
    freeShader(v, s);
}

// Covers shaders made by brkMswVideoShaderCreate. The built-in pair sits in BRENK_VIDEO itself,
// and brkMswVideoDestroy handles it in a separate step.
void _brkMswVideoShaderDestroyDevice(BRENK_VIDEO* v) {
    drain<BRENK_VIDEO_SHADER>(&v->shaders, [v](BRENK_VIDEO_SHADER* s) {
        brkLogf(BRENK_LOG_DEBUG, u"Debug: [%ls] force destroy", u"_brkMswVideoShaderDestroyDevice");
        freeShader(v, s);
    });
}

BRENK_VIDEO_FONT* brkMswVideoFontCreate(BRENK_VIDEO* v, uint32_t size) {
    // Size 0 would ask for a texture without area.
    if (!v || !v->device || size == 0) return nullptr;
    auto* f = take<BRENK_VIDEO_FONT>(BRENK_VIDEO_POOL_FONT);
    if (!f) return nullptr;
    // The size is the edge of one cell in pixels: 24 gives a page of 384 x 384.
    f->size = size;
    // One glyph page of 16 x 16 cells.
    if (failed(v->device->createTexture(size * 16, size * 16, 1, 0, v->alphaTextureFormat, POOL_MANAGED, &f->glyphs))) {
        _brkMswVideoPoolFree(BRENK_VIDEO_POOL_FONT, f);
        return nullptr;
    }
    brkListAppend(&v->fonts, f);
    return f;
}

void brkMswVideoFontDestroy(BRENK_VIDEO* v, BRENK_VIDEO_FONT* f) {
    if (!v || !f) return;
    brkListUnlink(&v->fonts, f);
    freeFont(v, f);
}

// Fonts have no name, so the log shows one identical line for each font left.
void _brkMswVideoFontDestroyAll(BRENK_VIDEO* v) {
    drain<BRENK_VIDEO_FONT>(&v->fonts, [v](BRENK_VIDEO_FONT* f) {
        brkLogf(BRENK_LOG_DEBUG, u"Debug: [%ls] force destroy", u"_brkMswVideoFontDestroyAll");
        freeFont(v, f);
    });
}
