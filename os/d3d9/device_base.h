// What both device back ends share: the reference counting, the checks of every call, the
// stored states and bindings with the device's own references, the constants with their range,
// and the resources with their memory in Direct3D's layouts. A back end supplies a Backend
// (shared by the device and every resource it made, so that a resource may outlive the device)
// and the drawing, clearing and presenting.
#pragma once
#include "os/d3d9/d3d9.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace os::d3d9 {

class TextureImpl;
class BufferImpl;
class ShaderImpl;

// Hooks of a back end for resource memory and a seam for the recording fake.
class Backend {
public:
    virtual ~Backend() = default;
    // The recording fake writes one line per call.
    virtual void note(const std::string&) {}
    bool recording = false;  // whether note() keeps anything (the lines are formatted only then)
    // The recording fake may make a call fail; others succeed.
    virtual HResult scripted(const char* /*method*/) { return D3D_OK; }
    virtual void textureCreated(TextureImpl&) {}
    virtual void textureLevelChanged(TextureImpl&, uint32_t /*level*/) {}
    virtual void textureGone(TextureImpl&) {}
    virtual void bufferCreated(BufferImpl&) {}
    virtual void bufferChanged(BufferImpl&, uint32_t /*offset*/, uint32_t /*size*/) {}
    virtual void bufferGone(BufferImpl&) {}
    virtual void shaderGone(ShaderImpl&) {}
    int liveDefaultPool = 0;  // default-pool resources alive; reset is refused while any is
};

template <class Base>
class Counted : public Base {
public:
    uint32_t addRef() override { return ++refs; }
    uint32_t release() override {
        uint32_t left = --refs;
        if (left == 0) delete this;
        return left;
    }
    uint32_t refCount() const { return refs; }

protected:
    std::atomic<uint32_t> refs{1};
};

template <class Base>
class CountedResource : public Counted<Base> {
public:
    uint32_t setPriority(uint32_t p) override {
        uint32_t old = priority;
        priority = p;
        return old;
    }
    uint32_t getPriority() override { return priority; }

protected:
    uint32_t priority = 0;
};

struct TextureLevel {
    uint32_t width = 0, height = 0, pitch = 0, bytes = 0;
    std::vector<uint8_t> data;  // Direct3D's layout
    bool locked = false;
    bool readOnlyLock = false;
};

class TextureImpl : public CountedResource<Texture> {
public:
    TextureImpl(std::shared_ptr<Backend> backend, const SurfaceDesc& desc, uint32_t levels);
    ~TextureImpl() override;
    ResourceType getType() override { return RTYPE_TEXTURE; }
    uint32_t getLevelCount() override { return static_cast<uint32_t>(levels.size()); }
    HResult getLevelDesc(uint32_t level, SurfaceDesc* out) override;
    HResult getSurfaceLevel(uint32_t level, Surface** out) override;
    HResult lockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) override;
    HResult unlockRect(uint32_t level) override;

    std::shared_ptr<Backend> backend;
    SurfaceDesc desc;  // of level 0
    std::vector<TextureLevel> levels;
    uint32_t glName = 0;
    uint64_t serial = 0;             // bumped on every change of the memory
    uint32_t dirtyLevels = ~0u;      // levels whose memory the back end has not taken yet
};

class BufferImpl {
public:
    BufferImpl(std::shared_ptr<Backend> backend, const BufferDesc& desc);
    virtual ~BufferImpl();
    HResult lockRange(uint32_t offset, uint32_t size, void** out, uint32_t flags);
    HResult unlockRange();

    std::shared_ptr<Backend> backend;
    BufferDesc desc;
    std::vector<uint8_t> data;
    bool locked = false;
    bool readOnlyLock = false;
    uint32_t lockOffset = 0, lockSize = 0;
    uint32_t glName = 0;
    uint32_t glOffset = 0;  // where the buffer starts in its GL buffer (a back end's slab)
    int32_t glSlab = -1;
    uint32_t dirtyLow = 0, dirtyHigh = 0;  // byte range the back end has not taken yet
};

// Vertex and index buffers differ only in their interface and resource type.
template <class Iface, uint32_t kType>
class BufferOf : public CountedResource<Iface>, public BufferImpl {
public:
    BufferOf(std::shared_ptr<Backend> b, const BufferDesc& d) : BufferImpl(std::move(b), d) {}
    ResourceType getType() override { return static_cast<ResourceType>(kType); }
    HResult lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) override {
        return lockRange(offset, size, out, flags);
    }
    HResult unlock() override { return unlockRange(); }
    HResult getDesc(BufferDesc* out) override {
        if (!out) return ERR_INVALIDCALL;
        *out = desc;
        return D3D_OK;
    }
};
using VertexBufferImpl = BufferOf<VertexBuffer, 6>;
using IndexBufferImpl = BufferOf<IndexBuffer, 7>;

class DeclarationImpl : public Counted<VertexDeclaration> {
public:
    HResult getDeclaration(VertexElement* out, uint32_t* count) override;
    std::vector<VertexElement> elements;  // with DECL_END
};

// A vertex shader's declared inputs (dcl v#), as the layer binds them.
struct ShaderInput {
    uint32_t reg;
    uint32_t usage, usageIndex;
};

class ShaderImpl : public Counted<VertexShader> {
public:
    explicit ShaderImpl(std::shared_ptr<Backend> b) : backend(std::move(b)) {}
    ~ShaderImpl() override;
    HResult getFunction(void* out, uint32_t* sizeBytes) override;
    std::shared_ptr<Backend> backend;
    std::vector<uint32_t> tokens;
    std::vector<ShaderInput> inputs;
    uint32_t program[2] = {0, 0};  // GL vertex shaders (the back end's) for hardware and software constant ranges
    bool programFailed[2] = {false, false};
};

class PixelShaderImpl : public Counted<PixelShader> {
public:
    explicit PixelShaderImpl(std::shared_ptr<Backend> b) : backend(std::move(b)) {}
    HResult getFunction(void* out, uint32_t* sizeBytes) override;
    std::shared_ptr<Backend> backend;
    std::vector<uint32_t> tokens;
};

// The back buffer or the automatic depth buffer of one generation of the device (the count of
// its resets), or one level of a texture.
class SurfaceImpl : public CountedResource<Surface> {
public:
    enum Kind { kBackBuffer, kDepth, kTextureLevel };
    SurfaceImpl(std::shared_ptr<Backend> b, Kind k, const SurfaceDesc& d, uint64_t generation);
    SurfaceImpl(TextureImpl* texture, uint32_t level);
    ~SurfaceImpl() override;
    ResourceType getType() override { return RTYPE_SURFACE; }
    HResult getDesc(SurfaceDesc* out) override;
    HResult lockRect(LockedRect* out, const Rect* rect, uint32_t flags) override;
    HResult unlockRect() override;

    std::shared_ptr<Backend> backend;
    Kind kind;
    SurfaceDesc desc;           // device buffers
    uint64_t generation = 0;    // device buffers
    TextureImpl* texture = nullptr;
    uint32_t level = 0;
};

// What changed since a back end last drew, so that it sends only that (State::dirty).
enum DirtyBits : uint32_t {
    kDirtyRender = 1u << 0,          // render states, the depth surface
    kDirtyPixelStages = 1u << 1,     // stage states, alpha test, fog, specular, which stages have a texture
    kDirtyViewport = 1u << 2,
    kDirtyVertexInput = 1u << 3,     // FVF, declaration, streams
    kDirtyShader = 1u << 4,          // vertex shader, vertex-processing mode, FVF or declaration
    kDirtyIndices = 1u << 5,
    kDirtyFloatConstants = 1u << 6,  // with the register range in constFDirtyLow/High
    kDirtyIntBoolConstants = 1u << 7,
    kDirtyAll = ~0u,
};

struct StreamBinding {
    VertexBufferImpl* buffer = nullptr;
    uint32_t offset = 0, stride = 0;
};

class DeviceBase : public Counted<Device> {
public:
    DeviceBase(std::shared_ptr<Backend> backend, const Caps& caps, const CreationParameters& creation,
               const PresentParameters& params);
    ~DeviceBase() override;

    HResult testCooperativeLevel() override;
    HResult evictManagedResources() override;
    HResult getDeviceCaps(Caps* out) override;
    HResult getCreationParameters(CreationParameters* out) override;
    HResult reset(PresentParameters* params) override;
    HResult present() override;
    HResult createTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool,
                          Texture** out) override;
    HResult createVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, VertexBuffer** out) override;
    HResult createIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** out) override;
    HResult createVertexDeclaration(const VertexElement* elements, VertexDeclaration** out) override;
    HResult createVertexShader(const uint32_t* tokens, size_t tokenCount, VertexShader** out) override;
    HResult beginScene() override;
    HResult endScene() override;
    HResult clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                  uint32_t stencil) override;
    HResult setViewport(const Viewport& viewport) override;
    HResult getViewport(Viewport* out) override;
    HResult setRenderState(uint32_t state, uint32_t value) override;
    HResult getRenderState(uint32_t state, uint32_t* out) override;
    HResult setSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override;
    HResult getSamplerState(uint32_t sampler, uint32_t type, uint32_t* out) override;
    HResult setTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override;
    HResult getTextureStageState(uint32_t stage, uint32_t type, uint32_t* out) override;
    HResult setTexture(uint32_t stage, BaseTexture* texture) override;
    HResult getTexture(uint32_t stage, BaseTexture** out) override;
    HResult setFVF(uint32_t fvf) override;
    HResult getFVF(uint32_t* out) override;
    HResult setVertexDeclaration(VertexDeclaration* declaration) override;
    HResult setVertexShader(VertexShader* shader) override;
    HResult createPixelShader(const uint32_t* tokens, size_t tokenCount, PixelShader** out) override;
    HResult setPixelShader(PixelShader* shader) override;
    HResult setPixelShaderConstantF(uint32_t start, const float* data, uint32_t vec4Count) override;
    HResult getBackBuffer(Surface** out) override;
    HResult getDepthStencilSurface(Surface** out) override;
    HResult setRenderTarget(uint32_t index, Surface* surface) override;
    HResult setDepthStencilSurface(Surface* surface) override;
    HResult setSoftwareVertexProcessing(bool software) override;
    bool getSoftwareVertexProcessing() override;
    HResult setVertexShaderConstantF(uint32_t start, const float* data, uint32_t vec4Count) override;
    HResult getVertexShaderConstantF(uint32_t start, float* out, uint32_t vec4Count) override;
    HResult setVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t vec4Count) override;
    HResult setVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override;
    HResult setStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) override;
    HResult setIndices(IndexBuffer* indices) override;
    HResult drawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;
    HResult drawIndexedPrimitive(PrimitiveType type, int32_t baseVertexIndex, uint32_t minIndex, uint32_t numVertices,
                                 uint32_t startIndex, uint32_t primitiveCount) override;
    HResult drawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices, uint32_t stride) override;
    HResult drawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices, uint32_t primitiveCount,
                                   const void* indices, Format indexFormat, const void* vertices,
                                   uint32_t stride) override;

    // The float registers of the current vertex-processing mode.
    uint32_t floatConstantCount() const;
    bool softwareProcessing() const;

    // The current state, for back ends and tests.
    struct State {
        uint32_t render[kRenderStateCount] = {};
        uint32_t sampler[kSamplerCount][kSamplerStateCount] = {};
        uint32_t stage[kTextureStageCount][kTextureStageStateCount] = {};
        TextureImpl* texture[kSamplerCount] = {};
        uint32_t fvf = 0;
        DeclarationImpl* declaration = nullptr;
        ShaderImpl* vertexShader = nullptr;
        PixelShaderImpl* pixelShader = nullptr;
        float constP[kPixelFloatConstants * 4] = {};
        SurfaceImpl* renderTarget = nullptr;  // null: the back buffer
        bool depthOff = false;                // setDepthStencilSurface(null)
        bool softwareVp = false;
        float constF[kSoftwareFloatConstants * 4] = {};
        int32_t constI[kIntConstants * 4] = {};
        int32_t constB[kBoolConstants] = {};
        uint32_t constFDirtyLow = 0, constFDirtyHigh = 0;  // register range written since the last upload
        StreamBinding streams[16];
        IndexBufferImpl* indices = nullptr;
        Viewport viewport;
        // Set by every change of what they name; a back end clears what it has sent.
        uint32_t dirty = kDirtyAll;
        uint32_t dirtySamplers = ~0u;  // bit per sampler; setting a texture marks its sampler
    };
    const State& state() const { return st; }
    const PresentParameters& presentParameters() const { return params; }

protected:
    // A draw with everything checked: vertices either from user memory (userVertices) or from
    // the bound streams; indices from user memory, the index buffer, or none.
    struct Draw {
        PrimitiveType type;
        uint32_t primitiveCount;
        uint32_t vertexCount;  // vertices the primitives use (not the index range)
        int32_t baseVertex = 0;
        uint32_t startVertex = 0;
        uint32_t minIndex = 0, numVertices = 0;
        const void* userVertices = nullptr;
        uint32_t userStride = 0;
        const uint16_t* indices = nullptr;  // user or buffer memory, already offset
        uint32_t startIndex = 0;
        bool indexed = false;
    };
    virtual HResult backendDraw(const Draw&) { return D3D_OK; }
    virtual HResult backendClear(uint32_t, const Rect*, uint32_t, uint32_t, float, uint32_t) { return D3D_OK; }
    virtual HResult backendPresent() { return D3D_OK; }
    virtual HResult backendReset(const PresentParameters&) { return D3D_OK; }
    virtual HResult backendShader(ShaderImpl&) { return D3D_OK; }
    virtual HResult backendRenderTarget(const SurfaceImpl* target) { (void)target; return D3D_OK; }
    // Whether draws may use a bound pixel shader.
    virtual bool backendDrawsPixelShaders() const { return true; }
    void note(const char* line) {
        if (backend->recording) backend->note(line);
    }
    template <class... A>
    void notef(const char* format, A... args) {
        if (!backend->recording) return;
        char buf[256];
        std::snprintf(buf, sizeof buf, format, args...);
        backend->note(buf);
    }
    static uint32_t vertexCountOf(PrimitiveType type, uint32_t primitives);

    std::shared_ptr<Backend> backend;
    Caps caps;
    CreationParameters creation;
    PresentParameters params;
    State st;
    bool inScene = false;
    uint64_t generation = 0;  // resets so far

private:
    void setDefaults();
    void unbindAll();
    HResult checkDraw(PrimitiveType type, uint32_t primitiveCount, uint32_t* vertices);
};

} // namespace os::d3d9
