// imagemake OUT.bmp W H EDGE: a 24-bit Windows bitmap of W x H white texels whose outer EDGE
// rows and columns are mid grey, for the demo's overlay (a rect's colour tints it).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/toolio/ToolIo.h"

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
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(w) * size_t(h) * 3);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            const bool border = x < edge || y < edge || x >= w - edge || y >= h - edge;
            const uint8_t v = border ? 128 : 255;
            rgb.insert(rgb.end(), {v, v, v});
        }
    return toolio::writeWhole("imagemake", argv[1], toolio::bitmap24(uint32_t(w), uint32_t(h), rgb)) ? 0 : 1;
}
