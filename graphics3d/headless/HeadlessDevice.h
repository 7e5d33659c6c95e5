// The engine's 3D device with no window, for tests and tools: the OpenGL back end (EGL without
// a surface on Mesa), a full-screen display mode of the wanted size offered over its
// enumeration (a machine without a display lists none), the engine's adapter table, and an
// L3DDevice created full screen at that size, whose back buffer is then a framebuffer of it.
// One at a time per process: the adapter table is the engine's own.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics3d/L3DDevice.h"
#include "os/d3d9/d3d9_enum.h"

namespace l3d {

class HeadlessDevice {
public:
    HeadlessDevice() = default;
    ~HeadlessDevice() { Close(); }
    HeadlessDevice(const HeadlessDevice&) = delete;
    HeadlessDevice& operator=(const HeadlessDevice&) = delete;

    // false, with the reason in error, when no OpenGL 3.3 context can be made. The engine's own
    // failures (no accepted adapter, a device it cannot create) stay fatal (LExceptGame).
    // requestFlags: kL3DWant* of L3DDevice.h. An open device is closed first.
    bool Open(uint32_t width, uint32_t height, uint32_t requestFlags, std::string* error = nullptr);
    // Destroys the device and ends the adapter table; release renderers and resources first.
    void Close();
    bool IsOpen() const { return device.device != nullptr; }

    // The back buffer as 0xAARRGGBB pixels, row 0 at the top; false when it cannot be read.
    bool ReadBackBuffer(std::vector<uint32_t>& pixels) const;

    L3DDevice device;

private:
    std::unique_ptr<os::d3d9::Direct3D9> direct3D_;
    uint32_t width_ = 0, height_ = 0;
};

} // namespace l3d
