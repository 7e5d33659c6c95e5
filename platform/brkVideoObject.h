// The video object of the framework's own Direct3D layer: the device with its presentation
// parameters, the state cache, the five multi-stream vertex declarations, the built-in shaders,
// and the per-video lists of textures, vertex and index caches, wipes, shaders and fonts.
// Records come from the global resource pools (set up by brkMswInit, destroyed by brkMswExit).
#pragma once
#include <cstdint>

#include "os/d3d9/d3d9.h"
#include "platform/brkContainer.h"
#include "platform/brkVideo.h"

namespace os::window { struct Window; }

constexpr uint32_t BRENK_VIDEO_DXT1 = 0x1;
constexpr uint32_t BRENK_VIDEO_DXT5 = 0x2;
constexpr uint32_t BRENK_VIDEO_COMPATIBILITY = 0x4;

// One cached state: the value last sent and whether the caller ever set it.
struct BRENK_VIDEO_STATE {
    uint32_t value;
    uint32_t set;
};

struct BRENK_VIDEO_STREAM {
    os::d3d9::VertexBuffer* buffer;
    uint32_t offset, stride;
    uint32_t set;
};

struct BRENK_VIDEO_CACHE {
    BRENK_VIDEO_STATE render[os::d3d9::kRenderStateCount];
    BRENK_VIDEO_STATE stage[os::d3d9::kTextureStageCount][os::d3d9::kTextureStageStateCount];
    BRENK_VIDEO_STATE sampler[os::d3d9::kSamplerCount][os::d3d9::kSamplerStateCount];
    os::d3d9::BaseTexture* texture[os::d3d9::kSamplerCount];
    uint32_t textureSet;  // bit per sampler
    BRENK_VIDEO_STATE fvf;
    os::d3d9::VertexDeclaration* declaration;  // set instead of the vertex format
    os::d3d9::VertexShader* vertexShader;
    os::d3d9::PixelShader* pixelShader;
    uint32_t shaderSet;  // bit 0 vertex, bit 1 pixel, bit 2 declaration
    BRENK_VIDEO_STREAM stream[16];
    os::d3d9::IndexBuffer* indices;
    uint32_t indicesSet;
};

// Vertex-cache kinds; the index cache is the fifth list.
enum BRENK_VIDEO_BUFCACHE_KIND : uint32_t {
    BRENK_VIDEO_VERTEX_COORD = 0,
    BRENK_VIDEO_VERTEX_BLEND = 1,
    BRENK_VIDEO_VERTEX_COLOR = 2,
    BRENK_VIDEO_VERTEX_TEXCOORD = 3,
    BRENK_VIDEO_INDEX = 4,
};

constexpr uint32_t BRENK_VIDEO_TEXTURE_RENDER_TARGET = 0x1;

struct BRENK_VIDEO_TEXTURE {
    BRENK_LIST_NODE node;
    os::d3d9::Texture* texture;  // null while a render target waits for its restore
    char16_t* name;              // null: no name
    uint32_t width, height, levels;
    uint32_t flags;
    os::d3d9::Format format;
};

struct BRENK_VIDEO_BUFCACHE {
    BRENK_LIST_NODE node;
    os::d3d9::VertexBuffer* vertices;
    os::d3d9::IndexBuffer* indices;
    uint32_t kind;
    uint32_t bytes;
};

struct BRENK_VIDEO_WIPE {
    BRENK_LIST_NODE node;
    char16_t* name;
    os::d3d9::Texture* texture;
};

struct BRENK_VIDEO_SHADER {
    BRENK_LIST_NODE node;
    os::d3d9::VertexShader* vertexShader;
    os::d3d9::PixelShader* pixelShader;
};

struct BRENK_VIDEO_FONT {
    BRENK_LIST_NODE node;
    os::d3d9::Texture* glyphs;
    uint32_t size;
};

// A shader's constants by name, as the built-in shaders are fed.
struct BRENK_VIDEO_CONSTANT {
    const char* name;
    uint32_t reg, count;
};
struct BRENK_VIDEO_CONSTANT_TABLE {
    const BRENK_VIDEO_CONSTANT* entries;
    uint32_t count;
};

struct BRENK_VIDEO {
    uint32_t flags;
    os::d3d9::Device* device;
    os::d3d9::VertexDeclaration* declarations[5];
    BRENK_VIDEO_CACHE cache;

    os::window::Window* window;
    uint32_t adapter;
    os::d3d9::PresentParameters present;
    os::d3d9::Caps caps;
    uint32_t modeExtra;  // the fourth word of the display mode
    os::d3d9::Format colorTextureFormat, alphaTextureFormat;
    os::d3d9::Surface* renderTarget;
    os::d3d9::Surface* depthSurface;

    BRENK_LIST textures;
    BRENK_HASH textureNames;  // 128 buckets
    BRENK_LIST bufcaches[5];  // by BRENK_VIDEO_BUFCACHE_KIND
    BRENK_LIST wipes;
    BRENK_LIST shaders;
    BRENK_LIST fonts;

    os::d3d9::VertexShader* vertexShader;
    os::d3d9::PixelShader* pixelShader;  // null in compatibility mode
    BRENK_VIDEO_CONSTANT_TABLE vertexConstants, pixelConstants;
};

// Releases the object in the slot, if any, and empties the slot.
template <class T>
void _brkMswVideoRelease(T*& slot) {
    if (slot) slot->release();
    slot = nullptr;
}

// Device set-up after creation and after a reset; false when the device refuses.
bool _brkMswVideoDeviceSetup(BRENK_VIDEO* video);
// Recreates the render-target textures a reset dropped.
void _brkMswVideoTextureOnReset(BRENK_VIDEO* video);
// Releases the default-pool resources a reset needs gone.
void _brkMswVideoTextureOnLost(BRENK_VIDEO* video);
// Forgets cached bindings of an object about to be released.
void _brkMswVideoCacheForget(BRENK_VIDEO* video, const void* object);
bool _brkMswVideoCreateDeclarations(BRENK_VIDEO* video);
bool _brkMswVideoCreateShaders(BRENK_VIDEO* video);
void _brkMswVideoReleaseShaders(BRENK_VIDEO* video);

void _brkMswVideoWipeDestroyAll(BRENK_VIDEO* video);
void _brkMswVideoBufcacheDestroyAll(BRENK_VIDEO* video);
void _brkMswVideoTextureDestroyAll(BRENK_VIDEO* video);
void _brkMswVideoShaderDestroyDevice(BRENK_VIDEO* video);
void _brkMswVideoFontDestroyAll(BRENK_VIDEO* video);
void _brkMswVideoListsSetup(BRENK_VIDEO* video);

// The global record pools (null before brkMswInit and after brkMswExit).
enum BRENK_VIDEO_POOL : uint32_t {
    BRENK_VIDEO_POOL_WIPE,
    BRENK_VIDEO_POOL_BUFCACHE,
    BRENK_VIDEO_POOL_TEXTURE,
    BRENK_VIDEO_POOL_SHADER,
    BRENK_VIDEO_POOL_FONT,
    BRENK_VIDEO_POOL_COUNT,
};
void* _brkMswVideoPoolTake(BRENK_VIDEO_POOL pool);
void _brkMswVideoPoolFree(BRENK_VIDEO_POOL pool, void* item);
