// Depth-sorted batches: groups of blended geometry registered during the frame, drawn once
// by FlushZsd from the farthest group to the nearest, consecutive elements of the same
// callback and user data merged into one draw.
#include <cstring>

#include "graphics3d/L3DRadixSort.h"
#include "graphics3d/L3DRenderer.h"

using noxl::rcptr;

namespace {

template <class T, uint32_t N>
void copyInto(noxl::DBuffer<T, N>& buffer, const T* data, uint32_t count) {
    // The old contents are overwritten at once, so the buffer may drop them when it grows; an
    // empty copy skips memcpy, whose pointers might then be null.
    buffer.GrowDiscard(count);
    if (count) std::memcpy(static_cast<void*>(buffer.GetData()), data, sizeof(T) * count);
}

float squaredLength(float x, float y, float z) { return x * x + y * y + z * z; }

} // namespace

// Leaves its result in sortedIndices and sortedIndexCount, which the next call overwrites, so the
// caller has to copy them out first. Distances are measured from the origin of the space
// sortPositions is in, and every index has to be valid for that array.
void L3DRenderer::_SortTriangles(const L3D_RENDERER_VERTEX* sortPositions, const uint16_t* indices,
                                 uint32_t indexCount, uint32_t flags) {
    // Here the indices pass through unchanged, even a trailing partial triangle.
    if ((flags & L3D_RENDERER_ZSDREGIST_ELEMENT::kKeepOrder) || indexCount < 3) {
        copyInto(sortedIndices, indices, indexCount);
        sortedIndexCount = indexCount;
        return;
    }
    const uint32_t triangles = indexCount / 3;  // a partial triangle at the end is dropped
    triangleKeys.GrowDiscard(triangles);
    float* keys = triangleKeys.GetData();
    for (uint32_t t = 0; t < triangles; ++t) {
        const float* a = sortPositions[indices[3 * t]].pos;
        const float* b = sortPositions[indices[3 * t + 1]].pos;
        const float* c = sortPositions[indices[3 * t + 2]].pos;
        // The sum of the corners is three times the centroid, so the key is nine times its squared
        // distance: a centroid at distance 2 gives 36. The common factor does not change the
        // order, which saves a division and a square root.
        keys[t] = squaredLength(a[0] + b[0] + c[0], a[1] + b[1] + c[1], a[2] + b[2] + c[2]);
    }
    const uint32_t* order = L3DRadixSort(triangles, keys);
    sortedIndices.GrowDiscard(3 * triangles);
    uint16_t* out = sortedIndices.GetData();
    for (uint32_t i = 0; i < triangles; ++i) {
        // The sort order is ascending and is read from its end: keys 36, 9, 81 give the order 1,
        // 0, 2, and the triangles come out as 2, 0, 1.
        const uint32_t t = order[triangles - 1 - i];  // farthest first
        out[3 * i] = indices[3 * t];
        out[3 * i + 1] = indices[3 * t + 1];
        out[3 * i + 2] = indices[3 * t + 2];
    }
    sortedIndexCount = 3 * triangles;
}

// Copies the request into pooled records and links the group in for the next FlushZsd. The
// returned pointer is good only until that flush, which puts the group back on the free stack for
// reuse.
_L3D_RENDERER_ZSD_REGISTGROUP* L3DRenderer::RegistZsdGroup(const L3D_RENDERER_ZSDREGIST& request) {
    if (zsdGroupFreeCount == 0) {
        const rcptr<_L3D_RENDERER_ZSD_REGISTGROUP_ALLOC> block = rcptr<_L3D_RENDERER_ZSD_REGISTGROUP_ALLOC>::Make();
        zsdGroupBlocks.AddTail(block);
        // The free stack takes back every group ever made.
        zsdGroupFree.Grow(static_cast<uint32_t>(zsdGroupBlocks.GetCount()) * _L3D_RENDERER_ZSD_REGISTGROUP_ALLOC::kCount);
        for (uint32_t i = 0; i < _L3D_RENDERER_ZSD_REGISTGROUP_ALLOC::kCount; ++i)
            zsdGroupFree[zsdGroupFreeCount++] = &block->groups[i];
    }
    // Popping only lowers the count; the array keeps its size, so the flush can push every group
    // back without growing it.
    _L3D_RENDERER_ZSD_REGISTGROUP* group = zsdGroupFree[--zsdGroupFreeCount];
    group->key = squaredLength(request.position[0], request.position[1], request.position[2]);
    // The fog is captured now because drawing happens later, when the renderer's fog may be a
    // different one.
    group->fog = _GetFog();
    group->first = nullptr;
    group->next = zsdGroups;
    zsdGroups = group;
    ++zsdGroupCount;

    // Appending through a pointer to the last link keeps the elements in request order without a
    // special case for the first; a request with no elements leaves an empty group.
    _L3D_RENDERER_ZSD_REGISTELEMENT** tail = &group->first;
    for (const L3D_RENDERER_ZSDREGIST_ELEMENT* req = request.elements; req; req = req->next) {
        if (zsdElementFreeCount == 0) {
            const rcptr<_L3D_RENDERER_ZSD_REGISTELEMENT_ALLOC> block =
                rcptr<_L3D_RENDERER_ZSD_REGISTELEMENT_ALLOC>::Make();
            zsdElementBlocks.AddTail(block);
            zsdElementFree.Grow(static_cast<uint32_t>(zsdElementBlocks.GetCount()) *
                                _L3D_RENDERER_ZSD_REGISTELEMENT_ALLOC::kCount);
            for (uint32_t i = 0; i < _L3D_RENDERER_ZSD_REGISTELEMENT_ALLOC::kCount; ++i)
                zsdElementFree[zsdElementFreeCount++] = &block->elements[i];
        }
        _L3D_RENDERER_ZSD_REGISTELEMENT* e = zsdElementFree[--zsdElementFreeCount];
        e->next = nullptr;
        e->callback = req->callback;
        e->userData = req->userData;
        e->vertexCount = req->vertexCount;
        // The geometry is copied, so the flush does not read the caller's arrays.
        copyInto(e->vertices, req->vertices, req->vertexCount);
        _SortTriangles(req->sortPositions, req->indices, req->indexCount, req->flags);
        e->indexCount = sortedIndexCount;
        copyInto(e->indices, sortedIndices.GetData(), sortedIndexCount);
        *tail = e;
        tail = &e->next;
    }
    return group;
}

void L3DRenderer::FlushZsd() {
    const uint32_t count = zsdGroupCount;
    zsdSortGroups.GrowDiscard(count);
    zsdSortKeys.GrowDiscard(count);
    uint32_t n = 0;
    // The bound on n keeps the writes inside the two arrays, which were sized from the group
    // count.
    for (_L3D_RENDERER_ZSD_REGISTGROUP* g = zsdGroups; g && n < count; g = g->next, ++n) {
        zsdSortGroups[n] = g;
        zsdSortKeys[n] = g->key;
    }
    const uint32_t* order = L3DRadixSort(n, zsdSortKeys.GetData());
    // Drawing replaces the renderer's fog with that of the groups, so the current one is kept and
    // put back after the last draw.
    const L3D_RENDERER_FOG saved = _GetFog();

    // The batch being built: either one element's own buffers or, once something joined,
    // the renderer's batch buffers.
    struct Batch {
        bool open = false;
        L3D_RENDERER_ZSDCALLBACK callback = nullptr;
        void* userData = nullptr;
        const _L3D_RENDERER_ZSD_REGISTGROUP* group = nullptr;
        const L3D_RENDERER_VERTEX* vertices = nullptr;
        uint32_t vertexCount = 0;
        const uint16_t* indices = nullptr;
        uint32_t indexCount = 0;
        bool merged = false;
    } batch;
    auto draw = [&] {
        // Covers the first element, when no batch is open yet, and batches without vertices.
        if (!batch.open || batch.vertexCount == 0) return;
        _PutFog(batch.group->fog);
        if (batch.callback)
            batch.callback(this, batch.vertices, batch.vertexCount, batch.indices, batch.indexCount, batch.userData);
    };
    // Walks the ascending order backwards, so the group with the largest key comes first.
    for (uint32_t i = n; i-- > 0;) {
        const _L3D_RENDERER_ZSD_REGISTGROUP* g = zsdSortGroups[order[i]];
        for (const _L3D_RENDERER_ZSD_REGISTELEMENT* e = g->first; e; e = e->next) {
            // A merged batch stays within the reach of 16-bit indices.
            const bool joins = batch.open && e->callback == batch.callback && e->userData == batch.userData &&
                               batch.vertexCount + e->vertexCount <= kMaxBatchVertices;
            if (!joins) {
                draw();
                // The new batch only points into the element's own buffers, so geometry that
                // nothing joins is drawn without another copy. An element that alone exceeds the
                // vertex limit also ends up here and is drawn by itself.
                batch = Batch{true, e->callback, e->userData, g, e->vertices.GetData(), e->vertexCount,
                              e->indices.GetData(), e->indexCount, false};
                continue;
            }
            // The first join moves the batch into the renderer's buffers, because appending must
            // not write into a pooled element; later joins only add to the end.
            if (!batch.merged) {
                copyInto(batchVertices, batch.vertices, batch.vertexCount);
                copyInto(batchIndices, batch.indices, batch.indexCount);
                batch.merged = true;
            }
            // This growth has to keep the contents, since the indices gathered so far stay in
            // front of the new ones.
            batchIndices.Grow(batch.indexCount + e->indexCount);
            uint16_t* idx = batchIndices.GetData() + batch.indexCount;
            // Indices are shifted past the vertices already in the batch: with 4 vertices there,
            // 0, 1, 2 become 4, 5, 6. The batch's vertex count must therefore be raised only after
            // this loop.
            for (uint32_t k = 0; k < e->indexCount; ++k)
                idx[k] = static_cast<uint16_t>(e->indices[k] + batch.vertexCount);
            batchVertices.Grow(batch.vertexCount + e->vertexCount);
            if (e->vertexCount)
                std::memcpy(static_cast<void*>(batchVertices.GetData() + batch.vertexCount), e->vertices.GetData(),
                            sizeof(L3D_RENDERER_VERTEX) * e->vertexCount);
            batch.indexCount += e->indexCount;
            batch.vertexCount += e->vertexCount;
            // Growing may have moved the storage, so both pointers are fetched again.
            batch.vertices = batchVertices.GetData();
            batch.indices = batchIndices.GetData();
        }
    }
    draw();
    _PutFog(saved);

    // Recycling waits until the last draw, because an unmerged batch still points into its
    // element. Records return to the free stacks with their buffers, ready for the next frame.
    for (_L3D_RENDERER_ZSD_REGISTGROUP* g = zsdGroups; g;) {
        for (_L3D_RENDERER_ZSD_REGISTELEMENT* e = g->first; e;) {
            _L3D_RENDERER_ZSD_REGISTELEMENT* next = e->next;
            zsdElementFree[zsdElementFreeCount++] = e;
            e = next;
        }
        _L3D_RENDERER_ZSD_REGISTGROUP* next = g->next;
        g->first = nullptr;
        zsdGroupFree[zsdGroupFreeCount++] = g;
        g = next;
    }
    zsdGroups = nullptr;
    zsdGroupCount = 0;
    alphaShaderUsed = 0;
}

// Drops groups still waiting without drawing them. The list and the free stacks point into the
// blocks, so their counts go to zero along with the blocks, and the next registration allocates
// afresh.
void L3DRenderer::freeZsd() {
    zsdGroups = nullptr;
    zsdGroupCount = 0;
    zsdGroupFreeCount = 0;
    zsdElementFreeCount = 0;
    zsdGroupBlocks.Reset();
    zsdElementBlocks.Reset();
    zsdGroupFree.Free();
    zsdElementFree.Free();
    zsdSortGroups.Free();
    zsdSortKeys.Free();
    triangleKeys.Free();
    sortedIndices.Free();
    sortedIndexCount = 0;
    batchVertices.Free();
    batchIndices.Free();
    alphaShaderUsed = 0;
}
