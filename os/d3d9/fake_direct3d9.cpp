/*
 * Builds adapter descriptions for tests and lets a test script how queries and device creation
 * end. The two query overrides fail on an adapter's flag and otherwise leave the answer to
 * AdapterTable. createDevice logs the request, takes the next scripted result, and only then
 * checks the adapter and makes the device.
 */
#include "os/d3d9/fake_direct3d9.h"

#include "os/d3d9/d3d9.h"

namespace os::d3d9 {

FakeDirect3D9::Adapter FakeDirect3D9::capable(const std::string& description, uint32_t guidSeed,
                                              const std::vector<std::pair<uint32_t, uint32_t>>& sizes) {
    Adapter a;
    a.id.description = description;
    a.id.driver = "fake.so";
    a.id.deviceName = "display0";
    // Four 16-bit fields, highest first: 1, 2, 3, 4.
    a.id.driverVersion = (1ull << 48) | (2ull << 32) | (3ull << 16) | 4ull;
    a.id.deviceIdentifier[0] = guidSeed;
    a.id.deviceIdentifier[1] = 0xABCD0000u | guidSeed;
    a.id.deviceIdentifier[2] = 0x12345678u;
    a.id.deviceIdentifier[3] = 0x9ABCDEF0u;
    a.caps = layerCaps(4096);
    a.current = {1280, 1024, 60, FMT_X8R8G8B8};
    for (auto [w, h] : sizes) {
        a.modes.push_back({w, h, 60, FMT_X8R8G8B8});
        a.modes.push_back({w, h, 60, FMT_R5G6B5});
    }
    a.displayFormats = {FMT_X8R8G8B8, FMT_R5G6B5};
    a.textureFormats = {FMT_A8R8G8B8, FMT_X8R8G8B8, FMT_R5G6B5, FMT_A1R5G5B5, FMT_A4R4G4B4,
                        FMT_DXT1, FMT_DXT3, FMT_DXT5, FMT_D24S8, FMT_D16};
    return a;
}

bool FakeDirect3D9::getAdapterIdentifier(uint32_t a, AdapterIdentifier* out) {
    // An index out of range skips the flag and goes on to the base class.
    if (a < adapters.size() && adapters[a].identifierFails) return false;
    return AdapterTable::getAdapterIdentifier(a, out);
}

bool FakeDirect3D9::getDeviceCaps(uint32_t a, Caps* out) {
    if (a < adapters.size() && adapters[a].capsFail) return false;
    return AdapterTable::getDeviceCaps(a, out);
}

int32_t FakeDirect3D9::createDevice(uint32_t a, os::window::Window* focus, uint32_t behavior,
                                    PresentParameters* params, Device** out) {
    if (!out || !params) return ERR_INVALIDCALL;
    *out = nullptr;
    // Logged before anything below can fail, so refused attempts are listed too; a call with a
    // null out or params is not.
    createCalls.push_back({a, behavior, params->windowed, params->backBufferWidth, params->backBufferHeight,
                           params->backBufferFormat});
    // A success code is used up as well: the results {ERR_INVALIDCALL, D3D_OK} fail the first call
    // and let the second go on.
    if (!createDeviceResults.empty()) {
        int32_t hr = createDeviceResults.front();
        createDeviceResults.erase(createDeviceResults.begin());
        if (failed(hr)) return hr;
    }
    if (a >= adapters.size()) return ERR_INVALIDCALL;
    Caps caps;
    getDeviceCaps(a, &caps);
    auto* device = new RecordingDevice(caps, CreationParameters{a, DEVTYPE_HAL, focus, behavior}, *params);
    // A plain copy of the pointer without a reference, so it dangles once the device is released
    // for the last time.
    lastDevice = device;
    *out = device;
    return D3D_OK;
}

} // namespace os::d3d9
