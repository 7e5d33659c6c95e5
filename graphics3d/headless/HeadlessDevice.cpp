/*
 * Runs the engine's device without a window by wrapping the OpenGL enumeration in a ModeOffer,
 * which adds one display mode and forwards the other queries. Open installs the wrapper as the
 * engine's Direct3D object and then creates the device at the offered size. Close undoes this in
 * reverse, and ReadBackBuffer checks the result against the size that was asked for.
 */
#include "graphics3d/headless/HeadlessDevice.h"

#include "graphics3d/L3DAdapter.h"
#include "os/d3d9/gl_device.h"

using namespace os::d3d9;

namespace l3d {
namespace {

// The GL enumeration with one more full-screen mode: the wanted size in X8R8G8B8, listed after
// the display's own modes. Everything else is the back end's answer.
class ModeOffer : public Direct3D9 {
public:
    ModeOffer(std::unique_ptr<Direct3D9> inner, uint32_t width, uint32_t height)
        : inner_(std::move(inner)), mode_{width, height, 60, FMT_X8R8G8B8} {}

    uint32_t getAdapterCount() override { return inner_->getAdapterCount(); }
    bool getAdapterIdentifier(uint32_t a, AdapterIdentifier* out) override {
        return inner_->getAdapterIdentifier(a, out);
    }
    bool getDeviceCaps(uint32_t a, Caps* out) override { return inner_->getDeviceCaps(a, out); }
    bool getAdapterDisplayMode(uint32_t a, DisplayMode* out) override { return inner_->getAdapterDisplayMode(a, out); }
    uint32_t getAdapterModeCount(uint32_t a, Format f) override {
        // The extra mode is counted only for its own format and an existing adapter, matching what
        // enumAdapterModes will hand out.
        return inner_->getAdapterModeCount(a, f) + (offered(a, f) ? 1 : 0);
    }
    bool enumAdapterModes(uint32_t a, Format f, uint32_t index, DisplayMode* out) override {
        const uint32_t own = inner_->getAdapterModeCount(a, f);
        if (index < own) return inner_->enumAdapterModes(a, f, index, out);
        // The offered mode sits just past the inner ones: with 3 of those, indices 0 to 2 are
        // forwarded, 3 is the offer and 4 fails. With none, the offer is index 0.
        if (index > own || !offered(a, f) || !out) return false;
        *out = mode_;
        return true;
    }
    bool checkDeviceType(uint32_t a, Format display, Format backBuffer, bool windowed) override {
        return inner_->checkDeviceType(a, display, backBuffer, windowed);
    }
    bool checkDeviceFormat(uint32_t a, Format adapterFormat, uint32_t usage, ResourceType type, Format f) override {
        return inner_->checkDeviceFormat(a, adapterFormat, usage, type, f);
    }
    bool checkDepthStencilMatch(uint32_t a, Format adapterFormat, Format target, Format depth) override {
        return inner_->checkDepthStencilMatch(a, adapterFormat, target, depth);
    }
    int32_t createDevice(uint32_t a, os::window::Window* focus, uint32_t behavior, PresentParameters* params,
                         Device** out) override {
        return inner_->createDevice(a, focus, behavior, params, out);
    }

private:
    bool offered(uint32_t a, Format f) const { return f == mode_.format && a < inner_->getAdapterCount(); }

    std::unique_ptr<Direct3D9> inner_;
    DisplayMode mode_;
};

} // namespace

bool HeadlessDevice::Open(uint32_t width, uint32_t height, uint32_t requestFlags, std::string* error) {
    Close();
    std::unique_ptr<Direct3D9> gl = createGlBackend();
    if (!gl) {
        if (error) *error = "no OpenGL 3.3 context can be made";
        return false;
    }
    // Stored before the calls below, which can fail fatally, because Close does nothing while
    // direct3D_ is empty.
    direct3D_ = std::make_unique<ModeOffer>(std::move(gl), width, height);
    width_ = width;
    height_ = height;
    l3dInit(direct3D_.get());
    device.Create(nullptr, 0, 32, width, height, requestFlags);
    return true;
}

void HeadlessDevice::Close() {
    if (!direct3D_) return;
    // The device goes first, while the enumeration object it was created through still exists.
    device.Destroy();
    // The adapter table is ended only if it still refers to this object's enumeration, and before
    // that enumeration is freed.
    if (l3dGetDirect3D() == direct3D_.get()) l3dTerm();
    direct3D_.reset();
}

bool HeadlessDevice::ReadBackBuffer(std::vector<uint32_t>& pixels) const {
    uint32_t w = 0, h = 0;
    // A buffer of another size counts as a failure, though pixels may already have been filled by
    // then.
    return device.device && readBackBuffer(device.device, &pixels, &w, &h) && w == width_ && h == height_;
}

} // namespace l3d
