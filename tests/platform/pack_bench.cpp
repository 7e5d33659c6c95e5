// Mounting and reading a 10,000-entry pack.
#include <benchmark/benchmark.h>

#include <string>

#include "os/text/cp932.h"
#include "platform/brkCore.h"
#include "platform/brkFile.h"
#include "platform/brkPackWriter.h"
#include "tests/support/temp_dir.h"

namespace {

// Builds the pack on disk once and keeps the entry names for the lookups. The temp folder is a
// member, so it lives as long as the path that points into it.
struct PackFixture {
    testsupport::TempDir dir;
    std::u16string path;
    std::vector<std::u16string> names;
    PackFixture() {
        brkCoreInit();
        std::vector<brkpack::Entry> entries;
        for (int i = 0; i < 10000; ++i) {
            std::string name = "Data/Folder" + std::to_string(i % 37) + "/Entry_" + std::to_string(i) + ".bin";
            brkpack::Entry e;
            e.name = os::utf8ToUtf16(name);
            // Sizes run from 64 to 263 bytes, so the 512-byte buffer of the read benchmark takes a
            // whole entry in one call.
            e.data.assign(64 + i % 200, static_cast<uint8_t>(i));
            // The name is copied before the entry is moved away below.
            names.push_back(e.name);
            entries.push_back(std::move(e));
        }
        dir.write("res.dat", brkpack::build(entries));
        path = os::utf8ToUtf16(dir.file("res.dat"));
    }
};

PackFixture& fixture() {
    // Built on the first call, which both benchmarks make before their timed loop.
    static PackFixture f;
    return f;
}

void BM_MountPack(benchmark::State& state) {
    PackFixture& f = fixture();
    for (auto _ : state) {
        if (brkFileMountPackPath(f.path.c_str()) < 0) state.SkipWithError("mount failed");
        // Unmounting inside the loop lets every pass mount into an empty list, and its cost is
        // part of the measured time.
        brkFileUnmountAll();
    }
}
BENCHMARK(BM_MountPack)->Unit(benchmark::kMillisecond);

void BM_ReadEveryEntry(benchmark::State& state) {
    PackFixture& f = fixture();
    // Mounted outside the loop, so only open, read and close are timed.
    brkFileMountPackPath(f.path.c_str());
    uint8_t buf[512];
    for (auto _ : state) {
        uint64_t total = 0;
        for (auto& name : f.names) {
            BRENK_FILE* file = brkFileOpen(BRENK_FILE_READ, name.c_str(), 0);
            if (!file) {
                state.SkipWithError("entry missing");
                break;
            }
            uint64_t got = 0;
            brkFileEnter();
            brkFileRead(sizeof buf, buf, file, &got);
            brkFileLeave();
            total += got;
            brkFileClose(file);
        }
        // Keeps the compiler from discarding the sum.
        benchmark::DoNotOptimize(total);
    }
    brkFileUnmountAll();
}
BENCHMARK(BM_ReadEveryEntry)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
