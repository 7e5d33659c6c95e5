// Adapter and display-mode enumeration in the shape of Direct3D 9's, for the configuration
// window and the video settings: which adapters exist, their identifiers, capabilities,
// display modes and the formats they accept, and createDevice (the device is in d3d9.h).
// Back ends: OpenGL (one adapter when a 3.3 core context can be made) and a fake for tests
// (fake_direct3d9.h).
// The object is owned by whoever made it (direct3DCreate9's caller); users that share it hold
// a plain pointer and must end before the owner does.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace os::window { struct Window; }

namespace os::d3d9 {

class Device;
struct PresentParameters;

enum Format : uint32_t {
    FMT_UNKNOWN = 0,
    FMT_R8G8B8 = 20,
    FMT_A8R8G8B8 = 21,
    FMT_X8R8G8B8 = 22,
    FMT_R5G6B5 = 23,
    FMT_X1R5G5B5 = 24,
    FMT_A1R5G5B5 = 25,
    FMT_A4R4G4B4 = 26,
    FMT_X4R4G4B4 = 30,
    FMT_A8B8G8R8 = 32,
    FMT_X8B8G8R8 = 33,
    FMT_A2R10G10B10 = 35,
    FMT_D32 = 71,
    FMT_D15S1 = 73,
    FMT_D24S8 = 75,
    FMT_D24X8 = 77,
    FMT_D24X4S4 = 79,
    FMT_D16 = 80,
    FMT_INDEX16 = 101,
    FMT_INDEX32 = 102,
    FMT_DXT1 = 0x31545844,  // 'DXT1'
    FMT_DXT3 = 0x33545844,  // 'DXT3'
    FMT_DXT5 = 0x35545844,  // 'DXT5'
};

enum Usage : uint32_t {
    USAGE_NONE = 0,
    USAGE_RENDERTARGET = 1,
    USAGE_DEPTHSTENCIL = 2,
    USAGE_WRITEONLY = 0x8,
    USAGE_SOFTWAREPROCESSING = 0x10,
    USAGE_DYNAMIC = 0x200,
};
enum ResourceType : uint32_t { RTYPE_SURFACE = 1, RTYPE_TEXTURE = 3 };

// Capability bits the configuration checks.
constexpr uint32_t DEVCAPS_HWRASTERIZATION = 0x00080000;
constexpr uint32_t DEVCAPS_DRAWPRIMTLVERTEX = 0x00000400;
constexpr uint32_t PMISCCAPS_MASKZ = 0x2;
constexpr uint32_t PMISCCAPS_CULLNONE = 0x10;
constexpr uint32_t PMISCCAPS_CULLCW = 0x20;
constexpr uint32_t PMISCCAPS_CULLCCW = 0x40;
constexpr uint32_t PTEXTURECAPS_SQUAREONLY = 0x20;
constexpr uint32_t PTEXTURECAPS_POW2 = 0x2;
constexpr uint32_t PTEXTURECAPS_MIPMAP = 0x4000;
constexpr uint32_t VS_VERSION_1_1 = 0xFFFE0101;
constexpr uint32_t PS_VERSION_1_1 = 0xFFFF0101;
constexpr uint32_t VS_VERSION_2_0 = 0xFFFE0200;
constexpr uint32_t PS_VERSION_2_0 = 0xFFFF0200;

struct AdapterIdentifier {
    std::string driver;
    std::string description;
    std::string deviceName;
    uint64_t driverVersion = 0;  // four 16-bit parts, most significant first
    uint32_t driverVersionHighPart() const { return static_cast<uint32_t>(driverVersion >> 32); }
    uint32_t driverVersionLowPart() const { return static_cast<uint32_t>(driverVersion); }
    // Part 0 is the most significant (high word of the high part), part 3 the least.
    uint16_t driverVersionPart(int i) const { return static_cast<uint16_t>(driverVersion >> (48 - 16 * (i & 3))); }
    uint32_t vendorId = 0, deviceId = 0;
    uint32_t deviceIdentifier[4] = {};  // stable across runs for the same adapter and driver kind
};

struct Caps {
    uint32_t adapterOrdinal = 0;  // filled by getDeviceCaps with the adapter asked for
    uint32_t devCaps = 0;
    uint32_t primitiveMiscCaps = 0;
    uint32_t textureCaps = 0;
    uint32_t maxTextureWidth = 0, maxTextureHeight = 0;
    uint32_t vertexShaderVersion = 0;
    uint32_t maxStreams = 0;
    uint32_t pixelShaderVersion = 0;
    uint32_t maxTextureBlendStages = 0;
    uint32_t maxSimultaneousTextures = 0;
    uint32_t maxVertexShaderConst = 0;  // float registers with hardware vertex processing
    uint32_t availableTextureMemory = 0;  // bytes
};

struct DisplayMode {
    uint32_t width = 0, height = 0, refreshRate = 0;
    Format format = FMT_UNKNOWN;
};

class Direct3D9 {
public:
    virtual ~Direct3D9() = default;
    virtual uint32_t getAdapterCount() = 0;
    virtual bool getAdapterIdentifier(uint32_t adapter, AdapterIdentifier* out) = 0;
    // Capabilities of the hardware device of the adapter.
    virtual bool getDeviceCaps(uint32_t adapter, Caps* out) = 0;
    virtual bool getAdapterDisplayMode(uint32_t adapter, DisplayMode* out) = 0;
    virtual uint32_t getAdapterModeCount(uint32_t adapter, Format format) = 0;
    virtual bool enumAdapterModes(uint32_t adapter, Format format, uint32_t index, DisplayMode* out) = 0;
    // Whether the hardware device takes the display and back-buffer format in that mode.
    virtual bool checkDeviceType(uint32_t adapter, Format display, Format backBuffer, bool windowed) = 0;
    virtual bool checkDeviceFormat(uint32_t adapter, Format adapterFormat, uint32_t usage, ResourceType type,
                                   Format format) = 0;
    virtual bool checkDepthStencilMatch(uint32_t adapter, Format adapterFormat, Format renderTarget,
                                        Format depth) = 0;
    // The hardware device of the adapter (an HResult of d3d9.h; D3D_OK with *out holding one
    // reference). behaviorFlags: CREATE_* of d3d9.h; params may be adjusted as Direct3D does
    // (a zero back-buffer size in window mode takes the window's client size).
    virtual int32_t createDevice(uint32_t adapter, os::window::Window* focusWindow, uint32_t behaviorFlags,
                                 PresentParameters* params, Device** out);
};

// The capabilities of a device of this layer, whatever the driver (what an OpenGL 3.3 core
// context guarantees), with the driver's texture size limit.
Caps layerCaps(uint32_t maxTextureSize);

// One adapter as a table describes it.
struct AdapterDesc {
    AdapterIdentifier id;
    Caps caps;
    DisplayMode current;
    std::vector<DisplayMode> modes;
    std::vector<Format> displayFormats;  // accepted as display and back-buffer format
    std::vector<Format> textureFormats;
};

// The enumeration answered from described adapters; the back end supplies them and the device.
class AdapterTable : public Direct3D9 {
public:
    bool getAdapterIdentifier(uint32_t adapter, AdapterIdentifier* out) override;
    bool getDeviceCaps(uint32_t adapter, Caps* out) override;
    bool getAdapterDisplayMode(uint32_t adapter, DisplayMode* out) override;
    uint32_t getAdapterModeCount(uint32_t adapter, Format format) override;
    bool enumAdapterModes(uint32_t adapter, Format format, uint32_t index, DisplayMode* out) override;
    bool checkDeviceType(uint32_t adapter, Format display, Format backBuffer, bool windowed) override;
    bool checkDeviceFormat(uint32_t adapter, Format adapterFormat, uint32_t usage, ResourceType type,
                           Format format) override;
    bool checkDepthStencilMatch(uint32_t adapter, Format adapterFormat, Format renderTarget, Format depth) override;

protected:
    // The adapter's description, null past the last.
    virtual const AdapterDesc* adapterAt(uint32_t adapter) const = 0;
};

// The OpenGL back end: one adapter described from the context's strings, with SDL's display
// modes. Without a display no mode is listed; a headless user may offer its back-buffer size.
class GlDirect3D9 : public AdapterTable {
public:
    std::vector<AdapterDesc> adapters;
    uint32_t getAdapterCount() override { return static_cast<uint32_t>(adapters.size()); }
    int32_t createDevice(uint32_t adapter, os::window::Window* focusWindow, uint32_t behaviorFlags,
                         PresentParameters* params, Device** out) override;

protected:
    const AdapterDesc* adapterAt(uint32_t adapter) const override {
        return adapter < adapters.size() ? &adapters[adapter] : nullptr;
    }
};

// The installed back end when a test installed one, else the OpenGL back end (null when no
// OpenGL 3.3 context can be made).
std::unique_ptr<Direct3D9> direct3DCreate9();
void installBackend(Direct3D9* backend);
// Makes direct3DCreate9 give null, as on a machine without OpenGL 3.3 (tests).
void installUnavailable();
// Null when no OpenGL 3.3 core context can be made.
std::unique_ptr<GlDirect3D9> createGlBackend();

} // namespace os::d3d9
