// The enumeration's test back end: adapters the test describes, queries it can make fail, and
// devices that record every call (recording_device.h).
#pragma once
#include "os/d3d9/d3d9_enum.h"
#include "os/d3d9/recording_device.h"

#include <string>
#include <utility>
#include <vector>

namespace os::d3d9 {

class FakeDirect3D9 : public AdapterTable {
public:
    struct Adapter : AdapterDesc {
        bool capsFail = false;        // getDeviceCaps fails
        bool identifierFails = false; // getAdapterIdentifier fails
    };
    // A capable adapter: every needed cap, 4096 textures, X8R8G8B8 and R5G6B5 displays,
    // the given full-screen sizes in both depths, DXT1 and DXT5.
    static Adapter capable(const std::string& description, uint32_t guidSeed,
                           const std::vector<std::pair<uint32_t, uint32_t>>& sizes);
    std::vector<Adapter> adapters;

    // createDevice makes a RecordingDevice. Results to give, taken from the front one per call
    // (empty: success); every call is recorded.
    std::vector<int32_t> createDeviceResults;
    struct CreateCall {
        uint32_t adapter;
        uint32_t behaviorFlags;
        bool windowed;
        uint32_t width, height;
        Format backBufferFormat;
    };
    std::vector<CreateCall> createCalls;
    RecordingDevice* lastDevice = nullptr;  // the device last made (not owned)

    uint32_t getAdapterCount() override { return static_cast<uint32_t>(adapters.size()); }
    bool getAdapterIdentifier(uint32_t adapter, AdapterIdentifier* out) override;
    bool getDeviceCaps(uint32_t adapter, Caps* out) override;
    int32_t createDevice(uint32_t adapter, os::window::Window* focusWindow, uint32_t behaviorFlags,
                         PresentParameters* params, Device** out) override;

protected:
    const AdapterDesc* adapterAt(uint32_t adapter) const override {
        return adapter < adapters.size() ? &adapters[adapter] : nullptr;
    }
};

} // namespace os::d3d9
