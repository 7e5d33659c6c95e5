/*
 * Supplies the host's half of the plug-in exchange: a folder scan yields file names, a move-only
 * wrapper over dlopen owns a loaded object, and returned handles are checked by the magic number
 * in their header. convertDib knows nothing of handles and works on plain pointers and sizes, so a
 * caller locks both blocks before converting and frees them afterwards. It finishes its checks and
 * its padded copy of the bits before it touches the output, so a refused bitmap leaves the output
 * image as it was.
 */
#include "os/plugin/plugin.h"

#include "os/file/file.h"

#include <dirent.h>
#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace os {

std::string executableFolder() {
    std::string path = executablePath();
    if (path.empty()) return ".";
    size_t slash = path.rfind('/');
    // "/opt/app" gives "/opt"; "/app" has its slash at 0, where cutting would leave an empty
    // string, so the root is returned instead.
    return slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
}

std::vector<std::string> findPlugins(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* e = readdir(dir)) {
        const size_t len = std::strlen(e->d_name);
        // The length test comes first because the comparison starts four characters before the end
        // of the name.
        if (len < 4 || strcasecmp(e->d_name + len - 4, ".spi") != 0) continue;
        struct stat st;
        const std::string path = folder + "/" + e->d_name;
        // stat follows symbolic links, so a link to a regular file is listed too.
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        names.emplace_back(e->d_name);
    }
    closedir(dir);
    // readdir promises no order; sorting by byte value makes the result repeatable, with upper
    // case before lower case.
    std::sort(names.begin(), names.end());
    return names;
}

PluginLibrary::~PluginLibrary() { close(); }

PluginLibrary& PluginLibrary::operator=(PluginLibrary&& o) noexcept {
    if (this != &o) {
        // The old object must be released before its handle is overwritten; the self-check keeps
        // an assignment to itself from closing it.
        close();
        handle_ = o.handle_;
        o.handle_ = nullptr;
    }
    return *this;
}

bool PluginLibrary::open(const std::string& path) {
    // The previous object goes even if the new load then fails, so pointers taken from symbol()
    // must not be used after this.
    close();
    // RTLD_LOCAL keeps one plug-in's symbols from answering another's look-ups.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle_ != nullptr;
}

void PluginLibrary::close() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

void* PluginLibrary::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

namespace {
// Reads the header through the pointer, so a non-null handle must point at readable memory.
bool live(SpiHandle h) { return h && h->magic == SPI_LOCAL_MAGIC; }
} // namespace

void* localLock(SpiHandle h) {
    if (!live(h)) return nullptr;
    ++h->lockCount;
    return spiLocalData(h);
}

bool localUnlock(SpiHandle h) {
    if (!live(h) || h->lockCount == 0) return false;
    // True means locks remain: after two locks the first unlock gives true and the second false. A
    // handle that was not locked gives false as well.
    return --h->lockCount != 0;
}

size_t localSize(SpiHandle h) { return live(h) ? static_cast<size_t>(h->size) : 0; }

SpiHandle localFree(SpiHandle h) {
    if (!h) return nullptr;
    // Getting the same handle back is the sign of failure. The lock count plays no part here.
    if (!live(h)) return h;
    h->magic = 0;
    free(h);
    return nullptr;
}

namespace {

// Built byte by byte, so neither alignment nor host byte order matters; the casts keep the top
// byte from shifting into a sign bit.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// A channel mask of a 16- or 32-bit bitmap: the field's shift and width.
struct Mask {
    uint32_t mask = 0, shift = 0, bits = 0;
    // 0x03E0 gives shift 5 and bits 5. Zero must return early, as the search for the lowest set
    // bit would never end.
    explicit Mask(uint32_t m = 0) : mask(m) {
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        while (bits + shift < 32 && ((m >> (shift + bits)) & 1)) ++bits;
    }
    uint8_t read(uint32_t px) const {
        if (!bits) return 0;
        const uint32_t v = (px & mask) >> shift;
        if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
        // Widen by repeating the field's bits, as a display conversion does.
        uint32_t out = v << (8 - bits);
        // For the 5-bit value 22, 22 << 3 is 176, then s is -2 and 22 >> 2 adds 5, giving 181.
        // Full scale thus reaches 255 and zero stays 0.
        for (int s = 8 - 2 * static_cast<int>(bits);; s -= static_cast<int>(bits)) {
            if (s < 0) {
                out |= v >> -s;
                break;
            }
            out |= v << s;
        }
        return static_cast<uint8_t>(out);
    }
};

} // namespace

bool convertDib(const void* infoBlock, size_t infoSize, const void* bitsBlock, size_t bitsSize, Bgr24Image& out) {
    const uint8_t* info = static_cast<const uint8_t*>(infoBlock);
    if (!info || infoSize < sizeof(SpiBitmapInfoHeader)) return false;
    SpiBitmapInfoHeader h;
    std::memcpy(&h, info, sizeof h);
    if (h.size < sizeof(SpiBitmapInfoHeader) || h.size > infoSize) return false;
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return false;
    const uint32_t bpp = h.bitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    const bool masked = h.compression == 3;
    if (h.compression != 0 && !(masked && (bpp == 16 || bpp == 32))) return false;

    const uint32_t width = static_cast<uint32_t>(h.width);
    const uint32_t height = static_cast<uint32_t>(h.height < 0 ? -static_cast<int64_t>(h.height) : h.height);
    // Source lines are padded to 4 bytes: 33 pixels of 1 bit take 8 bytes.
    const uint64_t stride = (static_cast<uint64_t>(bpp) * width + 31) / 32 * 4;
    const uint64_t pitch = (3 * static_cast<uint64_t>(width) + 3) & ~uint64_t{3};
    // Pictures whose lines cannot be addressed in 32 bits are refused.
    if (stride * height > UINT32_MAX || pitch * height > UINT32_MAX) return false;

    // What follows the header: the masks of a 40-byte header, or the palette.
    const uint8_t* after = info + h.size;
    const size_t afterSize = infoSize - h.size;
    Mask red(0x7C00), green(0x03E0), blue(0x001F);
    if (bpp == 32 && !masked) red = Mask(0x00FF0000), green = Mask(0x0000FF00), blue = Mask(0x000000FF);
    if (masked) {
        // A header of 52 bytes or more contains the masks at offset 40; a shorter one has them
        // directly behind it.
        const uint8_t* m = h.size >= 52 ? info + 40 : after;
        const size_t avail = h.size >= 52 ? 12 : afterSize;
        if (avail < 12) return false;
        red = Mask(le32(m)), green = Mask(le32(m + 4)), blue = Mask(le32(m + 8));
    }
    SpiRgbQuad palette[256] = {};
    if (bpp <= 8) {
        const uint32_t maxColours = 1u << bpp;
        // A count of 0 means a full table, and larger counts are cut to what the depth can index.
        // Entries beyond a short table stay black.
        const uint32_t colours = h.clrUsed == 0 ? maxColours : std::min(h.clrUsed, maxColours);
        if (afterSize / 4 < colours) return false;
        std::memcpy(palette, after, 4 * static_cast<size_t>(colours));
    }

    // The plug-in's bits, zero-padded to the whole picture.
    std::vector<uint8_t> src(static_cast<size_t>(stride * height), 0);
    // With the copy at full picture size, the pixel loop needs no bounds checks however few bytes
    // were delivered.
    if (bitsBlock) std::memcpy(src.data(), bitsBlock, std::min(src.size(), bitsSize));

    out.width = width;
    out.height = height;
    out.pitch = static_cast<uint32_t>(pitch);
    out.pixels.assign(static_cast<size_t>(pitch * height), 0);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* line = src.data() + stride * (h.height > 0 ? height - 1 - y : y);
        uint8_t* o = out.pixels.data() + pitch * y;
        for (uint32_t x = 0; x < width; ++x, o += 3) {
            if (bpp <= 8) {
                const uint32_t bit = x * bpp;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 reads byte 1
                // shifted by 4, and x = 3 the same byte shifted by 0.
                const uint32_t index = (line[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                o[0] = palette[index].blue;
                o[1] = palette[index].green;
                o[2] = palette[index].red;
            } else if (bpp == 24) {
                std::memcpy(o, line + 3 * static_cast<size_t>(x), 3);
            } else {
                const uint32_t px = bpp == 16 ? static_cast<uint32_t>(line[2 * x] | (line[2 * x + 1] << 8))
                                              : le32(line + 4 * static_cast<size_t>(x));
                o[0] = blue.read(px);
                o[1] = green.read(px);
                o[2] = red.read(px);
            }
        }
    }
    return true;
}

} // namespace os
