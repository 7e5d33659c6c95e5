// The sprite pass: every renderer a flat 2D screen under an orthographic projection, its rects
// as textured quads sent from memory in batches of one texture and one blend kind.
#include "game/Sprite.h"
#include "game/System.h"
#include "graphics3d/L3DDevice.h"
#include "graphics3d/L3DRenderer.h"
#include "graphics3d/L3DTexture.h"
#include "os/d3dx/d3dx.h"

using namespace os::d3d9;

namespace tz {

namespace {

// A batch holds at most this many quads: it breaks before the vertex or index buffer fills.
bool batchFull(uint32_t n, uint32_t m) {
    // Each quad adds 4 vertices and 6 indices, so the vertex test trips first: after 31 quads n is
    // 124 and 124 + 4 reaches 128, while m is only 186. An empty batch never counts as full.
    return n + 4 >= SpriteManager::kBatchVertices || m + 6 >= SpriteManager::kBatchIndices;
}

// Quads gather in the manager's shared arrays; n and m count the vertices and indices used so far.
// The reference keeps the texture alive until the batch has been sent.
struct Batch {
    SpriteManager& manager;
    L3DDevice& device;
    noxl::rcptr<L3DTexture> texture;
    uint32_t n = 0, m = 0;

    void flush() {
        // Rects without a texture are drawn with none bound. States are flushed right before the
        // draw, so the batch gets the blend that setBlend set last.
        device.SetStateTexture(0, texture ? texture->texture : nullptr);
        device.FlushState();
        device.device->drawIndexedPrimitiveUP(PT_TRIANGLELIST, 0, n, m / 3, manager.indices, FMT_INDEX16,
                                              manager.vertices, sizeof(L3D_RENDERER_VERTEX));
        // A draw from memory leaves no stream source and no index buffer bound: the cache
        // must not claim otherwise, or the next 3D draw skips binding its own.
        device.lastStreamSource = nullptr;
        device.lastIndices = nullptr;
        texture.Release();
        n = m = 0;
    }
};

} // namespace

// Skips the state calls when the kind is already current. Force is for when the device no longer
// matches the remembered kind, as after the ResetState in SpriteManager::draw.
void SpriteManager::setBlend(int32_t kind, bool force) {
    if (!force && kind == blend) return;
    blend = kind;
    if (!owner) return;
    L3DDevice& d = owner->device;
    switch (kind) {
    case 0:
    case 1:
        d.SetStateRender(RS_ALPHABLENDENABLE, 1);
        d.SetStateRender(RS_SRCBLEND, BLEND_SRCALPHA);
        d.SetStateRender(RS_DESTBLEND, kind == 0 ? BLEND_INVSRCALPHA : BLEND_ONE);
        // A pixel of alpha 0 would leave the target's colour unchanged under both kinds, so the
        // alpha test drops it.
        d.SetStateRender(RS_ALPHATESTENABLE, 1);
        d.SetStateRender(RS_ALPHAFUNC, CMP_GREATER);
        d.SetStateRender(RS_ALPHAREF, 0);
        break;
    case 2:
        d.SetStateRender(RS_ALPHABLENDENABLE, 1);
        d.SetStateRender(RS_SRCBLEND, BLEND_ONE);
        d.SetStateRender(RS_DESTBLEND, BLEND_INVSRCALPHA);
        // The source colour is added unscaled here, so a pixel of alpha 0 can still brighten the
        // target; the alpha test has to be off or it would be lost.
        d.SetStateRender(RS_ALPHATESTENABLE, 0);
        break;
    default: break;
    }
}

void SpriteManager::draw() {
    if (!owner || !owner->device.device || !owner->renderer) return;
    L3DDevice& d = owner->device;
    // The reset comes first so that it cannot undo the states set below. Depth testing is off
    // because drawing order alone decides which rect covers which.
    d.ResetState();
    d.SetStateRender(RS_ZENABLE, 0);
    d.SetStateTexStage(0, TSS_ALPHAOP, TOP_MODULATE);
    setBlend(0, true);
    for (BRENK_LIST_NODE* node = renderers.next; node != brkListHead(&renderers); node = node->next)
        static_cast<SpriteRenderer*>(brkListItem(&renderers, node))->draw();
}

// Relies on SpriteManager::draw having checked the device and renderer and set the common states.
// The batch is local, so quads of two renderers, which may differ in projection, never share a
// draw.
void SpriteRenderer::draw() {
    SpriteManager& m = *owner;
    L3DRenderer& r = *m.owner->renderer;
    D3DXMATRIX projection;
    // Bottom is the height and top is 0, so y grows downwards from the top-left corner in logical
    // units. The corners' z of 0 lies within the -1 to 1 depth range.
    D3DXMatrixOrthoOffCenterRH(&projection, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, -1.0f,
                               1.0f);
    r._SetTransform(r.identity, r.identity, projection);
    Batch batch{m, m.owner->device, {}};
    // Follows the links between non-empty levels, so empty ones cost nothing; -1 ends the walk.
    for (int32_t l = firstLevel; l >= 0 && static_cast<uint32_t>(l) < levelCount; l = levels[l].next) {
        BRENK_LIST& list = levels[l].rects;
        for (BRENK_LIST_NODE* node = list.next; node != brkListHead(&list); node = node->next) {
            SpriteRect& rect = *static_cast<SpriteRect*>(brkListItem(&list, node));
            if (!(rect.flags & kSpriteEnabled)) continue;
            const noxl::rcptr<L3DTexture> none;
            const noxl::rcptr<L3DTexture>& texture = rect.image ? rect.image->texture : none;
            // Pending quads go out before this rect touches the batch or the blend, since they
            // need the texture and blend they were gathered under.
            if (((texture.get() != batch.texture.get() || rect.blend != m.blend) && batch.n > 0) ||
                batchFull(batch.n, batch.m))
                batch.flush();
            rect.update();
            batch.texture = texture;
            L3D_RENDERER_VERTEX* v = m.vertices + batch.n;
            for (int i = 0; i < 4; ++i) v[i] = rect.corners[i];
            uint16_t* idx = m.indices + batch.m;
            const uint16_t n = static_cast<uint16_t>(batch.n);
            // Two triangles share the edge from left-bottom to right-top. The second quad of a
            // batch, with n = 4, gets 4, 5, 6 and 6, 5, 7.
            idx[0] = n;
            idx[1] = static_cast<uint16_t>(n + 1);
            idx[2] = static_cast<uint16_t>(n + 2);
            idx[3] = static_cast<uint16_t>(n + 2);
            idx[4] = static_cast<uint16_t>(n + 1);
            idx[5] = static_cast<uint16_t>(n + 3);
            batch.n += 4;
            batch.m += 6;
            // Must stay after the flush above: set earlier, the new blend would apply to the quads
            // still waiting.
            m.setBlend(rect.blend, false);
        }
    }
    if (batch.n > 0) batch.flush();
    batch.texture.Release();
}

void SpriteRect::update() {
    if (flags & kSpriteRecomputeCorners) {
        // Script values: the sums are formed in 64 bits before they become floats.
        const int64_t W = renderer->width, H = renderer->height;
        int64_t left, right, top, bottom;
        // Reversing mirrors the span across the screen. With W 640, drawX 100, pivotX 10 and
        // drawWidth 50 the plain span is 90 to 140 and the reversed one 500 to 550.
        if (!(flags & kSpriteDrawReverseX)) {
            left = int64_t{drawX} - pivotX;
            right = left + drawWidth;
        } else {
            left = W - drawX + pivotX - drawWidth;
            right = W - drawX + pivotX;
        }
        if (!(flags & kSpriteDrawReverseY)) {
            top = int64_t{drawY} - pivotY;
            bottom = top + drawHeight;
        } else {
            top = H - drawY + pivotY - drawHeight;
            bottom = H - drawY + pivotY;
        }
        const float l = static_cast<float>(left) - renderer->halfPixelX;
        const float r = static_cast<float>(right) - renderer->halfPixelX;
        const float t = static_cast<float>(top) - renderer->halfPixelY;
        const float b = static_cast<float>(bottom) - renderer->halfPixelY;
        const float xs[4] = {l, l, r, r}, ys[4] = {t, b, t, b};
        for (int i = 0; i < 4; ++i) {
            corners[i].pos[0] = xs[i];
            corners[i].pos[1] = ys[i];
            corners[i].pos[2] = 0.0f;
        }
        if (drawRotation != 0.0f) {
            // The pivot lands on drawX, or on W - drawX when reversed: in the example above 90 +
            // 10 = 100 and 550 - 10 = 540, less the half-pixel shift.
            const float cx = flags & kSpriteDrawReverseX ? r - static_cast<float>(pivotX) : l + static_cast<float>(pivotX);
            const float cy = flags & kSpriteDrawReverseY ? b - static_cast<float>(pivotY) : t + static_cast<float>(pivotY);
            D3DXMATRIX rotation;
            // With y pointing down, the negated angle makes a positive drawRotation turn
            // anticlockwise on screen. The corners were just rebuilt unrotated, so turns do not
            // add up over updates.
            D3DXMatrixRotationZ(&rotation, -drawRotation);
            for (L3D_RENDERER_VERTEX& v : corners) {
                const D3DXVECTOR3 p{v.pos[0] - cx, v.pos[1] - cy, v.pos[2]};
                D3DXVECTOR3 q;
                D3DXVec3TransformNormal(&q, &p, &rotation);
                v.pos[0] = cx + q.x;
                v.pos[1] = cy + q.y;
                v.pos[2] = q.z;
            }
        }
    }
    if (flags & kSpriteRecomputeMap) {
        // Texels become fractions of the image: mapX 32 and mapWidth 64 in an image 256 wide give
        // u from 0.125 to 0.375.
        const float iw = 1.0f / static_cast<float>(image ? image->width : 1);
        const float ih = 1.0f / static_cast<float>(image ? image->height : 1);
        float uL = static_cast<float>(mapX) * iw, uR = static_cast<float>(int64_t{mapX} + mapWidth) * iw;
        float vT = static_cast<float>(mapY) * ih, vB = static_cast<float>(int64_t{mapY} + mapHeight) * ih;
        // Swapping the edges flips the picture inside the rect while its corners stay where they
        // are.
        if (flags & kSpriteMapReverseX) std::swap(uL, uR);
        if (flags & kSpriteMapReverseY) std::swap(vT, vB);
        const float us[4] = {uL, uL, uR, uR}, vs[4] = {vT, vB, vT, vB};
        for (int i = 0; i < 4; ++i) {
            corners[i].uv[0] = us[i];
            corners[i].uv[1] = vs[i];
        }
    }
    // Later frames reuse the stored corners, so a change to position, size, rotation or map shows
    // only once its flag is set again.
    flags &= ~(kSpriteRecomputeCorners | kSpriteRecomputeMap);
}

} // namespace tz
