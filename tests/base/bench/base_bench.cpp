// Speed of the paths every subsystem takes all the time: making and dropping handles (count
// records from the pool), copying them, and finding archive entries by name.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/DMFile.h"
#include "base/rcptr.h"

namespace {

void BM_AllocateRelease(benchmark::State& state) {
    for (auto _ : state) {
        noxl::rcptr<char> h;
        h.Allocate(16);
        benchmark::DoNotOptimize(h.get());
    }
}
BENCHMARK(BM_AllocateRelease);

void BM_CopyHandle(benchmark::State& state) {
    noxl::rcptr<int> h;
    h.Allocate(1);
    for (auto _ : state) {
        noxl::rcptr<int> c = h;
        benchmark::DoNotOptimize(c.get());
    }
}
BENCHMARK(BM_CopyHandle);

void BM_ArchiveFind(benchmark::State& state) {
    // An archive of 1000 entries in memory.
    std::vector<uint8_t> bytes = {'D', 'M', 'F', ' ', 0xE8, 0x03, 0, 0};
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "shader/pass" + std::to_string(i) + ".bin";
        const uint32_t len = static_cast<uint32_t>(name.size());
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(len >> (8 * b)));
        bytes.insert(bytes.end(), name.begin(), name.end());
        for (int b = 0; b < 8; ++b) bytes.push_back(0);
    }
    noxl::rcptr<unsigned char> block;
    block.Allocate(bytes.size());
    std::copy(bytes.begin(), bytes.end(), block.get());
    noxl::DData s;
    s.OpenMemory("bench", block, static_cast<int64_t>(bytes.size()), noxl::DData::kMemRead);
    noxl::DMFile archive;
    if (!archive.Open(s)) state.SkipWithError("archive did not open");
    for (auto _ : state) benchmark::DoNotOptimize(archive.Find("SHADER/PASS517.BIN"));
}
BENCHMARK(BM_ArchiveFind);

} // namespace

BENCHMARK_MAIN();
