// The game's one 3D device: creation in window or full-screen mode with its fall-backs, the
// capability flags and texture formats the engine reads, the per-frame device check with the
// reset after a loss, the render-state cache, and the lists of every texture, buffer and
// shader made on it. It stays at one address for its whole life (a member of System); every
// resource record keeps a plain pointer to it and is detached when it is destroyed.
#pragma once
#include <cstdint>

#include "base/DData.h"
#include "base/DList.h"
#include "base/rcptr.h"
#include "graphics3d/L3DStateCache.h"
#include "image/DImage.h"
#include "os/d3d9/d3d9.h"

struct L3DTexture;
struct L3DVBuffer;
struct L3DIBuffer;
struct L3DVShader;
struct L3DPShader;

// Capability flags (L3DDevice::capabilities).
inline constexpr uint32_t kL3DCapFullscreen = 0x01;
inline constexpr uint32_t kL3DCapWindow = 0x02;
inline constexpr uint32_t kL3DCapStencil = 0x04; // never set
inline constexpr uint32_t kL3DCapCompress = 0x08;
inline constexpr uint32_t kL3DCapVertexShader = 0x10;
inline constexpr uint32_t kL3DCapPixelShader = 0x20;
inline constexpr uint32_t kL3DCapMipmap = 0x40;

// Request flags (the last argument of L3DDevice::Create).
inline constexpr uint32_t kL3DWantWindow = 0x01;
inline constexpr uint32_t kL3DWantCompress = 0x02;
inline constexpr uint32_t kL3DWantMipmap = 0x04;

// Cached state groups: render states by number, 4 samplers x 14 types, 4 stages x 33 types,
// 4 stage textures.
inline constexpr uint32_t kL3DStateSamplers = 4;
inline constexpr uint32_t kL3DStateStages = 4;
inline constexpr uint32_t kL3DSamplerTypes = 14;
inline constexpr uint32_t kL3DStageTypes = 33;

class L3DDevice {
public:
    L3DDevice();
    ~L3DDevice();
    L3DDevice(const L3DDevice&) = delete;
    L3DDevice& operator=(const L3DDevice&) = delete;

    // Creation (every failure is fatal). bits, width and height describe full screen; a zero
    // size means that full screen is not wanted.
    void Create(os::window::Window* window, uint32_t adapter, uint32_t bits, uint32_t width, uint32_t height,
                uint32_t requestFlags);
    // Releases every resource and the device; nothing when there is no device.
    void Destroy();
    void _CreateTextureManager();

    // Device check before each drawn frame: true when the device can be drawn with (after a
    // reset into the wanted mode if needed), false with the lost flag set otherwise.
    bool CheckDevice(bool window);
    void SetViewportClient();
    void _UnbindAll();

    // Render-state cache.
    void SetStateRender(uint32_t state, uint32_t value);
    void SetStateSampler(uint32_t sampler, uint32_t type, uint32_t value);
    void SetStateTexStage(uint32_t stage, uint32_t type, uint32_t value);
    void SetStateTexture(uint32_t stage, os::d3d9::BaseTexture* texture);
    void FlushState();
    void ResetState();
    void _InitState();
    void _ApplyDefaultState();

    // Textures.
    noxl::rcptr<L3DTexture> FindTexture(const char* name);
    noxl::rcptr<L3DTexture>& CreateTexture(noxl::rcptr<L3DTexture>& out, const char* name, uint32_t width,
                                           uint32_t height, bool alpha, bool mip);
    noxl::rcptr<L3DTexture> CreateAlphaTexture(uint32_t width, uint32_t height);
    noxl::rcptr<L3DTexture>& CreateTextureImage(noxl::rcptr<L3DTexture>& out, const char* name,
                                                const noxl::DImage& image, bool alpha, bool mip);
    noxl::rcptr<L3DTexture>& CreateTexturePack(noxl::rcptr<L3DTexture>& out, const char* name, uint32_t pack,
                                               const char* file, bool mip);
    noxl::rcptr<L3DTexture>& CreateTextureDXTn(noxl::rcptr<L3DTexture>& out, const char* name, noxl::DData& data,
                                               uint32_t size, bool alpha, bool mip);
    void _AdjustTextureSize(uint32_t& width, uint32_t& height) const;
    void _UnregistTexture(L3DTexture* texture);
    void _DestroyTextures();

    // Buffers and shaders.
    noxl::rcptr<L3DVBuffer>& CreateVBuffer(noxl::rcptr<L3DVBuffer>& out, const void* data, uint32_t length);
    noxl::rcptr<L3DIBuffer>& CreateIBuffer(noxl::rcptr<L3DIBuffer>& out, const void* data, uint32_t length);
    noxl::rcptr<L3DVBuffer>& _CreateVBuffer(noxl::rcptr<L3DVBuffer>& out, uint32_t length);
    noxl::rcptr<L3DIBuffer>& _CreateIBuffer(noxl::rcptr<L3DIBuffer>& out, uint32_t length);
    noxl::rcptr<L3DVShader>& CreateVShader(noxl::rcptr<L3DVShader>& out, noxl::DData& stream);
    // The shaders of these streams start being made ahead (in parallel where the device can),
    // for CreateVShader to find: a hint, which reports nothing (each creation still does).
    void PrepareVShaders(const std::vector<noxl::DData*>& streams);
    void _UnregistVBuffer(L3DVBuffer* buffer);
    void _UnregistIBuffer(L3DIBuffer* buffer);
    void _UnregistVShader(L3DVShader* shader);
    void _UnregistPShader(L3DPShader* shader);
    void _DestroyVBuffers();
    void _DestroyIBuffers();
    void _DestroyVShaders();
    void _DestroyPShaders();

    // Usage bits of every buffer: software processing when hardware vertex shaders are off.
    uint32_t _BufferUsage() const;

    os::d3d9::Device* device = nullptr;
    bool windowed = false;
    bool lost = false;
    os::window::Window* window = nullptr;
    uint32_t adapter = 0;
    os::d3d9::PresentParameters fullscreenParams;
    os::d3d9::PresentParameters windowParams;
    uint32_t capabilities = 0;
    uint32_t colorBits = 0;
    os::d3d9::Caps caps;
    os::d3d9::Format colorTextureFormat = os::d3d9::FMT_UNKNOWN;
    uint32_t colorTextureKind = 0;
    os::d3d9::Format alphaTextureFormat = os::d3d9::FMT_UNKNOWN;
    uint32_t alphaTextureKind = 0;

    noxl::DList<noxl::rcptr_holder> textures;
    noxl::DList<L3DVBuffer> vertexBuffers;
    noxl::DList<L3DIBuffer> indexBuffers;
    noxl::DList<L3DVShader> vertexShaders;
    noxl::DList<L3DPShader> pixelShaders;

    // The state cache.
    l3d::L3DStateGroup<uint32_t, os::d3d9::kRenderStateCount> renderStates;
    l3d::L3DStateGroup<uint32_t, kL3DStateSamplers * kL3DSamplerTypes> samplerStates;
    l3d::L3DStateGroup<uint32_t, kL3DStateStages * kL3DStageTypes> stageStates;
    l3d::L3DStateGroup<os::d3d9::BaseTexture*, kL3DStateStages> stageTextures;
    uint32_t wantedFVF = os::d3d9::FVF_ENGINE_VERTEX;
    uint32_t appliedFVF = os::d3d9::FVF_ENGINE_VERTEX;
    // The last objects and mode bound; callers compare and set them before binding directly.
    os::d3d9::VertexShader* lastVertexShader = nullptr;
    bool softwareVertexProcessing = false;
    os::d3d9::PixelShader* lastPixelShader = nullptr;
    os::d3d9::VertexBuffer* lastStreamSource = nullptr;
    os::d3d9::IndexBuffer* lastIndices = nullptr;
};
