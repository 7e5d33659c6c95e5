// Mutation fuzzer for the picture readers: DimgLoad (BMP, PNG, both DGI forms, JPEG)
// and os::convertDib. Not a ctest test; build it in a sanitizer tree and run it by hand:
//
//   cmake -S . -B build/fuzz-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DENGINE_SANITIZE=ON
//   cmake --build build/fuzz-asan --target fuzz_image
//   build/fuzz-asan/tests/fuzz_image/fuzz_image <format> [seconds] [seed]
//       format: bmp, png, dgi, jpeg, dib, spi or all (each format gets the seconds;
//       default 120); spi: pictures for the test plug-ins of tests/image, which DimgLoad
//       offers them after the built-in readers refuse (every run loads those plug-ins)
//   build/fuzz-asan/tests/fuzz_image/fuzz_image replay <file>      (DimgLoad)
//   build/fuzz-asan/tests/fuzz_image/fuzz_image replay-dib <file>  (convertDib)
//
// With clang the same source also builds fuzz_image_lf, a libFuzzer target (configure a
// tree with CC=clang CXX=clang++ -DENGINE_SANITIZE=ON and
// -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link):
//   fuzz_image seeds <corpus-folder>         (the GCC build writes the seeds)
//   fuzz_image_lf -max_total_time=300 -timeout=10 <corpus-folder>
// Its inputs start with one byte: 'D' a packed DIB for convertDib, 'P' DimgLoad into an
// image that already has content, anything else DimgLoad into an empty image.
//
// Seeds come from the fixture writers and libjpeg; every input gets 1 to 4 mutations
// (bit flips, special bytes, truncation, insertion, deletion, copies, 16- and 32-bit
// fields set to boundary values). PNG-based inputs usually get their chunk CRCs mended
// afterwards so the mutations reach the decoder. On a sanitizer report, or when one
// input runs longer than 10 seconds, the input is written to "fuzz_image_crash.bin" in
// the working folder (a DIB input: 4-byte little-endian header length, header, bits).
// Claims of huge pictures are not faults: allocations above 64 MiB fail here with
// std::bad_alloc, which the driver counts as "capped", and so are DIB inputs whose
// header claims more than 4 MiB of pixels.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

// The death callback lives in the sanitizer runtime, which only sanitizer builds link.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(FUZZ_ASAN)
#include <sanitizer/common_interface_defs.h>
#define FUZZ_HAVE_SANITIZER_CALLBACK 1
#endif

#include "base/DData.h"
#include "image/DimgLoad.h"
#include "os/msgbox/msgbox.h"
#include "os/plugin/plugin.h"
#include "os/plugin/spi.h"
#include "tests/image/jpeg_writer.h"
#include "tests/support/image_writers.h"

extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

// ---- Allocation cap --------------------------------------------------------------------
namespace {
constexpr size_t kAllocCap = size_t{64} << 20;
void* capped(size_t n, size_t align) {
    if (n > kAllocCap) throw std::bad_alloc();
    if (n == 0) n = 1;
    void* p = align <= alignof(std::max_align_t) ? std::malloc(n) : std::aligned_alloc(align, (n + align - 1) / align * align);
    if (!p) throw std::bad_alloc();
    return p;
}
} // namespace
void* operator new(size_t n) { return capped(n, 0); }
void* operator new[](size_t n) { return capped(n, 0); }
void* operator new(size_t n, std::align_val_t a) { return capped(n, static_cast<size_t>(a)); }
void* operator new[](size_t n, std::align_val_t a) { return capped(n, static_cast<size_t>(a)); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    try {
        return capped(n, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    try {
        return capped(n, 0);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Saving the input under test -------------------------------------------------------
const uint8_t* g_current = nullptr;
size_t g_currentSize = 0;
Bytes g_saved;  // the bytes g_current points at

void writeCurrent() {
    int fd = ::open("fuzz_image_crash.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    size_t done = 0;
    while (done < g_currentSize) {
        ssize_t n = ::write(fd, g_current + done, g_currentSize - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}
void onDeath() { writeCurrent(); }
[[maybe_unused]] void onAlarm(int) {
    writeCurrent();
    const char msg[] = "fuzz_image: input ran over 10 s; saved to fuzz_image_crash.bin\n";
    ssize_t ignored = ::write(2, msg, sizeof msg - 1);
    (void)ignored;
    _exit(3);
}
void setCurrent(const Bytes& b) {
    g_saved = b;
    g_current = g_saved.data();
    g_currentSize = g_saved.size();
}

// ---- Feeding -----------------------------------------------------------------------------
volatile unsigned g_sink = 0;

// The readers' debug log goes nowhere: millions of refusals would flood the terminal.
void silenceLog() {
    os::setDebugOutputHook([](std::string_view) {});
}

// Only the working test plug-ins (the failing one would answer first), linked into a
// fresh folder for the loader and removed once they are open.
void loadPlugins() {
    char dir[] = "/tmp/fuzz_image_spi.XXXXXX";
    if (!mkdtemp(dir)) return;
    std::vector<std::string> links;
    for (const char* n : {"spi_good.spi", "spi_other.spi"}) {
        links.push_back(std::string(dir) + "/" + n);
        if (symlink((std::string(FUZZ_IMAGE_PLUGIN_DIR) + "/" + n).c_str(), links.back().c_str()) != 0)
            links.pop_back();
    }
    noxl::_DSusieInitFolder(dir);
    for (const std::string& l : links) unlink(l.c_str());
    rmdir(dir);
}

// convertDib allocates the whole picture twice; claims beyond this are skipped.
constexpr uint64_t kDibClaimCap = uint64_t{4} << 20;
enum class Outcome { Loaded, Refused, Capped };

Outcome feedLoad(const Bytes& bytes, bool precreate) {
    noxl::rcptr<unsigned char> block;
    block.Allocate(bytes.empty() ? 1 : bytes.size());
    if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
    noxl::DData stream;
    if (!stream.OpenMemory("fuzz.img", block, static_cast<int64_t>(bytes.size()), noxl::DData::kMemRead))
        return Outcome::Refused;
    noxl::DImage image;
    // An image with content: the readers must respect Create's rules for it.
    if (precreate) image.Create(5, 3, noxl::DIMG_RGBA8888);
    try {
        if (!noxl::DimgLoad(stream, image)) return Outcome::Refused;
    } catch (const std::bad_alloc&) {
        return Outcome::Capped;
    }
    // Touch every pixel so a wrong size shows up under the sanitizer.
    const uint8_t* p = image.LockConst();
    unsigned sum = 0;
    for (uint32_t y = 0; y < image.GetHeight(); ++y)
        for (uint32_t x = 0; x < image.GetWidth() * image.GetBytesPerPixel(); ++x) sum += p[y * image.GetPitch() + x];
    image.Unlock();
    g_sink = g_sink + sum;
    return Outcome::Loaded;
}

// A DIB input: 4-byte header length, the header block, the bits block.
Bytes packDib(const Bytes& info, const Bytes& bits) {
    Bytes b(4);
    const uint32_t n = static_cast<uint32_t>(info.size());
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(n >> (8 * i));
    b.insert(b.end(), info.begin(), info.end());
    b.insert(b.end(), bits.begin(), bits.end());
    return b;
}

Outcome feedDib(const Bytes& packed) {
    if (packed.size() < 4) return Outcome::Refused;
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(packed[i]) << (8 * i);
    if (n > packed.size() - 4) return Outcome::Refused;
    // Exact-size copies so a read past either block is caught.
    Bytes info(packed.begin() + 4, packed.begin() + 4 + n);
    Bytes bits(packed.begin() + 4 + n, packed.end());
    if (info.size() >= sizeof(SpiBitmapInfoHeader)) {
        SpiBitmapInfoHeader h;
        std::memcpy(&h, info.data(), sizeof h);
        const uint64_t w = static_cast<uint64_t>(h.width < 0 ? -static_cast<int64_t>(h.width) : h.width);
        const uint64_t lines = static_cast<uint64_t>(h.height < 0 ? -static_cast<int64_t>(h.height) : h.height);
        if ((w * 4 + 4) * lines > kDibClaimCap) return Outcome::Capped;
    }
    os::Bgr24Image out;
    try {
        if (!os::convertDib(info.empty() ? nullptr : info.data(), info.size(), bits.empty() ? nullptr : bits.data(),
                            bits.size(), out))
            return Outcome::Refused;
    } catch (const std::bad_alloc&) {
        return Outcome::Capped;
    }
    if (out.pixels.size() != static_cast<size_t>(out.pitch) * out.height || out.pitch < 3 * out.width) {
        std::fprintf(stderr, "convertDib: inconsistent output %ux%u pitch %u size %zu\n", out.width, out.height,
                     out.pitch, out.pixels.size());
        onDeath();
        std::abort();
    }
    return Outcome::Loaded;
}

// ---- Seeds ---------------------------------------------------------------------------------
std::mt19937 g_rng;
uint32_t rnd(uint32_t n) { return n ? static_cast<uint32_t>(g_rng() % n) : 0; }

testsupport::BmpSpec bmpSeed(int32_t w, int32_t h, uint16_t bits) {
    testsupport::BmpSpec s;
    s.width = w;
    s.height = h;
    s.bitCount = bits;
    const uint32_t lineBytes = (static_cast<uint32_t>(w) * bits + 7) / 8;
    const uint32_t lines = static_cast<uint32_t>(h < 0 ? -h : h);
    for (uint32_t y = 0; y < lines; ++y) {
        Bytes line(lineBytes);
        for (auto& v : line) v = static_cast<uint8_t>(rnd(256));
        s.lines.push_back(line);
    }
    if (bits <= 8) {
        s.palette.resize(4u << bits);
        for (auto& v : s.palette) v = static_cast<uint8_t>(rnd(256));
        s.paletteEntries = 1u << bits;
        s.coloursUsed = 1u << bits;
    }
    return s;
}

std::vector<Bytes> bmpSeeds() {
    std::vector<Bytes> out;
    for (uint16_t bits : {1, 4, 8, 16, 24, 32}) {
        out.push_back(testsupport::writeBmp(bmpSeed(5, 3, bits)));
        out.push_back(testsupport::writeBmp(bmpSeed(3, -2, bits)));
    }
    {  // a short palette
        testsupport::BmpSpec s = bmpSeed(6, 2, 8);
        s.coloursUsed = 4;
        s.paletteEntries = 4;
        s.palette.resize(16);
        for (auto& l : s.lines)
            for (auto& v : l) v &= 3;
        out.push_back(testsupport::writeBmp(s));
    }
    {  // 32 bits with masks after a 40-byte header, and a longer header
        testsupport::BmpSpec s = bmpSeed(2, 2, 32);
        s.compression = 3;
        s.writeMasks = true;
        out.push_back(testsupport::writeBmp(s));
        s.writeMasks = false;
        s.headerSize = 108;
        out.push_back(testsupport::writeBmp(s));
    }
    out.push_back(testsupport::writeBmp(bmpSeed(1, 1, 8)));
    return out;
}

Bytes zlibCompress(const Bytes& raw) {
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(n);
    compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 6);
    out.resize(n);
    return out;
}

Bytes pngSeed(uint32_t w, uint32_t h, uint8_t colourType, uint8_t depth, bool interlaced, bool trns, bool zlib) {
    testsupport::PngSpec s;
    s.width = w;
    s.height = h;
    s.colourType = colourType;
    s.bitDepth = depth;
    s.interlaced = interlaced;
    const int ch = colourType == 2 ? 3 : colourType == 6 ? 4 : colourType == 4 ? 2 : 1;
    const uint32_t entries = colourType == 3 ? std::min<uint32_t>(1u << depth, 7) : 0;
    const uint32_t limit = colourType == 3 ? entries : (1u << depth);
    for (uint32_t i = 0; i < w * h * ch; ++i) s.samples.push_back(static_cast<uint16_t>(rnd(limit)));
    if (colourType == 3) {
        for (uint32_t i = 0; i < 3 * entries; ++i) s.palette.push_back(static_cast<uint8_t>(rnd(256)));
        if (trns)
            for (uint32_t i = 0; i < entries - 1; ++i) s.trns.push_back(static_cast<uint8_t>(rnd(256)));
    } else if (trns && (colourType == 0 || colourType == 2)) {
        for (int i = 0; i < (colourType == 0 ? 1 : 3); ++i) {
            const uint32_t v = rnd(limit);
            s.trns.push_back(static_cast<uint8_t>(v >> 8));
            s.trns.push_back(static_cast<uint8_t>(v));
        }
    }
    if (zlib) s.compress = zlibCompress;
    return testsupport::writePng(s);
}

std::vector<Bytes> pngSeeds() {
    std::vector<Bytes> out;
    struct Row {
        uint8_t ct, depth;
        bool trns;
    };
    const Row rows[] = {{0, 1, false}, {0, 2, true}, {0, 4, false}, {0, 8, true}, {0, 16, true}, {2, 8, false},
                        {2, 8, true},  {2, 16, true}, {3, 1, true},  {3, 2, false}, {3, 4, true},  {3, 8, true},
                        {3, 8, false}, {4, 8, false}, {4, 16, false}, {6, 8, false}, {6, 16, false}};
    bool zlib = false;
    for (const Row& r : rows) {
        out.push_back(pngSeed(5, 3, r.ct, r.depth, false, r.trns, zlib));
        out.push_back(pngSeed(9, 7, r.ct, r.depth, true, r.trns, !zlib));
        zlib = !zlib;
    }
    out.push_back(pngSeed(1, 1, 2, 8, true, false, true));
    return out;
}

std::vector<Bytes> jpegSeeds() {
    std::vector<Bytes> out;
    auto pixels = [](uint32_t w, uint32_t h, int ch) {
        Bytes p(static_cast<size_t>(w) * h * ch);
        for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i * 37 + rnd(16)) & 0xFF);
        return p;
    };
    out.push_back(imgtest::writeJpeg(16, 8, pixels(16, 8, 3), 75));
    out.push_back(imgtest::writeJpeg(17, 13, pixels(17, 13, 3), 90));
    out.push_back(imgtest::writeJpeg(8, 8, pixels(8, 8, 1), 50, true));
    out.push_back(imgtest::writeJpeg(24, 16, pixels(24, 16, 3), 75, false, true));
    out.push_back(imgtest::writeJpeg(1, 1, pixels(1, 1, 3), 100));
    return out;
}

void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

Bytes dibSeed(int32_t w, int32_t h, uint16_t bpp, uint32_t compression, uint32_t headerSize, uint32_t clrUsed) {
    SpiBitmapInfoHeader hd{};
    hd.size = headerSize;
    hd.width = w;
    hd.height = h;
    hd.planes = 1;
    hd.bitCount = bpp;
    hd.compression = compression;
    hd.clrUsed = clrUsed;
    Bytes info(headerSize, 0);
    std::memcpy(info.data(), &hd, sizeof hd);
    if (compression == 3) {
        const uint32_t m16[3] = {0xF800, 0x07E0, 0x001F}, m32[3] = {0xFF0000, 0xFF00, 0xFF};
        const uint32_t* m = bpp == 16 ? m16 : m32;
        if (headerSize >= 52) {
            for (int i = 0; i < 3; ++i) put32(info, 40 + 4 * i, m[i]);
        } else {
            for (int i = 0; i < 3; ++i) {
                info.resize(info.size() + 4);
                put32(info, info.size() - 4, m[i]);
            }
        }
    }
    if (bpp <= 8) {
        const uint32_t n = clrUsed ? clrUsed : (1u << bpp);
        for (uint32_t i = 0; i < 4 * n; ++i) info.push_back(static_cast<uint8_t>(rnd(256)));
    }
    const uint32_t lines = static_cast<uint32_t>(h < 0 ? -h : h);
    const size_t stride = (static_cast<size_t>(bpp) * static_cast<uint32_t>(w) + 31) / 32 * 4;
    Bytes bits(stride * lines);
    for (auto& v : bits) v = static_cast<uint8_t>(rnd(256));
    return packDib(info, bits);
}

std::vector<Bytes> dibSeeds() {
    std::vector<Bytes> out;
    for (uint16_t bpp : {1, 4, 8, 16, 24, 32}) {
        out.push_back(dibSeed(5, 3, bpp, 0, 40, 0));
        out.push_back(dibSeed(7, -2, bpp, 0, 40, 0));
    }
    out.push_back(dibSeed(6, 2, 8, 0, 40, 3));
    out.push_back(dibSeed(3, 3, 4, 0, 40, 2));
    out.push_back(dibSeed(4, 2, 16, 3, 40, 0));
    out.push_back(dibSeed(4, 2, 32, 3, 40, 0));
    out.push_back(dibSeed(4, 2, 16, 3, 52, 0));
    out.push_back(dibSeed(4, -2, 32, 3, 108, 0));
    return out;
}

// Pictures for the test plug-in ("TPIC", total length, info size, info, bits), some
// behind a 128-byte prefix, so DimgLoad reaches the plug-in host and convertDib.
Bytes spiPicture(const Bytes& packedDib) {
    Bytes b = {'T', 'P', 'I', 'C', 0, 0, 0, 0};
    b.insert(b.end(), packedDib.begin(), packedDib.end());
    put32(b, 4, static_cast<uint32_t>(b.size()));
    return b;
}

std::vector<Bytes> spiSeeds() {
    std::vector<Bytes> out;
    for (const Bytes& d : dibSeeds()) {
        out.push_back(spiPicture(d));
        Bytes prefixed(128, 0);
        const Bytes pic = spiPicture(d);
        prefixed.insert(prefixed.end(), pic.begin(), pic.end());
        out.push_back(prefixed);
    }
    return out;
}

// The plug-in checks its length field; most mutants get it mended.
void fixSpiLength(Bytes& b) {
    const size_t at = b.size() >= 136 && b[128] == 'T' ? 128 : 0;
    if (b.size() >= at + 8) put32(b, at + 4, static_cast<uint32_t>(b.size() - at));
}

// ---- Mutations ------------------------------------------------------------------------------
const uint32_t kBoundary32[] = {0,          1,          2,          3,          4,          8,          16,
                                0x7F,       0x80,       0xFF,       0x100,      0x7FFF,     0x8000,     0xFFFF,
                                0x10000,    0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0x40000000, 60000};
const uint8_t kSpecialBytes[] = {0, 0xFF, 0x7F, 0x80, 1};

void mutate(Bytes& b, size_t hotPrefix) {
    const int count = 1 + static_cast<int>(rnd(4));
    for (int k = 0; k < count; ++k) {
        const size_t n = b.size();
        // Header fields get half the attention: the first hotPrefix bytes.
        auto pos = [&](size_t width) -> size_t {
            if (n < width) return SIZE_MAX;
            const size_t span = (rnd(2) && hotPrefix >= width) ? std::min(hotPrefix, n) : n;
            return rnd(static_cast<uint32_t>(span - width + 1));
        };
        switch (rnd(9)) {
        case 0: {
            const size_t p = pos(1);
            if (p != SIZE_MAX) b[p] ^= static_cast<uint8_t>(1u << rnd(8));
            break;
        }
        case 1: {
            const size_t p = pos(1);
            if (p != SIZE_MAX) b[p] = kSpecialBytes[rnd(std::size(kSpecialBytes))];
            break;
        }
        case 2:
            if (n) b.resize(rnd(static_cast<uint32_t>(n)));
            break;
        case 3: {
            const size_t p = rnd(static_cast<uint32_t>(n + 1));
            const size_t len = 1 + rnd(16);
            Bytes ins(len);
            for (auto& v : ins) v = rnd(2) ? kSpecialBytes[rnd(std::size(kSpecialBytes))] : static_cast<uint8_t>(rnd(256));
            b.insert(b.begin() + static_cast<ptrdiff_t>(p), ins.begin(), ins.end());
            break;
        }
        case 4: {
            if (!n) break;
            const size_t p = rnd(static_cast<uint32_t>(n));
            const size_t len = std::min<size_t>(1 + rnd(16), n - p);
            b.erase(b.begin() + static_cast<ptrdiff_t>(p), b.begin() + static_cast<ptrdiff_t>(p + len));
            break;
        }
        case 5:
        case 6: {
            // Little-endian 32-bit field at a 2-byte step in the header, or anywhere.
            size_t p = pos(4);
            if (p == SIZE_MAX) break;
            if (p < hotPrefix) p &= ~size_t{1};
            if (p + 4 > n) break;
            const uint32_t v = kBoundary32[rnd(std::size(kBoundary32))];
            if (rnd(4) == 0) {  // big-endian (PNG, JPEG)
                for (int i = 0; i < 4; ++i) b[p + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
            } else {
                for (int i = 0; i < 4; ++i) b[p + i] = static_cast<uint8_t>(v >> (8 * i));
            }
            break;
        }
        case 7: {
            size_t p = pos(2);
            if (p == SIZE_MAX) break;
            const uint32_t v = kBoundary32[rnd(std::size(kBoundary32))];
            b[p] = static_cast<uint8_t>(v);
            b[p + 1] = static_cast<uint8_t>(v >> 8);
            if (rnd(2)) std::swap(b[p], b[p + 1]);
            break;
        }
        case 8: {
            if (n < 2) break;
            const size_t from = rnd(static_cast<uint32_t>(n));
            const size_t len = std::min<size_t>(1 + rnd(32), n - from);
            const size_t to = rnd(static_cast<uint32_t>(n));
            Bytes piece(b.begin() + static_cast<ptrdiff_t>(from), b.begin() + static_cast<ptrdiff_t>(from + len));
            b.insert(b.begin() + static_cast<ptrdiff_t>(to), piece.begin(), piece.end());
            break;
        }
        }
    }
}

// Recomputes the CRC of every whole chunk after the first `start` bytes.
void fixPngCrcs(Bytes& b, size_t start) {
    size_t p = start;
    while (p + 12 <= b.size()) {
        const uint32_t len = (uint32_t{b[p]} << 24) | (uint32_t{b[p + 1]} << 16) | (uint32_t{b[p + 2]} << 8) | b[p + 3];
        if (len > b.size() - p - 12) break;
        const uint32_t crc = testsupport::crc32(b.data() + p + 4, len + 4);
        for (int i = 0; i < 4; ++i) b[p + 8 + len + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        p += 12 + len;
    }
}

// ---- Campaigns -----------------------------------------------------------------------------
struct Stats {
    uint64_t iterations = 0, loaded = 0, refused = 0, capped = 0;
};

void count(Stats& s, Outcome o) {
    ++s.iterations;
    if (o == Outcome::Loaded) ++s.loaded;
    else if (o == Outcome::Refused) ++s.refused;
    else ++s.capped;
}

[[maybe_unused]] Stats run(const std::string& format, double seconds) {
    std::vector<Bytes> seeds;
    bool png = false, dgi = false, dib = false, spi = false;
    size_t hot = 64;
    if (format == "bmp") seeds = bmpSeeds();
    else if (format == "png") seeds = pngSeeds(), png = true, hot = 40;
    else if (format == "dgi") seeds = pngSeeds(), dgi = true, hot = 40;
    else if (format == "jpeg") seeds = jpegSeeds(), hot = 200;
    else if (format == "dib") seeds = dibSeeds(), dib = true, hot = 60;
    else if (format == "spi") seeds = spiSeeds(), spi = true, hot = 200;
    Stats st;
    // The seeds themselves must load (except the bit depths the BMP reader refuses).
    for (const Bytes& s : seeds) {
        setCurrent(s);
        count(st, dib ? feedDib(s) : feedLoad(s, false));
    }
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 0;; ++i) {
        if ((i & 63) == 0) {
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (t >= seconds) break;
        }
        Bytes b = seeds[rnd(static_cast<uint32_t>(seeds.size()))];
        if (dgi) {
            const bool scrambled = rnd(2);
            if (rnd(4) != 0) {
                mutate(b, hot);
                if (rnd(4) != 0) fixPngCrcs(b, 8);
                if (b.size() >= 8) b = testsupport::pngToDgi(b, scrambled);
            } else {
                b = testsupport::pngToDgi(b, scrambled);
                mutate(b, hot);
            }
        } else {
            mutate(b, hot);
            if (png && rnd(4) != 0) fixPngCrcs(b, 8);
            if (spi && rnd(4) != 0) fixSpiLength(b);
        }
        setCurrent(b);
        alarm(10);
        count(st, dib ? feedDib(b) : feedLoad(b, rnd(10) == 0));
        alarm(0);
    }
    return st;
}

[[maybe_unused]] Bytes readFile(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

[[maybe_unused]] const char* name(Outcome o) { return o == Outcome::Loaded ? "loaded" : o == Outcome::Refused ? "refused" : "capped"; }

// Every seed as a file for the coverage-guided build: 'L' then a DimgLoad input, or
// 'D' then a packed DIB input.
[[maybe_unused]] int writeSeeds(const char* dir) {
    int n = 0;
    auto save = [&](char kind, const Bytes& b) {
        const std::string path = std::string(dir) + "/seed-" + std::to_string(n++);
        std::ofstream f(path, std::ios::binary);
        f.put(kind);
        f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    };
    for (const Bytes& b : bmpSeeds()) save('L', b);
    for (const Bytes& b : pngSeeds()) {
        save('L', b);
        save('L', testsupport::pngToDgi(b, false));
        save('L', testsupport::pngToDgi(b, true));
    }
    for (const Bytes& b : jpegSeeds()) save('L', b);
    for (const Bytes& b : dibSeeds()) save('D', b);
    for (const Bytes& b : spiSeeds()) save('L', b);
    std::printf("%d seeds written to %s\n", n, dir);
    return 0;
}

} // namespace

#ifdef FUZZ_IMAGE_LIBFUZZER
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silenceLog();
    loadPlugins();
    return 0;
}
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Bytes b(data + 1, data + size);
    if (data[0] == 'D') feedDib(b);
    else feedLoad(b, data[0] == 'P');
    return 0;
}
#else
int main(int argc, char** argv) {
#ifdef FUZZ_HAVE_SANITIZER_CALLBACK
    __sanitizer_set_death_callback(&onDeath);
#endif
    signal(SIGALRM, &onAlarm);
    silenceLog();
    loadPlugins();
    const std::string mode = argc > 1 ? argv[1] : "all";
    if (mode == "seeds" && argc > 2) return writeSeeds(argv[2]);
    if (mode == "replay" || mode == "replay-dib") {
        if (argc < 3) return 2;
        const Bytes b = readFile(argv[2]);
        setCurrent(b);
        const Outcome o = mode == "replay" ? feedLoad(b, false) : feedDib(b);
        std::printf("%s: %s\n", argv[2], name(o));
        return 0;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 120.0;
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 1u;
    g_rng.seed(seed);
    std::vector<std::string> formats;
    if (mode == "all") formats = {"bmp", "png", "dgi", "jpeg", "dib", "spi"};
    else if (mode == "bmp" || mode == "png" || mode == "dgi" || mode == "jpeg" || mode == "dib" || mode == "spi")
        formats = {mode};
    else {
        std::fprintf(stderr, "usage: %s bmp|png|dgi|jpeg|dib|spi|all [seconds] [seed] | replay[-dib] <file>\n", argv[0]);
        return 2;
    }
    for (const std::string& f : formats) {
        const Stats s = run(f, seconds);
        std::printf("%-5s seed %u: %llu inputs, %llu loaded, %llu refused, %llu capped\n", f.c_str(), seed,
                    static_cast<unsigned long long>(s.iterations), static_cast<unsigned long long>(s.loaded),
                    static_cast<unsigned long long>(s.refused), static_cast<unsigned long long>(s.capped));
        std::fflush(stdout);
    }
    return 0;
}
#endif
