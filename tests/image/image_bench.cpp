// Conversion and resampling speed of a 1024 x 1024 image between common kinds,
// reported as megapixels per second.
#include <benchmark/benchmark.h>

#include <random>

#include "image/DImageTransfer.h"

using namespace noxl;

namespace {

constexpr uint32_t kSize = 1024;

// The fixed seed gives each benchmark the same source bytes for a given size and kind. Rows are
// filled over the whole pitch, any padding included.
void fill(DImage& img, uint32_t w, uint32_t h, uint32_t kind) {
    img.Create(w, h, kind);
    std::mt19937 rng(1);
    uint8_t* p = img.Lock();
    for (uint32_t i = 0; i < img.GetPitch() * h; ++i) p[i] = static_cast<uint8_t>(rng());
}

// Call it after the timing loop, when iterations() holds the final count. kIsRate divides by the
// elapsed time: 100 calls of 1,048,576 pixels in 0.5 s give about 210.
void report(benchmark::State& state, uint64_t pixelsPerCall) {
    state.counters["MPix/s"] = benchmark::Counter(static_cast<double>(pixelsPerCall) * state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
}

// The destination kind comes first, then the source kind, as in the transfer calls.
template <uint32_t D, uint32_t S>
void BM_ConvertSameSize(benchmark::State& state) {
    DImage src, dst;
    fill(src, kSize, kSize, S);
    dst.Create(kSize, kSize, D);
    for (auto _ : state) {
        DImageConvertFiltered(dst, kSize, kSize, src, kSize, kSize);
        // Makes the compiler treat the written pixels as observed, so it cannot drop the
        // conversion. Both images are created before the loop and stay out of the timing.
        benchmark::ClobberMemory();
    }
    report(state, uint64_t{kSize} * kSize);
}

template <uint32_t D, uint32_t S>
void BM_CopyColorFillAlpha(benchmark::State& state) {
    DImage src, dst;
    fill(src, kSize, kSize, S);
    dst.Create(kSize, kSize, D);
    for (auto _ : state) {
        DImageCopyColorFillAlpha(dst, kSize, kSize, src, kSize, kSize, 255);
        benchmark::ClobberMemory();
    }
    report(state, uint64_t{kSize} * kSize);
}

// Resampling 1024 x 1024 into the size given by the argument (shrink or enlarge).
template <uint32_t D, uint32_t S>
void BM_Resample(benchmark::State& state) {
    const uint32_t out = static_cast<uint32_t>(state.range(0));
    DImage src, dst;
    fill(src, kSize, kSize, S);
    dst.Create(out, out, D);
    for (auto _ : state) {
        DImageConvertFiltered(dst, out, out, src, kSize, kSize);
        benchmark::ClobberMemory();
    }
    // Counts source pixels whatever the output size, so a run to 2048 writes four times the pixels
    // it reports.
    report(state, uint64_t{kSize} * kSize);
}

template <uint32_t K>
void BM_ReduceMip(benchmark::State& state) {
    DImage src, dst;
    fill(src, kSize, kSize, K);
    dst.Create(kSize / 2, kSize / 2, K);
    for (auto _ : state) {
        DImageReduceMip(dst, kSize / 2, kSize / 2, src, kSize, kSize);
        benchmark::ClobberMemory();
    }
    report(state, uint64_t{kSize} * kSize);
}

} // namespace

BENCHMARK(BM_ConvertSameSize<DIMG_BGRA8888, DIMG_RGBA8888>);
BENCHMARK(BM_ConvertSameSize<DIMG_BGRA8888, DIMG_RGB888>);
BENCHMARK(BM_ConvertSameSize<DIMG_ARGB4444, DIMG_RGBA8888>);
BENCHMARK(BM_ConvertSameSize<DIMG_RGB565, DIMG_RGB888>);
BENCHMARK(BM_ConvertSameSize<DIMG_RGBA8888, DIMG_YCBCR888>);
BENCHMARK(BM_CopyColorFillAlpha<DIMG_BGRA8888, DIMG_RGB888>);
// 512 is an exact halving, 700 an uneven ratio and 2048 an exact doubling.
BENCHMARK(BM_Resample<DIMG_BGRA8888, DIMG_RGBA8888>)->Arg(512)->Arg(700)->Arg(2048);
BENCHMARK(BM_Resample<DIMG_RGB565, DIMG_RGB888>)->Arg(512)->Arg(1500);
BENCHMARK(BM_ReduceMip<DIMG_BGRA8888>);
BENCHMARK(BM_ReduceMip<DIMG_ARGB4444>);

BENCHMARK_MAIN();
