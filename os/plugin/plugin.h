// Host side of the image plug-ins: finding and loading the shared objects, the
// local-memory calls on the handles they return, and turning the device-independent
// bitmap they deliver into 24-bit top-down B, G, R lines.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "os/plugin/spi.h"

namespace os {

// The folder of the running executable, without a trailing '/'.
std::string executableFolder();
// Regular files in the folder whose extension is "spi" in any case, sorted by name.
std::vector<std::string> findPlugins(const std::string& folder);

// One loaded shared object; a file that is not loadable for this machine fails open().
class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;
    PluginLibrary(PluginLibrary&& o) noexcept : handle_(o.handle_) { o.handle_ = nullptr; }
    PluginLibrary& operator=(PluginLibrary&& o) noexcept;

    bool open(const std::string& path);
    void close();
    bool isOpen() const { return handle_ != nullptr; }
    void* symbol(const char* name) const;

private:
    void* handle_ = nullptr;
};

// Local-memory stand-ins. A null or foreign handle gives null / 0 / false.
void* localLock(SpiHandle h);
bool localUnlock(SpiHandle h);
size_t localSize(SpiHandle h);
// Frees the block; returns null on success (as the Windows call does).
SpiHandle localFree(SpiHandle h);

struct Bgr24Image {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;  // (3 x width + 3) rounded down to a multiple of 4
    std::vector<uint8_t> pixels;
};

// Converts a device-independent bitmap (1, 4, 8, 16, 24 or 32 bits, plain or with
// channel masks, bottom-up or top-down) into top-down B, G, R. The header, palette,
// masks and sizes are checked against the two blocks first; bits shorter than the
// picture leave the rest of it black. False for anything that cannot be converted.
bool convertDib(const void* info, size_t infoSize, const void* bits, size_t bitsSize, Bgr24Image& out);

} // namespace os
