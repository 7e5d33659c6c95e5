// Not a test: CPU time per frame of advancing and drawing 200 animated object instances (a
// skinned two-bone tail with a spline wag and a rigid hat hanging from its tip), on the
// recording device and on Mesa through OpenGL: the best of five rounds of 60 frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "graphics3d/headless/HeadlessDevice.h"
#include "os/d3d9/gl_device.h"
#include "tests/graphics3d_instances/instance_env.h"

using noxl::rcptr;

namespace {

constexpr int kInstances = 200, kRounds = 5, kFramesPerRound = 60;

const char kModel[] = R"(model tail
part tail
  color 0xFFC08040
  uv 0 0
  uv 1 0
  uv 0 1
  material fur "fur.png"
    position -0.5 0 0
    position 0.5 0 0
    position 0 2 0
    position 0 4 0
    normal 0 0 1
    vertex 0 0 0 0
    vertex 1 0 0 1
    vertex 2 0 0 2
    vertex 3 0 0 2
    triangle 0 1 2
    triangle 2 1 3
  bone base weightmap wbase at 0 0 0
  bone tip parent base weightmap wtip at 0 2 0
  weightmap wbase
    weight 0 0 1
    weight 0 1 1
    weight 0 2 0.5
  weightmap wtip
    weight 0 2 0.5
    weight 0 3 1
  shader texlight texture fur value 1
part hat
  color 0xFF2020FF
  uv 0 0
  material felt "felt.png"
    position 0 0 0
    position 0.3 0 0
    position 0 0.3 0
    normal 0 0 1
    vertex 0 0 0 0
    vertex 1 0 0 0
    vertex 2 0 0 0
    triangle 0 1 2
group body
  entry tail
  entry hat parent tail bone tip offset 0 0.1 0
anim start 60 0 group body
  motion tail
  key 0 0 0 0 0 0 0 1 1 1 1
  motion tail bone base
  key 0 0 0 0 0 0 0 1 1 1 1
  key 30 0 0 0 0 0 0.2 0.98 1 1 1
  key 60 0 0 0 0 0 0 1 1 1 1
  motion tail bone tip
  key 0 0 0 0 0 0 0 1 1 1 1 spline
  key 30 0 0 0 0 0 0.3826834 0.9238795 1 1 1 spline
  key 60 0 0 0 0 0 0 1 1 1 1
  motion hat
  key 0 0 0.1 0 0 0 0 1 1 1 1
)";

double seconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Best {
    double cpu = 1e30, wall = 1e30;  // ms per frame of the best round
};

// Rounds of frames after one that warms the caches up; the best round counts, so that other
// work on the machine spoils as little as it can.
template <class Frame>
Best bestRound(Frame&& frame) {
    Best best;
    for (int round = 0; round <= kRounds; ++round) {
        const double cpu = seconds(CLOCK_PROCESS_CPUTIME_ID), wall = seconds(CLOCK_MONOTONIC);
        for (int f = 0; f < kFramesPerRound; ++f) frame();
        if (round == 0) continue;
        best.cpu = std::min(best.cpu, (seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu) * 1e3 / kFramesPerRound);
        best.wall = std::min(best.wall, (seconds(CLOCK_MONOTONIC) - wall) * 1e3 / kFramesPerRound);
    }
    return best;
}

// Advances and draws every instance in frames; prints the CPU time per frame (of every thread:
// Mesa rasterises in threads of its own), the wall-clock time and the OpenGL calls, then the
// time of advancing alone, the engine's share.
void run(const char* label, L3DRenderer& renderer, const rcptr<L3DObjectData>& model) {
    std::vector<rcptr<L3DObjectInstance>> instances;
    for (int i = 0; i < kInstances; ++i) {
        rcptr<L3DObjectInstance> o = renderer.CreateObjectInstance(model, L3D_OBJINST_DESC());
        o->transform.position = {float(i % 20) - 10.0f, float(i / 20) * 4.0f - 20.0f, 0};
        o->SetAnim(o->CreateAnim(), 1);
        for (int f = 0; f < i % 60; ++f) o->ForwardAnimFrame();
        instances.push_back(o);
    }
    LMat view, projection;
    const D3DXVECTOR3 eye = {0, 0, 60}, at = {0, 0, 0}, up = {0, 1, 0};
    D3DXMatrixLookAtRH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovRH(&projection, 0.8f, 4.0f / 3.0f, 1.0f, 200.0f);
    renderer.SetViewProjection(view, projection);
    const float a[4] = {1, 1, 1, 1}, b[4] = {0.3f, 0.3f, 0.3f, 1};
    os::d3d9::Device* d = renderer.device->device;
    uint64_t frames = 0;
    const uint64_t calls = os::d3d9::glCallCount();
    const Best drawn = bestRound([&] {
        d->beginScene();
        for (auto& o : instances) {
            o->ForwardAnimFrame();
            renderer.DrawObjectInstance(a, b, *o);
        }
        renderer.FlushZsd();
        d->endScene();
        d->present();
        ++frames;
    });
    const uint64_t callsPerFrame = (os::d3d9::glCallCount() - calls) / frames;
    const Best advanced = bestRound([&] {
        for (auto& o : instances) o->ForwardAnimFrame();
    });
    std::printf("%s: %d instances, %.3f ms CPU per frame (update and draw), %.3f ms wall clock, %llu OpenGL calls\n",
                label, kInstances, drawn.cpu, drawn.wall, static_cast<unsigned long long>(callsPerFrame));
    std::printf("%s: advancing alone %.3f ms CPU per frame\n", label, advanced.cpu);
}

class Bench : public insttest::InstanceTest {};

TEST_F(Bench, RecordingDevice) {
    createRenderer();
    run("recording device", *renderer, insttest::modelOf(kModel));
}

TEST(BenchGl, Mesa) {
    l3d::HeadlessDevice gl;
    if (!gl.Open(640, 480, kL3DWantMipmap)) GTEST_SKIP() << "no OpenGL 3.3";
    rcptr<L3DRenderer> renderer = rcptr<L3DRenderer>::Make();
    noxl::DData archive;
    ASSERT_TRUE(archive.Open(RENDERER_ARCHIVE));
    renderer->Create(rcptr<L3DDevice>::View(&gl.device), nullptr, archive);
    run("Mesa", *renderer, insttest::modelOf(kModel));
    renderer->Release();
}

} // namespace
