// Effect drawing: every drawn part of every live root becomes view-space triangles in one
// depth-sorted group per root; the flush draws them unlit and blended by the image's blend kind.
#include <cstring>

#include "base/LMessage.h"
#include "graphics3d/L3DEffectMessages.h"
#include "graphics3d/L3DDevice.h"
#include "graphics3d/L3DEffectDraw.h"
#include "graphics3d/L3DEffectManager.h"
#include "graphics3d/L3DRenderer.h"
#include "graphics3d/L3DTexture.h"

using namespace os::d3d9;

namespace {

constexpr uint32_t kSortedFlags = 1;
constexpr uint32_t kOrderedFlags = 1 | L3D_RENDERER_ZSDREGIST_ELEMENT::kKeepOrder;
constexpr int32_t kTrailModel = -5;

// Vertices come column by column, upper before lower: 0 and 1 on the left, 2 and 3 on the right.
// The two triangles share the edge from 1 to 2.
constexpr uint16_t kQuadIndices[] = {0, 1, 2, 2, 1, 3};
// Two planes of six vertices, 0 to 5 and 6 to 11, each three columns by two rows. Two quads a
// plane make 8 triangles, so 24 indices.
constexpr uint16_t kCrossIndices[] = {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5, 6, 7, 8, 8, 7, 9, 8, 9, 10, 10, 9, 11};
// Tied to kOrder in buildElement: vertices 0 to 5 are the upper two rows taken column by column, 6
// to 8 the bottom row. Changing one table without the other scrambles the triangles.
constexpr uint16_t kGridIndices[] = {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5, 1, 6, 3, 3, 6, 7, 3, 7, 5, 5, 7, 8};

struct StripIndices {
    // Enough for every sample and the live points.
    uint16_t values[6 * (L3D_EFFECT_TRACKER::kSamples + 1)];
    // Quad k joins vertex pair k to pair k + 1, so k = 1 gives 2, 3, 4, 4, 3, 5. The table is
    // built once for the longest trail and a shorter one uses just its front.
    StripIndices() {
        for (uint16_t k = 0; k <= L3D_EFFECT_TRACKER::kSamples; ++k) {
            const uint16_t b = static_cast<uint16_t>(2 * k);
            const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1),
                                      uint16_t(b + 3)};
            std::memcpy(values + 6 * k, quad, sizeof(quad));
        }
    }
};
const StripIndices kStrip;

struct GridIndices {
    uint16_t values[3 * 24];
    // Repeats the nine-vertex grid for three planes by shifting its indices: plane 2 starts at
    // vertex 18, so its first triangle is 18, 19, 20.
    GridIndices() {
        for (int plane = 0; plane < 3; ++plane)
            for (int i = 0; i < 24; ++i) values[plane * 24 + i] = static_cast<uint16_t>(9 * plane + kGridIndices[i]);
    }
};
const GridIndices kGrid;

// Rounds to nearest and saturates, so 0.5 gives 127.5 + 0.5 = 128. The range tests come first
// because converting a float outside the byte range is undefined.
uint8_t channel(float c) {
    if (c >= 1.0f) return 255;
    if (!(c > 0.0f)) return 0; // NaN too
    return static_cast<uint8_t>(c * 255.0f + 0.5f);
}

// Takes red, green, blue, alpha floats and packs them with alpha in the top byte: {1, 0.5, 0, 1}
// becomes 0xFFFF8000.
uint32_t colourOf(const float* rgba) {
    return uint32_t(channel(rgba[3])) << 24 | uint32_t(channel(rgba[0])) << 16 | uint32_t(channel(rgba[1])) << 8 |
           channel(rgba[2]);
}

// Treats the point as a row vector with w = 1 and drops the fourth column, so it suits affine
// matrices such as world and view, not a projection.
void transformPoint(float* out, float x, float y, float z, const D3DXMATRIX& m) {
    out[0] = x * m._11 + y * m._21 + z * m._31 + m._41;
    out[1] = x * m._12 + y * m._22 + z * m._32 + m._42;
    out[2] = x * m._13 + y * m._23 + z * m._33 + m._43;
}

L3D_RENDERER_VERTEX vertexAt(const float* p, const D3DXMATRIX& m, uint32_t colour, float u, float v) {
    L3D_RENDERER_VERTEX out{};
    transformPoint(out.pos, p[0], p[1], p[2], m);
    out.diffuse = colour;
    out.uv[0] = u;
    out.uv[1] = v;
    return out;
}

// The pivot-relative grid of the built-in models: column and row values in model units.
struct Grid {
    // Index 0 is the left column or the top row. Row values fall as v goes from vA to vB, since
    // model y points up.
    float col[3], row[3], u[3], v[3];
};

} // namespace

// Null before Init and after Release, so callers test the result before using it.
LSeManager* L3DEffectManager::seManager() const { return renderer_ ? renderer_->seManager.get() : nullptr; }

// Texture j is looked up under the definition's name with j appended, "abc0" and "abc1" for a
// definition "abc". Without a renderer the entries still exist, with null textures, so image
// records can index them.
void L3DEffectManager::loadTextures(const std::vector<uint8_t>& flags) {
    textures_.resize(flags.size());
    for (size_t j = 0; j < flags.size(); ++j) {
        L3D_EFFECT_TEXTURE& t = textures_[j];
        if (renderer_) {
            char file[300];
            std::snprintf(file, sizeof(file), "%s%zu", name_, j);
            t.texture = renderer_->LoadTexture(file, static_cast<uint32_t>(pack_), flags[j]);
        }
        // Each texture carries one pair per blend kind, so Draw can pass the address of a ready
        // pair as user data. The pair borrows the texture pointer that t.texture keeps alive;
        // textures_ must therefore stay put until the flush has run the callbacks.
        for (int k = 0; k < kL3DEffectBlendKinds; ++k) {
            t.pairs[k].blend = k;
            t.pairs[k].texture = t.texture ? t.texture->texture : nullptr;
        }
    }
}

// Fills the element's vertices in view space and points its request at them. The indices are
// borrowed from a static table or from the model, and a count of 0 tells Draw to leave the element
// out.
void L3DEffectManager::buildElement(_L3D_EFFECT_ZSDPART& element, const L3D_EFFECT_WORKPART& part,
                                    const D3DXMATRIX& view) {
    const L3D_EFFECT_IMAGE& image = images_[static_cast<size_t>(part.image)];
    std::vector<L3D_RENDERER_VERTEX>& out = element.vertices;
    out.clear();
    const uint32_t colour = colourOf(part.drawColour);
    const float cx = image.pivotX, cy = image.pivotY;
    const float uMid = (image.uA + image.uB) * 0.5f, vMid = (image.vA + image.vB) * 0.5f;
    // The pivot is a fraction of the unit square that lands on the origin: a pivot of 0.5, 0.5
    // gives columns -0.5, 0, 0.5 and rows 0.5, 0, -0.5.
    const Grid g{{-cx, 0.5f - cx, 1.0f - cx}, {cy, cy - 0.5f, cy - 1.0f}, {image.uA, uMid, image.uB},
                 {image.vA, vMid, image.vB}};
    D3DXMATRIX wv;
    D3DXMatrixMultiply(&wv, &part.worldMatrix, &view);
    const uint16_t* indices = nullptr;
    uint32_t indexCount = 0;

    // A built-in vertex from grid column c, row r, placed on axes (colAxis, rowAxis).
    auto gridVertex = [&](int c, int r, int colAxis, int rowAxis, bool twoRows, const D3DXMATRIX& m) {
        float p[3] = {0, 0, 0};
        // With two rows, the second is the bottom edge (entry 2), not the middle, so the shape
        // covers the full height.
        const int row = twoRows && r == 1 ? 2 : r;
        p[colAxis] = g.col[c];
        p[rowAxis] = g.row[row];
        out.push_back(vertexAt(p, m, colour, g.u[c], g.v[row]));
    };
    auto quad = [&](const D3DXMATRIX& m) {
        for (int c = 0; c < 3; c += 2)
            for (int r = 0; r < 2; ++r) gridVertex(c, r, 0, 1, true, m);
        indices = kQuadIndices;
        indexCount = 6;
    };

    switch (part.model) {
    case -1: quad(wv); break;
    case -2:
        // Both planes keep their rows on y; the columns lie on x in the first and on z in the
        // second, so the planes cross along the line x = z = 0.
        for (int plane = 0; plane < 2; ++plane)
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 2; ++r) gridVertex(c, r, plane == 0 ? 0 : 2, 1, true, wv);
        indices = kCrossIndices;
        indexCount = 24;
        break;
    case -3: {
        static constexpr int kOrder[9][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
        // Column axis and row axis of each plane, 0 to 2 for x to z: the xy, zy and zx planes, 27
        // vertices in all.
        static constexpr int kAxes[3][2] = {{0, 1}, {2, 1}, {2, 0}};
        for (const auto& axes : kAxes)
            for (const auto& cr : kOrder) gridVertex(cr[0], cr[1], axes[0], axes[1], false, wv);
        indices = kGrid.values;
        indexCount = 72;
        break;
    }
    case -4: {
        // Facing the camera: the view's rotation undone before the view is applied.
        D3DXMATRIX m, unrotate, t;
        // The world matrix is not used here because its rotation would turn the quad away from the
        // camera. Scale and the part's own rotation go first, so the part can still spin within
        // the screen plane.
        D3DXMatrixMultiply(&m, &part.root->playScaling, &part.scaleMatrix);
        D3DXMatrixMultiply(&m, &m, &part.rotationMatrix);
        D3DXMatrixIdentity(&unrotate);
        // The transpose stands in for the inverse, which holds while the view's upper 3x3 is a
        // pure rotation. It cancels against the view multiplied in below.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) unrotate.m[i][j] = view.m[j][i];
        D3DXMatrixMultiply(&m, &m, &unrotate);
        D3DXMatrixTranslation(&t, part.position[0], part.position[1], part.position[2]);
        D3DXMatrixMultiply(&m, &m, &t);
        D3DXMatrixMultiply(&m, &m, &view);
        quad(m);
        break;
    }
    case kTrailModel: {
        const L3D_EFFECT_TRACKER* t = part.tracker;
        if (!t) break;
        const L3D_EFFECT_WORKROOT* root = part.root;
        const bool live = root->trailA && root->trailB;
        // Quads are one fewer than points, and the live ends add a point: 3 samples give 2 quads
        // alone and 3 with live ends. Zero or less leaves indexCount at 0.
        const int32_t n = t->count - (live ? 0 : 1);
        if (n <= 0) break;
        for (int32_t i = 0; i < t->count; ++i) {
            const L3D_EFFECT_TRACKER::Sample& s = t->samples[i];
            // A fresh sample has its full life and sits at uB; ageing slides it towards uA. With a
            // life of 3 out of 12 it lies a quarter of the way from uA. Samples are world
            // positions, so the view alone is applied.
            const float u = image.uA + static_cast<float>(s.life) * t->inverseLife * (image.uB - image.uA);
            out.push_back(vertexAt(s.a, view, colour, u, image.vA));
            out.push_back(vertexAt(s.b, view, colour, u, image.vB));
        }
        // Ties the ribbon to where the ends are now, so it does not lag behind between two
        // samples.
        if (live) {
            out.push_back(vertexAt(root->trailA, view, colour, image.uB, image.vA));
            out.push_back(vertexAt(root->trailB, view, colour, image.uB, image.vB));
        }
        indices = kStrip.values;
        indexCount = static_cast<uint32_t>(6 * n);
        break;
    }
    default: {
        if (part.model < kTrailModel) lFatalError(l3d::emsg::BadModel(), part.model);
        const L3D_EFFECT_MODEL& model = models_[static_cast<size_t>(part.model)];
        for (const L3D_EFFECT_MODEL_VERTEX& v : model.vertices) {
            float c[4];
            // The product is taken in floats before conversion, so a part colour above 1 can
            // brighten a dark vertex; channel limits the result.
            for (int i = 0; i < 4; ++i) c[i] = v.colour[i] * part.drawColour[i];
            out.push_back(vertexAt(v.position, wv, colourOf(c), image.uA + (image.uB - image.uA) * v.st[0],
                                   image.vA + (image.vB - image.vA) * v.st[1]));
        }
        indices = model.indices.data();
        indexCount = static_cast<uint32_t>(model.indices.size());
        break;
    }
    }
    L3D_RENDERER_ZSDREGIST_ELEMENT& r = element.request;
    r.vertexCount = static_cast<uint32_t>(out.size());
    // Taken after the last push_back, since a growing vector moves its storage.
    r.vertices = r.sortPositions = out.data();
    r.indexCount = indexCount;
    r.indices = indices;
}

void L3DEffectManager::Draw() {
    if (!renderer_) return;
    const D3DXMATRIX& view = renderer_->view;
    for (L3D_EFFECT_WORKROOT* root = live_; root; root = root->next) {
        const L3D_RENDERER_ZSDREGIST_ELEMENT* first = nullptr;
        const L3D_RENDERER_ZSDREGIST_ELEMENT** tail = &first;
        // Restarts for each root: the elements are free again once RegistZsdGroup has copied the
        // previous root's geometry.
        size_t k = 0;
        for (const L3D_EFFECT_WORKPART* part = root->drawList; part; part = part->drawNext) {
            if (part->image < 0 || static_cast<size_t>(part->image) >= images_.size())
                lFatalError(l3d::emsg::BadImage(), part->image,
                            static_cast<int32_t>(images_.size()));
            const L3D_EFFECT_IMAGE& image = images_[static_cast<size_t>(part->image)];
            if (image.blend < 0 || image.blend >= kL3DEffectBlendKinds)
                lFatalError(l3d::emsg::BadBlend(), image.blend);
            // Elements are held by pointer, so growing the vector leaves the requests already
            // linked in this root's chain where they are.
            if (k == elements_.size()) {
                // A block of 64 elements at a time, each with the one draw callback.
                for (int i = 0; i < 64; ++i) {
                    elements_.push_back(std::make_unique<_L3D_EFFECT_ZSDPART>());
                    elements_.back()->request.callback = &L3DEffectManager::_DrawCallback;
                    elements_.back()->vertices.reserve(256);
                }
            }
            _L3D_EFFECT_ZSDPART& element = *elements_[k];
            element.request.userData = &textures_[static_cast<size_t>(image.texture)].pairs[image.blend];
            element.request.flags = image.blend == 1 ? kOrderedFlags : kSortedFlags;
            element.request.next = nullptr;
            buildElement(element, *part, view);
            if (element.request.indexCount == 0) continue; // a trail with nothing to show yet
            *tail = &element.request;
            // Appending through the address of the last link keeps the chain in drawList order,
            // lowest draw key first.
            tail = &element.request.next;
            ++k;
        }
        if (!first) continue;
        L3D_RENDERER_ZSDREGIST request;
        D3DXMATRIX wv;
        // The whole group is placed by the view-space origin of the root's own part, however far
        // its other parts have moved.
        D3DXMatrixMultiply(&wv, &root->part.worldMatrix, &view);
        request.position[0] = wv._41;
        request.position[1] = wv._42;
        request.position[2] = wv._43;
        request.elements = first;
        renderer_->RegistZsdGroup(request);
    }
}

void L3DEffectManager::_DrawCallback(L3DRenderer* renderer, const L3D_RENDERER_VERTEX* vertices, uint32_t vertexCount,
                                     const uint16_t* indices, uint32_t indexCount, void* userData) {
    // Source and destination factors by blend kind: 0 is ordinary alpha blending, 1 adds light
    // scaled by alpha, 3 multiplies what is already there.
    static constexpr uint32_t kBlends[kL3DEffectBlendKinds][2] = {
        {BLEND_SRCALPHA, BLEND_INVSRCALPHA}, {BLEND_SRCALPHA, BLEND_ONE},         {BLEND_ONE, BLEND_INVSRCALPHA},
        {BLEND_DESTCOLOR, BLEND_ZERO},       {BLEND_INVDESTCOLOR, BLEND_INVSRCALPHA}, {BLEND_DESTCOLOR, BLEND_ONE},
    };
    const L3D_EFFECT_BLENDPAIR& pair = *static_cast<const L3D_EFFECT_BLENDPAIR*>(userData);
    L3DDevice& d = *renderer->device;
    d.ResetState();
    // The built-in shapes are flat and must show from both sides. Depth writes are off so that a
    // translucent triangle does not hide one drawn after it.
    d.SetStateRender(RS_CULLMODE, CULL_NONE);
    d.SetStateRender(RS_ZWRITEENABLE, 0);
    d.SetStateRender(RS_ALPHABLENDENABLE, 1);

    // The unlit pass: vertices are already in view space, so only the projection is applied.
    d.SetStateRender(RS_FOGENABLE, renderer->fogOn ? 1 : 0);
    if (renderer->fogOn) d.SetStateRender(RS_FOGCOLOR, renderer->fogColour);
    renderer->_SetVShader(9, 0);
    D3DXMATRIX transposed;
    // Transposed so that each of registers 1 to 4 holds a column of the projection, and one dot
    // product with the position gives one clip coordinate. The fog values go in register 0.
    D3DXMatrixTranspose(&transposed, &renderer->projection);
    const float fog[4] = {renderer->fogScale, renderer->fogOffset, 0.0f, 0.0f};
    d.device->setVertexShaderConstantF(1, &transposed.m[0][0], 4);
    d.device->setVertexShaderConstantF(0, fog, 1);

    if (pair.blend < 0 || pair.blend >= kL3DEffectBlendKinds)
        lFatalError(l3d::emsg::BadBlend(), pair.blend);
    d.SetStateRender(RS_SRCBLEND, kBlends[pair.blend][0]);
    d.SetStateRender(RS_DESTBLEND, kBlends[pair.blend][1]);
    d.SetStateTexture(0, pair.texture);
    d.FlushState();
    d.device->drawIndexedPrimitiveUP(PT_TRIANGLELIST, 0, vertexCount, indexCount / 3, indices, FMT_INDEX16, vertices,
                                     sizeof(L3D_RENDERER_VERTEX));
    // Direct3D 9 clears stream 0 and the index buffer after a draw from user memory, so the
    // remembered bindings no longer hold and must be forgotten.
    d.lastStreamSource = nullptr;
    d.lastIndices = nullptr;
}
