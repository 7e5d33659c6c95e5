/*
 * Sets up and tears down the resources that drawing shares, and keeps the current view, fog and
 * shader register state. Create loads a vertex shader for each kind and bone variant from an
 * archive, then starts the sound and effect managers on top of the device; Release lets the
 * managers and object instances go before the shaders and the device. SetViewProjection stores the
 * matrices and marks the derived ones stale, and the getters recompute them on first use. Textures
 * are looked up in the device by a key of pack and name before a new one is made.
 */
#include "graphics3d/L3DRenderer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/DsndManager.h"
#include "audio/LSeManager.h"
#include "base/DMFile.h"
#include "base/DText.h"
#include "base/LMessage.h"
#include "graphics3d/L3DDevice.h"
#include "graphics3d/L3DRendererMessages.h"
#include "graphics3d/L3DTexture.h"
#include "graphics3d/L3DVShader.h"

using noxl::rcptr;

namespace {

struct ShaderKind {
    const char* name;
    int32_t matrixBase;
};
// Per kind: its archive name and the first constant register of its matrix block.
constexpr ShaderKind kKindTable[L3DRenderer::kShaderKinds] = {
    {"normal", 8}, {"highlight", 9}, {"furlight", 9}, {"texlight", 7}, {"texhighlight", 8},
    {"texfurlight", 8}, {"edge", 7}, {"line", 5}, {"linecolor", 6}, {"nolight", 5},
};
constexpr int32_t kMatrixStride = 3;

// The determinant of m without row r and column c.
float minorOf(const LMat& m, int r, int c) {
    int rows[3], cols[3];
    for (int i = 0, j = 0, k = 0; i < 4; ++i) {
        if (i != r) rows[j++] = i;
        if (i != c) cols[k++] = i;
    }
    // Reads through the surviving indices: with r = 1, rows is 0, 2, 3, so e(1, 0) comes from row
    // 2 of m.
    auto e = [&](int i, int j) { return m.m[rows[i]][cols[j]]; };
    return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) - e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
           e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
}

// The inverse of m into out (the adjugate over the determinant); false, out untouched, when
// m is singular.
bool invert(const LMat& m, LMat& out) {
    // All cofactors are finished before out is written, so m and out may be the same matrix.
    float cofactor[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) cofactor[r][c] = ((r + c) & 1 ? -1.0f : 1.0f) * minorOf(m, r, c);
    float det = 0.0f;
    for (int c = 0; c < 4; ++c) det += m.m[0][c] * cofactor[0][c];
    // Only an exact zero or a non-finite determinant is refused; a nearly singular matrix still
    // gives a result, with very large elements.
    if (det == 0.0f || !std::isfinite(det)) return false;
    const float inverse = 1.0f / det;
    // The swapped indices on out do the transposition that turns cofactors into the adjugate.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[c][r] = cofactor[r][c] * inverse;
    return true;
}

// One fog channel as a byte: clamped to 0..1 first (NaN counts as 0), so that no value can
// spill into the neighbouring channels; rounded to nearest, ties to even.
uint32_t fogChannel(float v) {
    // Written as a negated comparison because each ordered comparison with NaN is false; v <= 0
    // would let NaN through.
    if (!(v > 0.0f)) return 0;
    if (v > 1.0f) v = 1.0f;
    return static_cast<uint32_t>(std::lrint(v * 255.0f));
}

} // namespace

L3DRenderer::L3DRenderer() {
    D3DXMatrixIdentity(&identity);
    view = projection = viewProjection = viewProjectionTransposed = identity;
    inverseViewProjection = inverseProjection = identity;
}

L3DRenderer::~L3DRenderer() { Release(); }

void L3DRenderer::Create(const rcptr<L3DDevice>& deviceRef, const rcptr<noxl::DsndManager>& soundRef,
                         noxl::DData& archiveStream) {
    device = deviceRef;
    frameRate = 60;
    soundManager = soundRef;
    D3DXMatrixIdentity(&identity);
    fogOn = false;
    names._ClearNnid();

    noxl::DMFile archive;
    if (!archive.Open(archiveStream)) lFatalError("%s", l3d::rmsg::ArchiveUnreadable());
    auto entryName = [](int kind, int variant, char (&entry)[64]) {
        std::snprintf(entry, sizeof entry, "%s_b%d", kKindTable[kind].name, variant);
    };
    {
        // Every shader the renderer takes starts being made at once; each creation below waits
        // for its own.
        std::vector<noxl::DData> streams(kShaderKinds * kBoneVariants);
        // Holds addresses of elements of streams, which is given its full size up front so that
        // they stay valid.
        std::vector<noxl::DData*> found;
        for (int kind = 0; kind < kShaderKinds; ++kind) {
            for (int variant = 0; variant < kBoneVariants; ++variant) {
                char entry[64];
                entryName(kind, variant, entry);
                noxl::DData& stream = streams[size_t(kind * kBoneVariants + variant)];
                // An absent entry is just left out of this early pass; the creation loop below
                // makes it fatal.
                if (archive.OpenEntry(stream, entry)) found.push_back(&stream);
            }
        }
        device->PrepareVShaders(found);
    }
    for (int kind = 0; kind < kShaderKinds; ++kind) {
        matrixBase[kind] = kKindTable[kind].matrixBase;
        matrixStride[kind] = kMatrixStride;
        for (int variant = 0; variant < kBoneVariants; ++variant) {
            char entry[64];
            entryName(kind, variant, entry);
            noxl::DData stream;
            if (!archive.OpenEntry(stream, entry)) lFatalError(l3d::rmsg::ShaderMissing(), kKindTable[kind].name);
            device->CreateVShader(vertexShaders[kind * kBoneVariants + variant], stream);
        }
    }
    archive.Close();

    zsdGroups = nullptr;
    zsdGroupCount = 0;
    sortedIndexCount = 0;
    systemName = names.AddNnid("system");

    // Without a sound manager no seManager is made here, so StopAll and Release test for it.
    if (soundManager) {
        seManager = rcptr<LSeManager>::Make();
        seManager->SetSoundManager(soundManager);
        seManager->SetVelocityFactor(static_cast<float>(frameRate));
    }
    effectManager = rcptr<L3DEffectManager>::Make();
    effectManager->Init(rcptr<L3DRenderer>::View(this));
}

// The destructor calls this too. After an earlier call the manager handles are null and the
// instance list is empty, so those steps are skipped.
void L3DRenderer::Release() {
    if (effectManager) effectManager->Release();
    effectManager.Release();
    if (seManager) seManager->Release();
    seManager.Release();
    while (objectInstances.GetCount() > 0) {
        const auto head = objectInstances.Begin();
        // Local handles to the node and the instance are kept because Release may take the
        // instance off the list while it runs.
        const rcptr<L3DRendererInstance> instance = noxl::DList<L3DRendererInstance>::GetValue(head);
        instance->Release();
        // An instance that did not take itself off the list is taken off here, so that the
        // loop always ends.
        if (objectInstances.GetCount() > 0 && objectInstances.Begin().get() == head.get()) objectInstances.Erase(head);
    }
    objectInstances.Reset();
    names._ClearNnid();
    systemName = nullptr;
    freeZsd();
    boneMatrices.Free();
    for (rcptr<L3DVShader>& s : vertexShaders) s.Release();
    soundManager.Release();
    device.Release();
}

void L3DRenderer::StopAll() {
    // The head is asked for anew each time, so the loop ends only if _StopVoice takes the voice
    // off the active list.
    if (seManager)
        while (LSeManager::_VOICEINFO* voice = seManager->GetActiveHead()) seManager->_StopVoice(voice);
    if (effectManager) effectManager->FreeAllRoots();
}

void L3DRenderer::_AddObjectInstance(const rcptr<L3DRendererInstance>& instance) { objectInstances.AddTail(instance); }

void L3DRenderer::RemoveObjectInstance(const L3DRendererInstance* instance) {
    for (auto it = objectInstances.Begin(); !objectInstances.IsEnd(it); it = noxl::DList<L3DRendererInstance>::GetNext(it)) {
        if (noxl::DList<L3DRendererInstance>::GetValue(it).get() == instance) {
            // Returning at once matters: the erased position must not be used to step on. An
            // instance that is not listed is ignored.
            objectInstances.Erase(it);
            return;
        }
    }
}

// Pack 3 and name "wood" give "3/wood", so equal names in different packs stay apart.
void L3DRenderer::_TextureKey(char* out, size_t size, uint32_t pack, const char* name) {
    std::snprintf(out, size, "%u/%s", pack, name);
}

// flags matters only when the texture is first created; one found under the key is returned as it
// is.
rcptr<L3DTexture> L3DRenderer::LoadTexture(const char* name, uint32_t pack, uint32_t flags) {
    char key[300];
    _TextureKey(key, sizeof key, pack, name);
    rcptr<L3DTexture> texture = device->FindTexture(key);
    if (!texture) device->CreateTexturePack(texture, key, pack, name, flags != 0);
    return texture;
}

void L3DRenderer::SetViewProjection(const LMat& v, const LMat& p) {
    view = v;
    projection = p;
    D3DXMatrixMultiply(&viewProjection, &view, &projection);
    D3DXMatrixTranspose(&viewProjectionTransposed, &viewProjection);
    // Marks all derived values stale. Writing view or projection directly would leave the getters
    // returning old results.
    matrixCacheFlags = 0;
}

const LMat& L3DRenderer::GetInverseViewProjection() {
    if (!(matrixCacheFlags & 1)) {
        // A singular matrix yields identity, and that is cached too, so the inversion is not tried
        // again until the next SetViewProjection.
        if (!invert(viewProjection, inverseViewProjection)) inverseViewProjection = identity;
        matrixCacheFlags |= 1;
    }
    return inverseViewProjection;
}

const LMat& L3DRenderer::GetInverseProjection() {
    if (!(matrixCacheFlags & 2)) {
        if (!invert(projection, inverseProjection)) inverseProjection = identity;
        matrixCacheFlags |= 2;
    }
    return inverseProjection;
}

const float* L3DRenderer::GetAspectFactors() {
    if (!(matrixCacheFlags & 4)) {
        // Taking a screen corner back through the projection gives the view's half extents. If the
        // projection scales x by 1 and y by 2, y / x is 0.5 and x / y is 2.
        const D3DXVECTOR3 corner = {1.0f, 1.0f, 0.0f};
        D3DXVECTOR3 p;
        D3DXVec3TransformCoord(&p, &corner, &GetInverseProjection());
        aspectFactors[0] = p.y / p.x;
        aspectFactors[1] = p.x / p.y;
        matrixCacheFlags |= 4;
    }
    return aspectFactors;
}

// Gives the factors for distance * scale + offset, which is 1 at start and 0 at end. Start 10 and
// end 30 give -0.05 and 1.5, so distance 20 yields 0.5. Equal distances are refused, as the span
// would be a zero divisor.
bool l3dLinearFog(bool enabled, float start, float end, float& scale, float& offset) {
    scale = 0.0f;
    offset = 0.0f;
    if (!enabled || start == end) return false;
    const float span = end - start;
    scale = -1.0f / span;
    offset = end / span;
    return true;
}

void L3DRenderer::SetFog(float red, float green, float blue) {
    // Packed as red, green, blue from high to low: (1, 0.5, 0) becomes 0xFF8000.
    fogColour = fogChannel(red) << 16 | fogChannel(green) << 8 | fogChannel(blue);
}

void L3DRenderer::_PutFog(const L3D_RENDERER_FOG& fog) {
    fogOn = fog.on;
    fogColour = fog.colour;
    fogScale = fog.scale;
    fogOffset = fog.offset;
}

void L3DRenderer::_SetVShader(int kind, int variant) {
    // For kind "normal", variant 1 starts at register 8 + 3 * 1 = 11.
    _SetVShaderRegisters(kind, variant, matrixBase[kind] + matrixStride[kind] * variant);
}

bool L3DRenderer::_MatchOptionName(const char* stored, int32_t length, const char* name) {
    // Only the reference's own bytes: the pool goes on with other names after them.
    char text[264];
    // The cap of 263 leaves room for the terminator in the 264-byte buffer; a null pointer or a
    // length of 0 or less copies nothing.
    const size_t n = stored && length > 0 ? (length < 263 ? static_cast<size_t>(length) : 263) : 0;
    if (n) std::memcpy(text, stored, n);
    text[n] = 0;
    const size_t got = noxl::DTextGetString(text, sizeof text, text);
    // Lengths are compared first, so a name that is only the beginning of another does not match.
    return got == std::strlen(name) && std::memcmp(text, name, got) == 0;
}
