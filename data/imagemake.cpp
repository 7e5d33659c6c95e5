// imagemake OUT.bmp W H EDGE: a 24-bit Windows bitmap of W x H white texels whose outer EDGE
// rows and columns are mid grey, for the demo's overlay (a rect's colour tints it).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: imagemake OUT.bmp W H EDGE\n", stderr);
        return 1;
    }
    const long w = std::atol(argv[2]), h = std::atol(argv[3]), edge = std::atol(argv[4]);
    if (w <= 0 || w > 1024 || h <= 0 || h > 1024 || edge < 0 || edge > 64) {
        std::fputs("imagemake: W and H must be 1 to 1024 and EDGE 0 to 64\n", stderr);
        return 1;
    }
    const uint32_t row = uint32_t((w * 3 + 3) / 4 * 4);
    const uint32_t pixels = row * uint32_t(h);
    std::vector<uint8_t> bmp = {'B', 'M'};
    put(bmp, 54 + pixels, 4);
    put(bmp, 0, 4);
    put(bmp, 54, 4);
    put(bmp, 40, 4);
    put(bmp, uint32_t(w), 4);
    put(bmp, uint32_t(h), 4);  // bottom-up
    put(bmp, 1, 2);
    put(bmp, 24, 2);
    put(bmp, 0, 4);
    put(bmp, pixels, 4);
    put(bmp, 2835, 4);
    put(bmp, 2835, 4);
    put(bmp, 0, 4);
    put(bmp, 0, 4);
    for (long y = 0; y < h; ++y) {
        for (long x = 0; x < w; ++x) {
            const bool border = x < edge || y < edge || x >= w - edge || y >= h - edge;
            const uint8_t v = border ? 128 : 255;
            bmp.insert(bmp.end(), {v, v, v});
        }
        bmp.resize(bmp.size() + (row - uint32_t(w) * 3), 0);
    }
    FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(bmp.data(), 1, bmp.size(), f) != bmp.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "imagemake: cannot write '%s'\n", argv[1]);
        return 1;
    }
    return 0;
}
