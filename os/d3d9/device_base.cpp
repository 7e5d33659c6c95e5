/*
 * Implements the resources and the device of a Direct3D 9 interface in ordinary memory, and hands
 * the work of showing them to the shared Backend object and the device's own backend calls. Create
 * calls check their arguments, build an object with its own bytes and report it; unlocking after a
 * writable lock marks the change and reports it too. Set calls validate and store values in st,
 * many raising dirty bits that tell what has changed. Draw calls go through checkDraw, which needs
 * an open scene and a vertex layout, then fill a Draw for backendDraw. Bound objects are held by
 * reference until replaced or dropped by unbindAll. A reset is possible only when no default-pool
 * resource is alive, and it puts the state back to defaults.
 */
#include "os/d3d9/device_base.h"

#include "os/d3d9/shader_gate.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace os::d3d9 {
namespace {

// One resource's memory; larger requests fail as video memory would.
constexpr uint64_t kMaxResourceBytes = 256u << 20;

// The new reference is taken before the old one is dropped, so assigning the object a slot already
// holds can't destroy it midway. Either side may be null; a null value just empties the slot.
template <class T>
void assignRef(T*& slot, T* value) {
    if (value) value->addRef();
    if (slot) slot->release();
    slot = value;
}


} // namespace

// ---- Textures ------------------------------------------------------------------------------

TextureImpl::TextureImpl(std::shared_ptr<Backend> b, const SurfaceDesc& d, uint32_t count)
    : backend(std::move(b)), desc(d) {
    // Each level halves the one before, and neither side goes below 1: 256x64 runs through 128x32
    // and 8x2 to 4x1, 2x1 and 1x1.
    uint32_t w = d.width, h = d.height;
    for (uint32_t i = 0; i < count; ++i) {
        TextureLevel level;
        level.width = w;
        level.height = h;
        // createTexture has already run levelLayout over the same sizes and refused the texture if
        // one failed, so the result isn't tested again.
        levelLayout(d.format, w, h, &level.pitch, &level.bytes);
        level.data.assign(level.bytes, 0);
        levels.push_back(std::move(level));
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    // Counted last on purpose: if an allocation above throws, the destructor won't run, and a
    // count raised earlier would never come down and would block reset for good.
    if (desc.pool == POOL_DEFAULT) ++backend->liveDefaultPool;
}

// The backend is told first, while the levels and the description still exist for it to look at.
TextureImpl::~TextureImpl() {
    backend->textureGone(*this);
    if (desc.pool == POOL_DEFAULT) --backend->liveDefaultPool;
}

// The levels share format, usage and pool, so the texture's description is copied and only the
// type and size are replaced.
HResult TextureImpl::getLevelDesc(uint32_t level, SurfaceDesc* out) {
    if (level >= levels.size() || !out) return ERR_INVALIDCALL;
    *out = desc;
    out->type = RTYPE_SURFACE;
    out->width = levels[level].width;
    out->height = levels[level].height;
    return D3D_OK;
}

// Makes a surface for one of the device's own buffers. It has no texture behind it; g is the
// device generation it was made in, which lets the device refuse it after a reset.
SurfaceImpl::SurfaceImpl(std::shared_ptr<Backend> b, Kind k, const SurfaceDesc& d, uint64_t g)
    : backend(std::move(b)), kind(k), desc(d), generation(g) {}

// Makes a view of one texture level. The reference taken here keeps the texture's memory alive for
// as long as the surface exists, even if the caller lets go of the texture first.
SurfaceImpl::SurfaceImpl(TextureImpl* t, uint32_t l) : backend(t->backend), kind(kTextureLevel), texture(t), level(l) {
    texture->addRef();
}

SurfaceImpl::~SurfaceImpl() {
    if (texture) texture->release();
}

// A null out is tested separately in each path: getLevelDesc does it for texture levels, the next
// line for the device's buffers.
HResult SurfaceImpl::getDesc(SurfaceDesc* out) {
    if (texture) return texture->getLevelDesc(level, out);
    if (!out) return ERR_INVALIDCALL;
    *out = desc;
    return D3D_OK;
}

HResult SurfaceImpl::lockRect(LockedRect* out, const Rect* rect, uint32_t flags) {
    if (texture) return texture->lockRect(level, out, rect, flags);
    if (out) *out = LockedRect{};
    return ERR_INVALIDCALL;  // the device's buffers are not lockable
}

HResult SurfaceImpl::unlockRect() { return texture ? texture->unlockRect(level) : ERR_INVALIDCALL; }

// Each call makes a new surface object, so two calls for one level give different pointers to the
// same memory. Locks taken through either one meet in the level's single locked flag.
HResult TextureImpl::getSurfaceLevel(uint32_t level, Surface** out) {
    if (!out) return ERR_INVALIDCALL;
    *out = nullptr;
    if (level >= levels.size()) return ERR_INVALIDCALL;
    *out = new SurfaceImpl(this, level);
    return D3D_OK;
}

// Gives out a pointer into the level's own bytes, not a copy. The result is cleared before the
// other checks, so a failed call leaves no stale pointer behind. A level takes one lock at a time,
// even for rectangles that don't overlap.
HResult TextureImpl::lockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) {
    if (!out) return ERR_INVALIDCALL;
    *out = LockedRect{};
    if (level >= levels.size()) return ERR_INVALIDCALL;
    TextureLevel& l = levels[level];
    if (l.locked) return ERR_INVALIDCALL;
    // The backend may make this call fail. It is asked before locked is set, so a failure leaves
    // the level free to be locked again.
    if (HResult hr = backend->scripted("lockRect"); failed(hr)) return hr;
    size_t at = 0;
    if (rect) {
        // Negative and empty rectangles are refused first, so right and bottom are known to be
        // positive when they are cast to unsigned for the comparison with the level's size.
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
            uint32_t(rect->right) > l.width || uint32_t(rect->bottom) > l.height)
            return ERR_INVALIDCALL;
        // A nonzero block size marks a format stored in blocks of 4x4 pixels, where a single pixel
        // has no address of its own.
        if (uint32_t block = formatBlockBytes(desc.format)) {
            // Whole blocks only; a rectangle may end at the level's edge inside a block.
            auto edgeOk = [](int32_t v, uint32_t size) { return v % 4 == 0 || uint32_t(v) == size; };
            // In a level 10 pixels wide, right may be 4, 8 or 10 but not 6; left may be 0, 4 or 8.
            if (rect->left % 4 || rect->top % 4 || !edgeOk(rect->right, l.width) || !edgeOk(rect->bottom, l.height))
                return ERR_INVALIDCALL;
            // For block formats the pitch spans one row of blocks, which is four rows of pixels.
            // With a pitch of 64 and 8-byte blocks, left 8 and top 4 give 1 * 64 + 2 * 8 = 80.
            at = size_t(rect->top / 4) * l.pitch + size_t(rect->left / 4) * block;
        } else {
            // With a pitch of 256 and 4-byte pixels, left 3 and top 2 give 2 * 256 + 3 * 4 = 524.
            at = size_t(rect->top) * l.pitch + size_t(rect->left) * formatPixelBytes(desc.format);
        }
    }
    l.locked = true;
    // Kept until unlockRect, which has no flags of its own and must know whether the caller could
    // have written.
    l.readOnlyLock = flags & LOCK_READONLY;
    // The pitch is that of the whole level even when a small rectangle is locked, so the caller
    // must step by it and not by the rectangle's width.
    out->pitch = static_cast<int32_t>(l.pitch);
    out->bits = l.data.data() + at;
    return D3D_OK;
}

// The locked rectangle isn't remembered, so a writable lock counts as a change to the whole level.
// After a read-only lock neither the serial nor the dirty bits move and the backend isn't told, so
// anything written under such a lock goes unreported.
HResult TextureImpl::unlockRect(uint32_t level) {
    if (level >= levels.size() || !levels[level].locked) return ERR_INVALIDCALL;
    levels[level].locked = false;
    if (!levels[level].readOnlyLock) {
        ++serial;
        // Bit n stands for level n; the mask keeps the shift below the 32 bits of the constant.
        dirtyLevels |= 1u << (level & 31);
        backend->textureLevelChanged(*this, level);
    }
    return D3D_OK;
}

// ---- Buffers -------------------------------------------------------------------------------

BufferImpl::BufferImpl(std::shared_ptr<Backend> b, const BufferDesc& d) : backend(std::move(b)), desc(d) {
    // The bytes start as zero, so a buffer that is read or drawn before it is filled gives the
    // same result each time.
    data.assign(desc.size, 0);
    // The dirty range is counted in bytes and its high end is exclusive, so a new buffer's range
    // reaches to its very end.
    dirtyHigh = desc.size;
    if (desc.pool == POOL_DEFAULT) ++backend->liveDefaultPool;
}

// Same order as for textures: the backend is told while the data and the description still exist.
BufferImpl::~BufferImpl() {
    backend->bufferGone(*this);
    if (desc.pool == POOL_DEFAULT) --backend->liveDefaultPool;
}

// Locks a byte range and returns a pointer into the buffer's own storage. As with textures, one
// lock at a time is allowed, and the flag is set only after each check has passed.
HResult BufferImpl::lockRange(uint32_t offset, uint32_t size, void** out, uint32_t flags) {
    if (!out) return ERR_INVALIDCALL;
    *out = nullptr;
    if (locked) return ERR_INVALIDCALL;
    if (HResult hr = backend->scripted("lock"); failed(hr)) return hr;
    // Must come before the subtraction below, which would wrap for an offset past the end. An
    // offset equal to the size passes and gives an empty range.
    if (offset > desc.size) return ERR_INVALIDCALL;
    // Zero means the rest of the buffer: offset 400 in a buffer of 1000 bytes locks 600.
    if (size == 0) size = desc.size - offset;
    // Added in 64 bits because a 32-bit sum could wrap: offset 16 with size 0xFFFFFFF8 would come
    // out as 8 and pass.
    if (uint64_t(offset) + size > desc.size) return ERR_INVALIDCALL;
    locked = true;
    readOnlyLock = flags & LOCK_READONLY;
    // unlockRange takes no arguments, so the range has to be kept here for it to know what may
    // have changed.
    lockOffset = offset;
    lockSize = size;
    *out = data.data() + offset;
    return D3D_OK;
}

HResult BufferImpl::unlockRange() {
    if (!locked) return ERR_INVALIDCALL;
    locked = false;
    if (!readOnlyLock) {
        // A low end at or above the high end means nothing is pending, so the range is replaced
        // rather than merged; merging with stale ends would mark too much.
        if (dirtyLow >= dirtyHigh) {
            dirtyLow = lockOffset;
            dirtyHigh = lockOffset + lockSize;
        } else {
            // One range covers several locks, including the bytes between them: 0 to 64 followed
            // by 256 to 320 becomes 0 to 320.
            dirtyLow = std::min(dirtyLow, lockOffset);
            dirtyHigh = std::max(dirtyHigh, lockOffset + lockSize);
        }
        // The backend gets just this lock's range, not the merged one.
        backend->bufferChanged(*this, lockOffset, lockSize);
    }
    return D3D_OK;
}

// The count includes the closing element, which createVertexDeclaration stores with the others. A
// caller can pass a null out to learn the count first. The incoming count isn't read as a
// capacity, so out must have room for the full list.
HResult DeclarationImpl::getDeclaration(VertexElement* out, uint32_t* count) {
    if (!count) return ERR_INVALIDCALL;
    if (out) std::copy(elements.begin(), elements.end(), out);
    *count = static_cast<uint32_t>(elements.size());
    return D3D_OK;
}

ShaderImpl::~ShaderImpl() { backend->shaderGone(*this); }

namespace {
// Shared by both shader kinds. With a null out it only reports the size, so a caller can ask first
// and allocate after; 10 tokens report 40 bytes. The incoming size isn't read, so out must be
// large enough.
HResult copyFunction(const std::vector<uint32_t>& tokens, void* out, uint32_t* sizeBytes) {
    if (!sizeBytes) return ERR_INVALIDCALL;
    if (out) std::memcpy(out, tokens.data(), tokens.size() * 4);
    *sizeBytes = static_cast<uint32_t>(tokens.size() * 4);
    return D3D_OK;
}
} // namespace

HResult ShaderImpl::getFunction(void* out, uint32_t* sizeBytes) { return copyFunction(tokens, out, sizeBytes); }
HResult PixelShaderImpl::getFunction(void* out, uint32_t* sizeBytes) { return copyFunction(tokens, out, sizeBytes); }

// ---- Device --------------------------------------------------------------------------------

DeviceBase::DeviceBase(std::shared_ptr<Backend> b, const Caps& c, const CreationParameters& cp,
                       const PresentParameters& pp)
    : backend(std::move(b)), caps(c), creation(cp), params(pp) {
    // setDefaults begins by releasing what st holds, so st's pointers must already be null at this
    // point. It also reads params, which the initialiser list has set.
    setDefaults();
}

DeviceBase::~DeviceBase() { unbindAll(); }

// A software device is software whatever was asked for later; a mixed device follows the switch in
// st; any other device answers false.
bool DeviceBase::softwareProcessing() const {
    if (creation.behaviorFlags & CREATE_SOFTWARE_VERTEXPROCESSING) return true;
    return (creation.behaviorFlags & CREATE_MIXED_VERTEXPROCESSING) && st.softwareVp;
}

// On a mixed device the limit moves with the current mode, so the same range of constants can be
// accepted before a switch and refused after it.
uint32_t DeviceBase::floatConstantCount() const {
    return softwareProcessing() ? kSoftwareFloatConstants : kHardwareFloatConstants;
}

// Gives back the references held in st and leaves the slots null, so calling it twice does no
// harm. It raises no dirty bits; setDefaults does that afterwards for a device that stays in use.
void DeviceBase::unbindAll() {
    for (auto& t : st.texture) assignRef(t, static_cast<TextureImpl*>(nullptr));
    for (auto& s : st.streams) {
        if (s.buffer) s.buffer->release();
        s = StreamBinding{};
    }
    assignRef(st.indices, static_cast<IndexBufferImpl*>(nullptr));
    assignRef(st.declaration, static_cast<DeclarationImpl*>(nullptr));
    assignRef(st.vertexShader, static_cast<ShaderImpl*>(nullptr));
    assignRef(st.pixelShader, static_cast<PixelShaderImpl*>(nullptr));
    // A null render target stands for the back buffer, as in setRenderTarget.
    assignRef(st.renderTarget, static_cast<SurfaceImpl*>(nullptr));
    st.depthOff = false;
}

// Serves both a new device and one that has been reset. params must already hold the new values,
// since the depth default and the viewport come from them.
void DeviceBase::setDefaults() {
    unbindAll();
    // Numbers that aren't render states get 0 and stay there, because the setter refuses them. The
    // defaults depend on whether the device has an automatic depth buffer.
    for (uint32_t s = 0; s < kRenderStateCount; ++s)
        st.render[s] = isRenderState(s) ? defaultRenderState(s, params.enableAutoDepthStencil) : 0;
    for (auto& sampler : st.sampler)
        for (uint32_t t = 0; t < kSamplerStateCount; ++t) sampler[t] = defaultSamplerState(t);
    for (uint32_t stage = 0; stage < kTextureStageCount; ++stage)
        for (uint32_t t = 0; t < kTextureStageStateCount; ++t)
            st.stage[stage][t] = isTextureStageState(t) ? defaultTextureStageState(stage, t) : 0;
    st.fvf = 0;
    st.softwareVp = false;
    std::fill(std::begin(st.constF), std::end(st.constF), 0.0f);
    std::fill(std::begin(st.constI), std::end(st.constI), 0);
    std::fill(std::begin(st.constB), std::end(st.constB), 0);
    std::fill(std::begin(st.constP), std::end(st.constP), 0.0f);
    st.constFDirtyLow = st.constFDirtyHigh = 0;
    // The viewport covers the whole back buffer with the full depth range of 0 to 1.
    st.viewport = Viewport{0, 0, params.backBufferWidth, params.backBufferHeight, 0.0f, 1.0f};
    // Nothing set before can be assumed to hold any more, so everything is marked, including one
    // bit for each sampler on the next line.
    st.dirty = kDirtyAll;
    st.dirtySamplers = ~0u;
    // A reset in the middle of a scene ends it; beginScene is needed before the next draw.
    inScene = false;
}

// The answer comes entirely from the backend; the device keeps no lost state of its own here.
HResult DeviceBase::testCooperativeLevel() { return backend->scripted("testCooperativeLevel"); }

// Nothing is thrown out: the call is noted and succeeds.
HResult DeviceBase::evictManagedResources() {
    note("evictManagedResources");
    return D3D_OK;
}

HResult DeviceBase::getDeviceCaps(Caps* out) {
    if (!out) return ERR_INVALIDCALL;
    *out = caps;
    return D3D_OK;
}

HResult DeviceBase::getCreationParameters(CreationParameters* out) {
    if (!out) return ERR_INVALIDCALL;
    *out = creation;
    return D3D_OK;
}

// Changes the presentation settings and starts over with default state. Until backendReset has
// succeeded, params, generation and st keep their old values, so an early failure leaves them as
// they were.
HResult DeviceBase::reset(PresentParameters* p) {
    if (!p) return ERR_INVALIDCALL;
    notef("reset %ux%u fmt=%u windowed=%d", p->backBufferWidth, p->backBufferHeight, p->backBufferFormat,
          p->windowed ? 1 : 0);
    // Default-pool resources have to be released by the caller first. Only the pool matters, so
    // managed textures and buffers may live through a reset.
    if (backend->liveDefaultPool > 0) return ERR_INVALIDCALL;
    if (HResult hr = backend->scripted("reset"); failed(hr)) return hr;
    PresentParameters next = *p;
    // A windowed device with a missing size keeps its previous one. Both sides are replaced even
    // if only one is zero: 0x600 after 1024x768 becomes 1024x768. Full-screen sizes are passed on
    // as given.
    if (next.windowed && (next.backBufferWidth == 0 || next.backBufferHeight == 0)) {
        next.backBufferWidth = std::max(1u, params.backBufferWidth);
        next.backBufferHeight = std::max(1u, params.backBufferHeight);
    }
    if (HResult hr = backendReset(next); failed(hr)) return hr;
    // Stored before setDefaults, which reads them. The caller's struct also receives the result,
    // so it learns any size filled in above.
    params = next;
    *p = next;
    // Makes back buffer and depth surfaces handed out earlier stale: their generation no longer
    // matches, and the device won't accept them as targets.
    ++generation;
    setDefaults();
    return D3D_OK;
}

HResult DeviceBase::present() {
    note("present");
    if (HResult hr = backend->scripted("present"); failed(hr)) return hr;
    return backendPresent();
}

// Checks the request, fixes the number of levels and adds up their size before any memory is
// taken. Where out is given, it is nulled early so that later failures leave it null.
HResult DeviceBase::createTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                                  Pool pool, Texture** out) {
    notef("createTexture %ux%u levels=%u usage=0x%x fmt=%u pool=%u", width, height, levels, usage, format, pool);
    if (!out) return ERR_INVALIDCALL;
    *out = nullptr;
    if (width == 0 || height == 0 || width > caps.maxTextureWidth || height > caps.maxTextureHeight)
        return ERR_INVALIDCALL;
    if (!offeredTextureFormat(format)) return ERR_INVALIDCALL;
    if (pool == POOL_MANAGED && (usage & USAGE_DYNAMIC)) return ERR_INVALIDCALL;
    if (HResult hr = backend->scripted("createTexture"); failed(hr)) return hr;
    // A full chain has one level plus one for each halving of the longer side: 256x64 has 9, 1x1
    // has 1. Asking for 0 levels means the full chain, and larger numbers are cut down to it.
    uint32_t full = 1;
    for (uint32_t m = std::max(width, height); m > 1; m /= 2) ++full;
    if (levels == 0 || levels > full) levels = full;
    SurfaceDesc d;
    d.format = format;
    d.type = RTYPE_TEXTURE;
    d.usage = usage;
    d.pool = pool;
    d.width = width;
    d.height = height;
    // Held in 64 bits, since the levels of a large texture can add up to more than 32 bits hold.
    uint64_t total = 0;
    // The sizes step exactly as in the TextureImpl constructor; if one changes, the other must
    // too, or the checks here won't match what is allocated.
    for (uint32_t i = 0, w = width, h = height; i < levels; ++i, w = std::max(1u, w / 2), h = std::max(1u, h / 2)) {
        uint32_t pitch = 0, bytes = 0;
        if (!levelLayout(format, w, h, &pitch, &bytes)) return ERR_INVALIDCALL;
        total += bytes;
    }
    // The limit itself is allowed: one level of 8192x8192 at 4 bytes a pixel, without row padding,
    // is exactly 256 MB and passes, while the same size with a second level doesn't.
    if (total > kMaxResourceBytes) return ERR_OUTOFVIDEOMEMORY;
    TextureImpl* t = nullptr;
    // Callers of this interface expect result codes, so running out of memory is turned into one
    // instead of leaving as an exception.
    try {
        t = new TextureImpl(backend, d, levels);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Told only about a fully built texture; the destructor's textureGone is the matching call.
    backend->textureCreated(*t);
    *out = t;
    return D3D_OK;
}

HResult DeviceBase::createVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, VertexBuffer** out) {
    notef("createVertexBuffer %u usage=0x%x fvf=0x%x pool=%u", length, usage, fvf, pool);
    if (!out) return ERR_INVALIDCALL;
    *out = nullptr;
    // Two limits give two results: lengths above 0x7FFFFFFF are a bad argument, while those above
    // kMaxResourceBytes count as lack of video memory, tested after the backend has had its say.
    if (length == 0 || length > 0x7FFFFFFFu) return ERR_INVALIDCALL;
    if (pool == POOL_MANAGED && (usage & USAGE_DYNAMIC)) return ERR_INVALIDCALL;
    if (HResult hr = backend->scripted("createVertexBuffer"); failed(hr)) return hr;
    if (length > kMaxResourceBytes) return ERR_OUTOFVIDEOMEMORY;
    VertexBufferImpl* b = nullptr;
    try {
        b = new VertexBufferImpl(backend, BufferDesc{FMT_UNKNOWN, usage, pool, length, fvf});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    backend->bufferCreated(*b);
    *out = b;
    return D3D_OK;
}

HResult DeviceBase::createIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** out) {
    notef("createIndexBuffer %u usage=0x%x fmt=%u pool=%u", length, usage, format, pool);
    if (!out) return ERR_INVALIDCALL;
    *out = nullptr;
    // Only 16-bit indices are accepted, and drawIndexedPrimitive relies on this when it counts 2
    // bytes for each index.
    if (length == 0 || length > 0x7FFFFFFFu || format != FMT_INDEX16) return ERR_INVALIDCALL;
    if (pool == POOL_MANAGED && (usage & USAGE_DYNAMIC)) return ERR_INVALIDCALL;
    if (HResult hr = backend->scripted("createIndexBuffer"); failed(hr)) return hr;
    if (length > kMaxResourceBytes) return ERR_OUTOFVIDEOMEMORY;
    IndexBufferImpl* b = nullptr;
    try {
        b = new IndexBufferImpl(backend, BufferDesc{format, usage, pool, length, 0});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    backend->bufferCreated(*b);
    *out = b;
    return D3D_OK;
}

HResult DeviceBase::createVertexDeclaration(const VertexElement* elements, VertexDeclaration** out) {
    note("createVertexDeclaration");
    if (!out || !elements) return ERR_INVALIDCALL;
    *out = nullptr;
    // Owned by a unique_ptr so the early returns in the loop free the partly filled list.
    auto d = std::make_unique<DeclarationImpl>();
    // The list carries no length and ends with an element whose stream is 0xFF. At most 65
    // elements are read, the closing one included, so a list without an end is refused instead of
    // being read on and on.
    for (size_t i = 0;; ++i) {
        if (i > 64) return ERR_INVALIDCALL;
        const VertexElement& e = elements[i];
        d->elements.push_back(e);
        // The closing element is already stored and skips the checks below, as its other fields
        // don't describe vertex data.
        if (e.stream == 0xFF) break;
        if (e.stream >= 16 || declTypeSize(e.type) == 0 || e.usage > DECLUSAGE_SAMPLE) return ERR_INVALIDCALL;
    }
    *out = d.release();
    return D3D_OK;
}

// Runs in two stages: validateVertexShader checks the tokens and fills the shader's tokens and
// inputs, then backendShader may still refuse the result. The caller's pointer is set only when
// both agree.
HResult DeviceBase::createVertexShader(const uint32_t* tokens, size_t count, VertexShader** out) {
    notef("createVertexShader %zu tokens", count);
    if (!out) return ERR_INVALIDCALL;
    *out = nullptr;
    if (!tokens || count == 0) return ERR_INVALIDCALL;
    if (HResult hr = backend->scripted("createVertexShader"); failed(hr)) return hr;
    auto s = new ShaderImpl(backend);
    std::string error;
    // The object has to exist first because validation writes straight into it; a refused shader
    // is therefore released here rather than never made.
    if (!validateVertexShader(tokens, count, &s->tokens, &s->inputs, &error)) {
        notef("createVertexShader refused: %s", error.c_str());
        s->release();
        return ERR_INVALIDCALL;
    }
    if (HResult hr = backendShader(*s); failed(hr)) {
        s->release();
        return hr;
    }
    *out = s;
    return D3D_OK;
}

// Scenes don't nest. The flag set here is what checkDraw looks at, so draws work only between this
// call and endScene.
HResult DeviceBase::beginScene() {
    note("beginScene");
    if (inScene) return ERR_INVALIDCALL;
    inScene = true;
    return D3D_OK;
}

HResult DeviceBase::endScene() {
    note("endScene");
    if (!inScene) return ERR_INVALIDCALL;
    inScene = false;
    return D3D_OK;
}

HResult DeviceBase::clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                          uint32_t stencil) {
    notef("clear %u flags=%u color=0x%08x z=%g stencil=%u", count, flags, color, double(z), stencil);
    // Either no rectangles at all, or a count together with a pointer; one without the other is
    // refused.
    if ((count != 0) != (rects != nullptr)) return ERR_INVALIDCALL;
    // At least one buffer must be named, and any bit outside the three known flags fails the whole
    // call.
    if (flags == 0 || (flags & ~(CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL))) return ERR_INVALIDCALL;
    // No depth surface set, no depth or stencil to clear.
    if ((flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)) && (!params.enableAutoDepthStencil || st.depthOff))
        return ERR_INVALIDCALL;
    return backendClear(count, rects, flags, color, z, stencil);
}

HResult DeviceBase::setViewport(const Viewport& v) {
    notef("setViewport %u %u %u %u %g %g", v.x, v.y, v.width, v.height, double(v.minZ), double(v.maxZ));
    // The sums are taken in 64 bits so a huge x or y can't wrap back into range. The depth test is
    // written as a negated condition because comparisons with NaN are false, so a NaN in minZ or
    // maxZ is refused too.
    if (v.width == 0 || v.height == 0 || uint64_t(v.x) + v.width > params.backBufferWidth ||
        uint64_t(v.y) + v.height > params.backBufferHeight || !(v.minZ >= 0.0f && v.minZ <= v.maxZ && v.maxZ <= 1.0f))
        return ERR_INVALIDCALL;
    st.viewport = v;
    st.dirty |= kDirtyViewport;
    return D3D_OK;
}

HResult DeviceBase::getViewport(Viewport* out) {
    if (!out) return ERR_INVALIDCALL;
    *out = st.viewport;
    return D3D_OK;
}

HResult DeviceBase::setRenderState(uint32_t s, uint32_t value) {
    notef("setRenderState %u %u", s, value);
    if (!isRenderState(s)) return ERR_INVALIDCALL;
    // Setting the value already held raises no dirty bit, so repeated calls cost no extra state
    // work.
    if (st.render[s] == value) return D3D_OK;
    st.render[s] = value;
    st.dirty |= kDirtyRender;
    // These four also affect the pixel stages, so they mark those in addition to the plain render
    // state.
    if (s == RS_ALPHATESTENABLE || s == RS_ALPHAFUNC || s == RS_FOGENABLE || s == RS_SPECULARENABLE)
        st.dirty |= kDirtyPixelStages;
    return D3D_OK;
}

HResult DeviceBase::getRenderState(uint32_t s, uint32_t* out) {
    if (!out || !isRenderState(s)) return ERR_INVALIDCALL;
    *out = st.render[s];
    return D3D_OK;
}

HResult DeviceBase::setSamplerState(uint32_t sampler, uint32_t type, uint32_t value) {
    notef("setSamplerState %u %u %u", sampler, type, value);
    // Type 0 isn't a sampler state, so entry 0 of each sampler keeps what setDefaults put there.
    if (sampler >= kSamplerCount || type == 0 || type >= kSamplerStateCount) return ERR_INVALIDCALL;
    if (st.sampler[sampler][type] == value) return D3D_OK;
    st.sampler[sampler][type] = value;
    // Samplers are tracked one by one, so a change to sampler 3 sets only bit 3.
    st.dirtySamplers |= 1u << sampler;
    return D3D_OK;
}

HResult DeviceBase::getSamplerState(uint32_t sampler, uint32_t type, uint32_t* out) {
    if (!out || sampler >= kSamplerCount || type == 0 || type >= kSamplerStateCount) return ERR_INVALIDCALL;
    *out = st.sampler[sampler][type];
    return D3D_OK;
}

HResult DeviceBase::setTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
    notef("setTextureStageState %u %u %u", stage, type, value);
    if (stage >= kTextureStageCount || !isTextureStageState(type)) return ERR_INVALIDCALL;
    if (st.stage[stage][type] == value) return D3D_OK;
    st.stage[stage][type] = value;
    st.dirty |= kDirtyPixelStages;
    return D3D_OK;
}

HResult DeviceBase::getTextureStageState(uint32_t stage, uint32_t type, uint32_t* out) {
    if (!out || stage >= kTextureStageCount || !isTextureStageState(type)) return ERR_INVALIDCALL;
    *out = st.stage[stage][type];
    return D3D_OK;
}

HResult DeviceBase::setTexture(uint32_t stage, BaseTexture* texture) {
    notef("setTexture %u %s", stage, texture ? "texture" : "null");
    if (stage >= kSamplerCount) return ERR_INVALIDCALL;
    TextureImpl* t = nullptr;
    if (texture) {
        // The cast refuses texture objects of another kind, and the comparison refuses textures
        // made on a different backend.
        t = dynamic_cast<TextureImpl*>(texture);
        if (!t || t->backend != backend) return ERR_INVALIDCALL;
    }
    if (st.texture[stage] == t) return D3D_OK;
    // A stage without a texture reads white, which the pixel stages' code is built for.
    if (!st.texture[stage] != !t) st.dirty |= kDirtyPixelStages;
    assignRef(st.texture[stage], t);
    // A sampler's filtering depends on the texture's levels.
    st.dirtySamplers |= 1u << stage;
    return D3D_OK;
}

HResult DeviceBase::getTexture(uint32_t stage, BaseTexture** out) {
    if (!out || stage >= kSamplerCount) return ERR_INVALIDCALL;
    *out = st.texture[stage];
    // The caller gets a reference of its own and has to release it. An empty stage succeeds with a
    // null pointer.
    if (*out) (*out)->addRef();
    return D3D_OK;
}

// An FVF and a declaration are two ways to describe vertices, and setting one clears the other.
// Zero is accepted and means no FVF.
HResult DeviceBase::setFVF(uint32_t fvf) {
    notef("setFVF 0x%x", fvf);
    // The converted elements are only used to find out whether the code can be expressed; the
    // array is dropped and just the code is kept.
    VertexElement e[24];
    if (fvf != 0 && !fvfToDeclaration(fvf, e, 24)) return ERR_INVALIDCALL;
    // The declaration has to be tested as well: while one is bound fvf is 0, so without it
    // setFVF(0) would return here and leave the declaration in place.
    if (st.fvf == fvf && !st.declaration) return D3D_OK;
    st.fvf = fvf;
    assignRef(st.declaration, static_cast<DeclarationImpl*>(nullptr));
    st.dirty |= kDirtyVertexInput | kDirtyShader;
    return D3D_OK;
}

HResult DeviceBase::getFVF(uint32_t* out) {
    if (!out) return ERR_INVALIDCALL;
    *out = st.fvf;
    return D3D_OK;
}

HResult DeviceBase::setVertexDeclaration(VertexDeclaration* declaration) {
    notef("setVertexDeclaration %s", declaration ? "declaration" : "null");
    auto* d = declaration ? dynamic_cast<DeclarationImpl*>(declaration) : nullptr;
    // A declaration is created without a backend, so only its type is checked, unlike for shaders
    // and buffers.
    if (declaration && !d) return ERR_INVALIDCALL;
    if (st.declaration == d) return D3D_OK;
    assignRef(st.declaration, d);
    // Setting null doesn't bring an earlier FVF back: fvf stays 0 after a declaration was bound,
    // and checkDraw refuses draws until a new layout is set.
    if (d) st.fvf = 0;
    st.dirty |= kDirtyVertexInput | kDirtyShader;
    return D3D_OK;
}

HResult DeviceBase::setVertexShader(VertexShader* shader) {
    notef("setVertexShader %s", shader ? "shader" : "null");
    auto* s = shader ? dynamic_cast<ShaderImpl*>(shader) : nullptr;
    if (shader && (!s || s->backend != backend)) return ERR_INVALIDCALL;
    if (st.vertexShader == s) return D3D_OK;
    assignRef(st.vertexShader, s);
    st.dirty |= kDirtyVertexInput | kDirtyShader;
    return D3D_OK;
}

// Unlike createVertexShader, this doesn't pass the shader to the backend. Whether pixel shaders
// can be drawn at all is asked later, in checkDraw.
HResult DeviceBase::createPixelShader(const uint32_t* tokens, size_t count, PixelShader** out) {
    notef("createPixelShader %zu tokens", count);
    if (!out) return ERR_INVALIDCALL;
    *out = nullptr;
    if (!tokens || count == 0) return ERR_INVALIDCALL;
    if (HResult hr = backend->scripted("createPixelShader"); failed(hr)) return hr;
    auto s = new PixelShaderImpl(backend);
    std::string error;
    if (!validatePixelShader(tokens, count, &s->tokens, &error)) {
        notef("createPixelShader refused: %s", error.c_str());
        s->release();
        return ERR_INVALIDCALL;
    }
    *out = s;
    return D3D_OK;
}

HResult DeviceBase::setPixelShader(PixelShader* shader) {
    notef("setPixelShader %s", shader ? "shader" : "null");
    auto* s = shader ? dynamic_cast<PixelShaderImpl*>(shader) : nullptr;
    if (shader && (!s || s->backend != backend)) return ERR_INVALIDCALL;
    assignRef(st.pixelShader, s);
    return D3D_OK;
}

HResult DeviceBase::setPixelShaderConstantF(uint32_t start, const float* data, uint32_t n) {
    notef("setPixelShaderConstantF %u %u", start, n);
    // The 64-bit sum stops a start near the 32-bit limit from wrapping round to a small number and
    // passing.
    if (!data || uint64_t(start) + n > kPixelFloatConstants) return ERR_INVALIDCALL;
    // A constant is four floats, or 16 bytes: start 2 with n 3 writes floats 8 to 19.
    std::memcpy(st.constP + size_t(start) * 4, data, size_t(n) * 16);
    return D3D_OK;
}

// Makes a new surface on each call, stamped with the current generation so that it stops being
// valid as a target at the next reset.
HResult DeviceBase::getBackBuffer(Surface** out) {
    note("getBackBuffer");
    if (!out) return ERR_INVALIDCALL;
    SurfaceDesc d;
    d.format = params.backBufferFormat;
    d.usage = USAGE_RENDERTARGET;
    d.width = params.backBufferWidth;
    d.height = params.backBufferHeight;
    *out = new SurfaceImpl(backend, SurfaceImpl::kBackBuffer, d, generation);
    return D3D_OK;
}

HResult DeviceBase::getDepthStencilSurface(Surface** out) {
    note("getDepthStencilSurface");
    if (!out) return ERR_INVALIDCALL;
    *out = nullptr;
    // A device without an automatic depth buffer has no surface to give, which is reported as not
    // found rather than as a bad call.
    if (!params.enableAutoDepthStencil) return ERR_NOTFOUND;
    SurfaceDesc d;
    d.format = params.autoDepthStencilFormat;
    d.usage = USAGE_DEPTHSTENCIL;
    d.width = params.backBufferWidth;
    d.height = params.backBufferHeight;
    *out = new SurfaceImpl(backend, SurfaceImpl::kDepth, d, generation);
    return D3D_OK;
}

HResult DeviceBase::setRenderTarget(uint32_t index, Surface* surface) {
    auto* s = surface ? dynamic_cast<SurfaceImpl*>(surface) : nullptr;
    // Logged before the checks, so refused calls are noted too; that is why a null s has to be
    // handled here.
    notef("setRenderTarget %u %s", index, !s ? "null" : s->kind == SurfaceImpl::kBackBuffer ? "backbuffer" : "texture");
    if (index != 0 || !s || s->backend != backend) return ERR_INVALIDCALL;
    if (s->kind == SurfaceImpl::kDepth) return ERR_INVALIDCALL;
    // A back buffer surface from before a reset describes a buffer that no longer exists in that
    // form.
    if (s->kind == SurfaceImpl::kBackBuffer && s->generation != generation) return ERR_INVALIDCALL;
    // Of a texture's levels only the first can be drawn to, and only if the texture was created as
    // a render target.
    if (s->kind == SurfaceImpl::kTextureLevel && (s->level != 0 || !(s->texture->desc.usage & USAGE_RENDERTARGET)))
        return ERR_INVALIDCALL;
    // The back buffer is passed on and stored as null, so st.renderTarget holds a reference only
    // when a texture is the target.
    SurfaceImpl* target = s->kind == SurfaceImpl::kBackBuffer ? nullptr : s;
    // The backend switches first; if it fails, the old target stays bound and its reference is
    // kept.
    if (HResult hr = backendRenderTarget(target); failed(hr)) return hr;
    assignRef(st.renderTarget, target);
    return D3D_OK;
}

// The device's own depth buffer can only be switched on or off, so no surface is stored and no
// reference taken. Null switches it off, after which clear refuses depth and stencil flags.
HResult DeviceBase::setDepthStencilSurface(Surface* surface) {
    auto* s = surface ? dynamic_cast<SurfaceImpl*>(surface) : nullptr;
    notef("setDepthStencilSurface %s", s ? "depth" : "null");
    if (surface && (!s || s->backend != backend || s->kind != SurfaceImpl::kDepth || s->generation != generation))
        return ERR_INVALIDCALL;
    st.depthOff = !s;
    st.dirty |= kDirtyRender;
    return D3D_OK;
}

HResult DeviceBase::setSoftwareVertexProcessing(bool software) {
    notef("setSoftwareVertexProcessing %d", software ? 1 : 0);
    // Only a mixed device can really switch, and the switch also changes how many float constants
    // can be reached.
    if (creation.behaviorFlags & CREATE_MIXED_VERTEXPROCESSING) {
        if (st.softwareVp != software) st.dirty |= kDirtyShader;
        st.softwareVp = software;
        return D3D_OK;
    }
    // A device that is only software or only hardware keeps its mode.
    bool fixed = creation.behaviorFlags & CREATE_SOFTWARE_VERTEXPROCESSING;
    return software == fixed ? D3D_OK : ERR_INVALIDCALL;
}

bool DeviceBase::getSoftwareVertexProcessing() { return softwareProcessing(); }

HResult DeviceBase::setVertexShaderConstantF(uint32_t start, const float* data, uint32_t n) {
    notef("setVertexShaderConstantF %u %u", start, n);
    // The limit is that of the current mode, so on a mixed device the mode has to be set before
    // constants beyond the hardware range.
    if (!data || uint64_t(start) + n > floatConstantCount()) return ERR_INVALIDCALL;
    std::memcpy(st.constF + size_t(start) * 4, data, size_t(n) * 16);
    // A call with n of 0 succeeds but marks nothing, as it changed nothing.
    if (n) {
        st.dirty |= kDirtyFloatConstants;
        // The range counts whole constants, not floats, and its high end is exclusive. An empty
        // range is replaced; otherwise it grows to cover both: 4 to 8 followed by 20 to 22 becomes
        // 4 to 22.
        if (st.constFDirtyLow >= st.constFDirtyHigh) {
            st.constFDirtyLow = start;
            st.constFDirtyHigh = start + n;
        } else {
            st.constFDirtyLow = std::min(st.constFDirtyLow, start);
            st.constFDirtyHigh = std::max(st.constFDirtyHigh, start + n);
        }
    }
    return D3D_OK;
}

HResult DeviceBase::getVertexShaderConstantF(uint32_t start, float* out, uint32_t n) {
    if (!out || uint64_t(start) + n > floatConstantCount()) return ERR_INVALIDCALL;
    std::memcpy(out, st.constF + size_t(start) * 4, size_t(n) * 16);
    return D3D_OK;
}

HResult DeviceBase::setVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t n) {
    notef("setVertexShaderConstantI %u %u", start, n);
    if (!data || uint64_t(start) + n > kIntConstants) return ERR_INVALIDCALL;
    // Integer constants also come in fours, 16 bytes each.
    std::memcpy(st.constI + size_t(start) * 4, data, size_t(n) * 16);
    st.dirty |= kDirtyIntBoolConstants;
    return D3D_OK;
}

HResult DeviceBase::setVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t n) {
    notef("setVertexShaderConstantB %u %u", start, n);
    if (!data || uint64_t(start) + n > kBoolConstants) return ERR_INVALIDCALL;
    // Boolean constants are single 32-bit values, so unlike the others start isn't multiplied by
    // 4.
    std::memcpy(st.constB + start, data, size_t(n) * 4);
    st.dirty |= kDirtyIntBoolConstants;
    return D3D_OK;
}

HResult DeviceBase::setStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) {
    notef("setStreamSource %u %s %u %u", stream, buffer ? "buffer" : "null", offset, stride);
    if (stream >= 16) return ERR_INVALIDCALL;
    auto* b = buffer ? dynamic_cast<VertexBufferImpl*>(buffer) : nullptr;
    if (buffer && (!b || b->backend != backend)) return ERR_INVALIDCALL;
    StreamBinding& s = st.streams[stream];
    // Offset and stride belong to the binding, so the same buffer with a new offset still goes on
    // to be stored.
    if (s.buffer == b && s.offset == offset && s.stride == stride) return D3D_OK;
    // Taken before the old one is released: when only the offset changes both are the same buffer,
    // and releasing first could destroy it.
    if (b) b->addRef();
    if (s.buffer) s.buffer->release();
    s = StreamBinding{b, offset, stride};
    st.dirty |= kDirtyVertexInput;
    return D3D_OK;
}

HResult DeviceBase::setIndices(IndexBuffer* indices) {
    notef("setIndices %s", indices ? "buffer" : "null");
    auto* b = indices ? dynamic_cast<IndexBufferImpl*>(indices) : nullptr;
    if (indices && (!b || b->backend != backend)) return ERR_INVALIDCALL;
    if (st.indices == b) return D3D_OK;
    assignRef(st.indices, b);
    st.dirty |= kDirtyIndices;
    return D3D_OK;
}

// Gives how many vertices, or indices, a draw reads. Ten triangles need 30 as a list but 12 as a
// strip or fan, and ten lines need 20 as a list but 11 as a strip. An unknown type gives 0, which
// checkDraw treats as an error.
uint32_t DeviceBase::vertexCountOf(PrimitiveType type, uint32_t n) {
    switch (type) {
    case PT_POINTLIST: return n;
    case PT_LINELIST: return n * 2;
    case PT_LINESTRIP: return n + 1;
    case PT_TRIANGLELIST: return n * 3;
    case PT_TRIANGLESTRIP: case PT_TRIANGLEFAN: return n + 2;
    default: return 0;
    }
}

// The tests shared by the four draw calls; on success it leaves the vertex count in the caller's
// Draw.
HResult DeviceBase::checkDraw(PrimitiveType type, uint32_t primitiveCount, uint32_t* vertices) {
    if (!inScene) return ERR_INVALIDCALL;
    // The upper limit also keeps vertexCountOf within 32 bits: 0x1000000 triangles need about 50
    // million vertices.
    if (primitiveCount == 0 || primitiveCount > 0x1000000u) return ERR_INVALIDCALL;
    *vertices = vertexCountOf(type, primitiveCount);
    if (*vertices == 0) return ERR_INVALIDCALL;
    if (!st.declaration && st.fvf == 0) return ERR_INVALIDCALL;
    // The call itself is valid here, so a backend that can't draw pixel shaders gives a different
    // error from the checks above.
    if (st.pixelShader && !backendDrawsPixelShaders()) return ERR_NOTAVAILABLE;
    return D3D_OK;
}

HResult DeviceBase::drawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    notef("drawPrimitive %u %u %u", type, startVertex, primitiveCount);
    Draw d{};
    if (HResult hr = checkDraw(type, primitiveCount, &d.vertexCount); failed(hr)) return hr;
    d.type = type;
    d.primitiveCount = primitiveCount;
    d.startVertex = startVertex;
    return backendDraw(d);
}

HResult DeviceBase::drawIndexedPrimitive(PrimitiveType type, int32_t baseVertexIndex, uint32_t minIndex,
                                         uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount) {
    notef("drawIndexedPrimitive %u %d %u %u %u %u", type, baseVertexIndex, minIndex, numVertices, startIndex,
          primitiveCount);
    Draw d{};
    if (HResult hr = checkDraw(type, primitiveCount, &d.vertexCount); failed(hr)) return hr;
    if (!st.indices) return ERR_INVALIDCALL;
    // The end of the range is checked in bytes, 2 for each index. A 600-byte buffer holds 300
    // indices, so 4 triangles from index 290 need 302 and are refused.
    if ((uint64_t(startIndex) + d.vertexCount) * 2 > st.indices->desc.size) return ERR_INVALIDCALL;
    d.type = type;
    d.primitiveCount = primitiveCount;
    d.baseVertex = baseVertexIndex;
    d.minIndex = minIndex;
    d.numVertices = numVertices;
    // This pointer already includes startIndex, which is also passed on separately for backends
    // that use their own copy of the buffer; adding it to the pointer again would skip indices.
    d.indices = reinterpret_cast<const uint16_t*>(st.indices->data.data()) + startIndex;
    d.startIndex = startIndex;
    d.indexed = true;
    return backendDraw(d);
}

HResult DeviceBase::drawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                    uint32_t stride) {
    notef("drawPrimitiveUP %u %u %u", type, primitiveCount, stride);
    Draw d{};
    if (HResult hr = checkDraw(type, primitiveCount, &d.vertexCount); failed(hr)) return hr;
    if (!vertices || stride == 0) return ERR_INVALIDCALL;
    d.type = type;
    d.primitiveCount = primitiveCount;
    // The Draw carries the caller's own pointer, not a copy, so the memory must stay valid until
    // backendDraw returns.
    d.userVertices = vertices;
    d.userStride = stride;
    d.numVertices = d.vertexCount;
    HResult hr = backendDraw(d);
    // Direct3D 9 leaves stream 0 unset after a draw from user memory. It happens whether or not
    // the backend succeeded, but not when a check above refused the call. The draw's result is
    // kept aside so this call can't replace it.
    setStreamSource(0, nullptr, 0, 0);
    return hr;
}

HResult DeviceBase::drawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                           uint32_t primitiveCount, const void* indices, Format indexFormat,
                                           const void* vertices, uint32_t stride) {
    notef("drawIndexedPrimitiveUP %u %u %u %u %u %u", type, minIndex, numVertices, primitiveCount, indexFormat,
          stride);
    Draw d{};
    if (HResult hr = checkDraw(type, primitiveCount, &d.vertexCount); failed(hr)) return hr;
    // numVertices comes from the caller here, because the number of indices says nothing about how
    // many vertices the array holds.
    if (!vertices || !indices || stride == 0 || indexFormat != FMT_INDEX16 || numVertices == 0) return ERR_INVALIDCALL;
    d.type = type;
    d.primitiveCount = primitiveCount;
    d.minIndex = minIndex;
    d.numVertices = numVertices;
    d.userVertices = vertices;
    d.userStride = stride;
    d.indices = static_cast<const uint16_t*>(indices);
    d.indexed = true;
    HResult hr = backendDraw(d);
    setStreamSource(0, nullptr, 0, 0);
    // The index buffer is unset as well as stream 0, so a following drawIndexedPrimitive must bind
    // both again.
    setIndices(nullptr);
    return hr;
}

} // namespace os::d3d9
