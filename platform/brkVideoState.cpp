// The video object's state cache: what was last sent to the device, and what the caller set,
// which device set-up sends again after a reset.
#include "platform/brkVideoObject.h"

using namespace os::d3d9;

namespace {

// Sends the value unless the cell already holds it.
template <class Send>
void cached(BRENK_VIDEO_STATE& cell, uint32_t value, Send send) {
    // The set flag keeps a cell that was never sent apart from one that holds 0. Without it, a
    // first request for 0 could match an empty cell and never reach the device.
    if (cell.set && cell.value == value) return;
    // A failed send leaves the cell as it was, so the cache never claims a value the device
    // refused and the same request is tried again next time.
    if (failed(send())) return;
    cell.value = value;
    cell.set = 1;
}

bool ready(BRENK_VIDEO* v) { return v && v->device; }

} // namespace

void brkMswVideoSetRenderState(BRENK_VIDEO* v, uint32_t state, uint32_t value) {
    // The range test has to pass before the state indexes cache.render. An unknown state is
    // dropped without a report.
    if (!ready(v) || state >= kRenderStateCount || !isRenderState(state)) return;
    cached(v->cache.render[state], value, [&] { return v->device->setRenderState(state, value); });
}

void brkMswVideoSetTextureStageState(BRENK_VIDEO* v, uint32_t stage, uint32_t type, uint32_t value) {
    if (!ready(v) || stage >= kTextureStageCount || type >= kTextureStageStateCount || !isTextureStageState(type))
        return;
    cached(v->cache.stage[stage][type], value, [&] { return v->device->setTextureStageState(stage, type, value); });
}

void brkMswVideoSetSamplerState(BRENK_VIDEO* v, uint32_t sampler, uint32_t type, uint32_t value) {
    // Direct3D 9 numbers its sampler states from 1, so type 0 is refused like one past the end.
    if (!ready(v) || sampler >= kSamplerCount || type == 0 || type >= kSamplerStateCount) return;
    cached(v->cache.sampler[sampler][type], value, [&] { return v->device->setSamplerState(sampler, type, value); });
}

void brkMswVideoSetTexture(BRENK_VIDEO* v, uint32_t sampler, BRENK_VIDEO_TEXTURE* texture) {
    if (!ready(v) || sampler >= kSamplerCount) return;
    BaseTexture* t = texture ? texture->texture : nullptr;
    BRENK_VIDEO_CACHE& c = v->cache;
    // One bit for each sampler tells "null was bound" from "nothing sent yet"; sampler 3 uses bit
    // value 8. The mask has 32 bits, so kSamplerCount must not exceed 32.
    if ((c.textureSet & (1u << sampler)) && c.texture[sampler] == t) return;
    if (failed(v->device->setTexture(sampler, t))) return;
    c.texture[sampler] = t;
    c.textureSet |= 1u << sampler;
}

void brkMswVideoSetFVF(BRENK_VIDEO* v, uint32_t fvf) {
    if (!ready(v)) return;
    BRENK_VIDEO_CACHE& c = v->cache;
    // An FVF and a vertex declaration replace each other on the device, so only the one set last
    // may count as cached. Bit value 4 of shaderSet means that a declaration is the current one.
    if (!(c.shaderSet & 4) && c.fvf.set && c.fvf.value == fvf) return;
    if (failed(v->device->setFVF(fvf))) return;
    c.fvf = {fvf, 1};
    c.declaration = nullptr;
    c.shaderSet &= ~4u;
}

void brkMswVideoSetDeclaration(BRENK_VIDEO* v, uint32_t index) {
    if (!ready(v) || index >= 5 || !v->declarations[index]) return;
    BRENK_VIDEO_CACHE& c = v->cache;
    VertexDeclaration* d = v->declarations[index];
    if ((c.shaderSet & 4) && c.declaration == d) return;
    if (failed(v->device->setVertexDeclaration(d))) return;
    c.declaration = d;
    c.shaderSet |= 4;
    // Setting FVF A, then a declaration, then FVF A again must send all three; clearing this flag
    // stops the last call from matching the old value.
    c.fvf.set = 0;
}

void brkMswVideoSetBuiltinShaders(BRENK_VIDEO* v, bool on) {
    if (!ready(v)) return;
    BRENK_VIDEO_CACHE& c = v->cache;
    // Turning the shaders off binds null, which hands the work back to the fixed pipeline. A null
    // pixelShader with on set does the same for the pixel stage alone.
    VertexShader* vs = on ? v->vertexShader : nullptr;
    PixelShader* ps = on ? v->pixelShader : nullptr;
    // Bit values 1 and 2 track the vertex and pixel shader separately, so if one call fails the
    // other is still recorded and only the failed one is sent again.
    if (!((c.shaderSet & 1) && c.vertexShader == vs) && succeeded(v->device->setVertexShader(vs))) {
        c.vertexShader = vs;
        c.shaderSet |= 1;
    }
    if (!((c.shaderSet & 2) && c.pixelShader == ps) && succeeded(v->device->setPixelShader(ps))) {
        c.pixelShader = ps;
        c.shaderSet |= 2;
    }
}

void brkMswVideoSetStream(BRENK_VIDEO* v, uint32_t stream, BRENK_VIDEO_BUFCACHE* cache, uint32_t stride) {
    if (!ready(v) || stream >= 16) return;
    VertexBuffer* b = cache ? cache->vertices : nullptr;
    BRENK_VIDEO_STREAM& s = v->cache.stream[stream];
    // The stride is part of the comparison, since the same buffer read with another stride is a
    // different binding.
    if (s.set && s.buffer == b && s.stride == stride) return;
    if (failed(v->device->setStreamSource(stream, b, 0, stride))) return;
    s = {b, 0, stride, 1};
}

void brkMswVideoSetIndices(BRENK_VIDEO* v, BRENK_VIDEO_BUFCACHE* cache) {
    if (!ready(v)) return;
    IndexBuffer* b = cache ? cache->indices : nullptr;
    BRENK_VIDEO_CACHE& c = v->cache;
    if (c.indicesSet && c.indices == b) return;
    if (failed(v->device->setIndices(b))) return;
    c.indices = b;
    c.indicesSet = 1;
}

// Unbinds an object from the slots tracked here and must run before the object is released. A
// later object could get the same address, and a stale pointer would then make the setters skip a
// binding that is needed.
void _brkMswVideoCacheForget(BRENK_VIDEO* v, const void* object) {
    if (!v || !object) return;
    BRENK_VIDEO_CACHE& c = v->cache;
    for (uint32_t s = 0; s < kSamplerCount; ++s)
        if (c.texture[s] == object) {
            // The set bit stays on, because null is now what the device holds and a later request
            // for null can be skipped.
            if (v->device) v->device->setTexture(s, nullptr);
            c.texture[s] = nullptr;
        }
    for (uint32_t s = 0; s < 16; ++s)
        if (c.stream[s].buffer == object) {
            if (v->device) v->device->setStreamSource(s, nullptr, 0, 0);
            c.stream[s].buffer = nullptr;
        }
    if (c.indices == object) {
        if (v->device) v->device->setIndices(nullptr);
        c.indices = nullptr;
    }
    if (c.vertexShader == object) {
        if (v->device) v->device->setVertexShader(nullptr);
        c.vertexShader = nullptr;
    }
    if (c.pixelShader == object) {
        if (v->device) v->device->setPixelShader(nullptr);
        c.pixelShader = nullptr;
    }
}
