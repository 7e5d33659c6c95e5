// Benchmark, not a test: CPU time per frame of registering 2,000 depth-sorted groups (one
// blended element of 12 triangles each, its triangles sorted) and flushing them into a
// callback that draws nothing. Usage: graphics3d_renderer_bench [frames]
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "graphics3d/L3DRenderer.h"

namespace {

uint64_t g_indices = 0;
void sink(L3DRenderer*, const L3D_RENDERER_VERTEX*, uint32_t, const uint16_t*, uint32_t indexCount, void*) {
    g_indices += indexCount;
}

double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 200;
    constexpr int kGroups = 2000, kVertices = 24, kIndices = 36;
    std::vector<L3D_RENDERER_VERTEX> vertices(kVertices);
    std::vector<uint16_t> indices(kIndices);
    for (int i = 0; i < kVertices; ++i) vertices[i].pos[0] = static_cast<float>(i % 5), vertices[i].pos[2] = static_cast<float>(i);
    for (int i = 0; i < kIndices; ++i) indices[i] = static_cast<uint16_t>((i * 7) % kVertices);
    // Four materials in turn, so that some neighbours merge and some do not.
    int users[4];
    std::vector<L3D_RENDERER_ZSDREGIST> requests(kGroups);
    std::vector<L3D_RENDERER_ZSDREGIST_ELEMENT> elements(kGroups);
    uint32_t seed = 1;
    for (int g = 0; g < kGroups; ++g) {
        L3D_RENDERER_ZSDREGIST_ELEMENT& e = elements[g];
        e = {nullptr, kVertices, vertices.data(), vertices.data(), kIndices, indices.data(), sink, &users[(g / 3) % 4], 0};
        seed = seed * 1664525u + 1013904223u;
        requests[g].position[2] = -static_cast<float>(seed >> 12) / 256.0f;
        requests[g].elements = &e;
    }
    L3DRenderer renderer;
    double best = 1e9, total = 0;
    for (int f = 0; f < frames; ++f) {
        const double t0 = cpuSeconds();
        for (const L3D_RENDERER_ZSDREGIST& r : requests) renderer.RegistZsdGroup(r);
        renderer.FlushZsd();
        const double t = cpuSeconds() - t0;
        total += t;
        if (t < best) best = t;
    }
    std::printf("RegistZsdGroup + FlushZsd, %d groups: %.3f ms per frame on average, %.3f ms best (%d frames, %llu indices)\n",
                kGroups, 1e3 * total / frames, 1e3 * best, frames, static_cast<unsigned long long>(g_indices));
    return 0;
}
