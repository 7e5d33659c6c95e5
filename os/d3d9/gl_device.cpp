#include "os/d3d9/gl_device.h"

#include "os/d3d9/d3d9_log.h"
#include "os/d3d9/device_base.h"
#include "os/d3d9/dxt.h"
#include "os/d3d9/ff_fragment.h"
#include "os/d3d9/gl_buffer_slabs.h"
#include "os/d3d9/gl_context.h"
#include "os/d3d9/gl_state.h"
#include "os/d3d9/shader_gate.h"
#include "os/d3d9shader/shader_bytecode.h"
#include "os/window/window.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <SDL.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "os/sync/sync.h"

#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif

namespace os::d3d9 {

std::atomic<uint64_t> gGlCalls{0};

namespace {

bool gForceSoftwareDxt = false;
bool gForceLinkedPrograms = false;
bool gForceUniformBlock = false;
bool gForceSerialVertexShaders = false;
std::atomic<uint64_t> gVertexShaderCompiles{0};
std::atomic<uint64_t> gVertexShadersMadeAhead{0};
// Worker threads that make vertex shaders ahead, each with a context of its own: a few take
// most of a renderer's compiles off the device's thread.
constexpr size_t kVertexShaderWorkers = 4;

GLuint compile(GLenum kind, const std::string& source, std::string* error) {
    GLuint s = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        *error = log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// ---- Formats -------------------------------------------------------------------------------

struct GlFormat {
    GLenum internal, format, type;
    bool opaque;  // alpha reads 1
};

bool glFormatOf(Format f, GlFormat* out) {
    switch (f) {
    case FMT_A8R8G8B8: *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false}; return true;
    case FMT_X8R8G8B8: *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, true}; return true;
    case FMT_A8B8G8R8: *out = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, false}; return true;
    case FMT_X8B8G8R8: *out = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, true}; return true;
    case FMT_R5G6B5: *out = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, true}; return true;
    case FMT_A1R5G5B5: *out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false}; return true;
    case FMT_X1R5G5B5: *out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true}; return true;
    case FMT_A4R4G4B4: *out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false}; return true;
    case FMT_X4R4G4B4: *out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, true}; return true;
    case FMT_DXT1: *out = {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, false}; return true;
    case FMT_DXT3: *out = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, false}; return true;
    case FMT_DXT5: *out = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, false}; return true;
    default: return false;
    }
}

GLenum blendFactor(uint32_t b) {
    switch (b) {
    case BLEND_ZERO: return GL_ZERO;
    case BLEND_ONE: return GL_ONE;
    case BLEND_SRCCOLOR: return GL_SRC_COLOR;
    case BLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case BLEND_SRCALPHA: return GL_SRC_ALPHA;
    case BLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case BLEND_DESTALPHA: return GL_DST_ALPHA;
    case BLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case BLEND_DESTCOLOR: return GL_DST_COLOR;
    case BLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case BLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case BLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case BLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

void blendPair(uint32_t src, uint32_t dst, GLenum* s, GLenum* d) {
    // The two "both" factors set the destination from the source.
    if (src == BLEND_BOTHSRCALPHA) {
        *s = GL_SRC_ALPHA;
        *d = GL_ONE_MINUS_SRC_ALPHA;
    } else if (src == BLEND_BOTHINVSRCALPHA) {
        *s = GL_ONE_MINUS_SRC_ALPHA;
        *d = GL_SRC_ALPHA;
    } else {
        *s = blendFactor(src);
        *d = blendFactor(dst);
    }
}

GLenum blendEquation(uint32_t op) {
    switch (op) {
    case BLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case BLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case BLENDOP_MIN: return GL_MIN;
    case BLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

GLenum compareFunc(uint32_t c) {
    switch (c) {
    case CMP_NEVER: return GL_NEVER;
    case CMP_LESS: return GL_LESS;
    case CMP_EQUAL: return GL_EQUAL;
    case CMP_LESSEQUAL: return GL_LEQUAL;
    case CMP_GREATER: return GL_GREATER;
    case CMP_NOTEQUAL: return GL_NOTEQUAL;
    case CMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

GLenum stencilOp(uint32_t o) {
    switch (o) {
    case STENCILOP_ZERO: return GL_ZERO;
    case STENCILOP_REPLACE: return GL_REPLACE;
    case STENCILOP_INCRSAT: return GL_INCR;
    case STENCILOP_DECRSAT: return GL_DECR;
    case STENCILOP_INVERT: return GL_INVERT;
    case STENCILOP_INCR: return GL_INCR_WRAP;
    case STENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

GLenum addressMode(uint32_t a) {
    switch (a) {
    case TADDRESS_WRAP: return GL_REPEAT;
    case TADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case TADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    default: return GL_CLAMP_TO_EDGE;  // clamp, and mirror-once (not in 3.3 core)
    }
}

GLenum primitiveMode(PrimitiveType t) {
    switch (t) {
    case PT_POINTLIST: return GL_POINTS;
    case PT_LINELIST: return GL_LINES;
    case PT_LINESTRIP: return GL_LINE_STRIP;
    case PT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case PT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
    }
}

void colorFloats(uint32_t argb, float out[4]) {
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// ---- Pre-transformed vertices --------------------------------------------------------------

// Locations: 0 position (x, y in pixels, z, 1/w), 1 diffuse, 2 specular (its alpha is the fog
// factor), 3.. texture coordinates.
std::string transformedVertexSource() {
    return "#version 330 core\n" + os::d3d9shader::stageInterface("out", 0xFF, true) + R"(layout(location = 0) in vec4 v0;
layout(location = 1) in vec4 v1;
layout(location = 2) in vec4 v2;
layout(location = 3) in vec4 v3;
layout(location = 4) in vec4 v4;
layout(location = 5) in vec4 v5;
layout(location = 6) in vec4 v6;
layout(location = 7) in vec4 v7;
layout(location = 8) in vec4 v8;
layout(location = 9) in vec4 v9;
layout(location = 10) in vec4 v10;
uniform vec4 uScreen;
void main() {
  float w = v0.w == 0.0 ? 1.0 : 1.0 / v0.w;
  // Pixel centres lie on whole coordinates; GL's lie half a pixel further. The back buffer is
  // stored top row first, so screen y runs with GL's window y.
  vec2 p = (v0.xy + 0.5 - uScreen.zw) * uScreen.xy - 1.0;
  gl_Position = vec4(p * w, (v0.z * 2.0 - 1.0) * w, w);
  vD0 = v1; vD1 = v2;
  vT0 = v3; vT1 = v4; vT2 = v5; vT3 = v6; vT4 = v7; vT5 = v8; vT6 = v9; vT7 = v10;
  vFog = v2.a;
}
)";
}

const ShaderInput kTransformedInputs[] = {
    {0, DECLUSAGE_POSITIONT, 0}, {1, DECLUSAGE_COLOR, 0},     {2, DECLUSAGE_COLOR, 1},
    {3, DECLUSAGE_TEXCOORD, 0},  {4, DECLUSAGE_TEXCOORD, 1},  {5, DECLUSAGE_TEXCOORD, 2},
    {6, DECLUSAGE_TEXCOORD, 3},  {7, DECLUSAGE_TEXCOORD, 4},  {8, DECLUSAGE_TEXCOORD, 5},
    {9, DECLUSAGE_TEXCOORD, 6},  {10, DECLUSAGE_TEXCOORD, 7},
};

// A linked program, with the values its own uniforms hold (compared before each upload): a
// vertex shader linked with pixel stages, or with separate stages one stage alone.
struct Program {
    GLuint program = 0;
    GLint posFixup = -1, screen = -1, textureFactor = -1, fogColor = -1, alphaRef = -1, stageConstant = -1;
    GLint intConsts = -1, boolConsts = -1;
    GLint floatConsts = -1;          // c[0] where the float constants are a uniform array
    uint32_t floatConstCount = 0;    // its elements (the linker may have cut the unread end)
    uint64_t floatConstVersion = 0;  // the device's constant version this program holds
    bool valuesKnown = false;
    float posFixupValue[4], screenValue[4], textureFactorValue[4], fogColorValue[3], alphaRefValue;
    float stageConstantValue[32];
    int32_t intConstValues[kIntConstants * 4], boolConstValues[kBoolConstants];
};

// ---- Back end shared with the resources ----------------------------------------------------

// A translated vertex shader is the same GLSL for the same tokens and constant count.
struct VertexShaderKey {
    uint32_t floatConstants;
    std::vector<uint32_t> tokens;
    bool operator==(const VertexShaderKey&) const = default;
};

struct VertexShaderKeyHash {
    size_t operator()(const VertexShaderKey& k) const {
        uint64_t h = 1469598103934665603ull ^ k.floatConstants;  // FNV-1a over the words
        for (uint32_t t : k.tokens) h = (h ^ t) * 1099511628211ull;
        return size_t(h);
    }
};

// Links the shaders into the program and finds its uniforms; a program that is not separable
// is made current through the state (which a worker's context has not).
bool linkProgram(Program* p, std::initializer_list<GLuint> shaders, bool separable, GlState* state, std::string* error) {
    p->program = glCreateProgram();
    if (separable) glProgramParameteri(p->program, GL_PROGRAM_SEPARABLE, GL_TRUE);
    for (GLuint sh : shaders) glAttachShader(p->program, sh);
    glLinkProgram(p->program);
    GLint ok = 0;
    glGetProgramiv(p->program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(p->program, sizeof log, nullptr, log);
        *error = log;
        glDeleteProgram(p->program);
        return false;
    }
    if (!separable) state->useProgram(p->program);
    for (int i = 0; i < 8; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "uTex%d", i);
        GLint loc = glGetUniformLocation(p->program, name);
        if (loc < 0) continue;
        if (separable) glProgramUniform1i(p->program, loc, i);
        else glUniform1i(loc, i);
    }
    GLuint block = glGetUniformBlockIndex(p->program, "VSConstants");
    if (block != GL_INVALID_INDEX) glUniformBlockBinding(p->program, block, 0);
    p->posFixup = glGetUniformLocation(p->program, "uPosFixup");
    p->screen = glGetUniformLocation(p->program, "uScreen");
    p->textureFactor = glGetUniformLocation(p->program, "uTextureFactor");
    p->fogColor = glGetUniformLocation(p->program, "uFogColor");
    p->alphaRef = glGetUniformLocation(p->program, "uAlphaRef");
    p->stageConstant = glGetUniformLocation(p->program, "uStageConstant");
    p->intConsts = glGetUniformLocation(p->program, "vsI");
    p->boolConsts = glGetUniformLocation(p->program, "vsB");
    p->floatConsts = glGetUniformLocation(p->program, "c[0]");
    if (p->floatConsts >= 0) {
        GLint count = 0;
        glGetProgramiv(p->program, GL_ACTIVE_UNIFORMS, &count);
        for (GLint i = 0; i < count; ++i) {
            char name[16];
            GLint size = 0;
            GLenum type = 0;
            glGetActiveUniform(p->program, GLuint(i), sizeof name, nullptr, &size, &type, name);
            if (std::strcmp(name, "c[0]") == 0 || std::strcmp(name, "c") == 0) p->floatConstCount = uint32_t(size);
        }
    }
    return true;
}

// ---- Vertex shaders made ahead on worker threads -------------------------------------------

// What a worker made of one vertex shader: the compiled shader and its program as a separate
// stage, or why the translator or GL refused it.
struct MadeVertexShader {
    GLuint shader = 0;
    Program program;
    std::string error;
    bool done = false;
};

// Threads with contexts that share the device's objects translate, compile and link the vertex
// shaders a renderer is about to create, in parallel, so that each creation only waits for its
// own result. One batch: the threads end, their contexts with them, when it is done.
class VertexShaderWorkers {
public:
    VertexShaderWorkers(std::vector<VertexShaderKey> keys, bool uniformArray)
        : keys_(std::move(keys)), made_(keys_.size()), uniformArray_(uniformArray) {}
    VertexShaderWorkers(const VertexShaderWorkers&) = delete;
    VertexShaderWorkers& operator=(const VertexShaderWorkers&) = delete;
    ~VertexShaderWorkers() { stop(); }

    // On the device's thread, whose context stays current; false when no worker runs.
    bool start(GlContext& device, unsigned count) {
        GlWorkerContext shared;
        if (!shared.find(device)) return false;
        for (unsigned i = 0; i < count; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++running_;
            }
            auto thread = os::Thread::start([this, shared]() mutable { return work(shared); });
            if (!thread) {
                std::lock_guard<std::mutex> lock(mutex_);
                --running_;
                break;
            }
            threads_.push_back(std::move(thread));
        }
        return !threads_.empty();
    }

    // The result for the key, once made; false when the key is not in the batch, or no worker
    // is left to make it (the caller makes it itself).
    bool take(const VertexShaderKey& key, MadeVertexShader* out) {
        auto it = std::find(keys_.begin(), keys_.end(), key);
        if (it == keys_.end()) return false;
        const size_t i = size_t(it - keys_.begin());
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return made_[i].done || running_ == 0; });
        if (!made_[i].done) return false;
        *out = made_[i];
        made_[i] = MadeVertexShader{};
        keys_[i].tokens.clear();  // taken: not found again
        keys_[i].floatConstants = 0;
        ++taken_;
        return true;
    }

    bool allTaken() const { return taken_ == keys_.size(); }

    // Waits for the workers; what was made and not taken is deleted (the device's context is
    // current).
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            next_ = keys_.size();
        }
        for (auto& t : threads_) t->wait(os::kInfinite);
        threads_.clear();
        for (MadeVertexShader& m : made_) {
            if (m.program.program) glDeleteProgram(m.program.program);
            if (m.shader) glDeleteShader(m.shader);
            m = MadeVertexShader{};
        }
    }

private:
    uint32_t work(GlWorkerContext& context) {
        const bool current = context.makeCurrent();
        for (;;) {
            size_t i;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!current || next_ >= keys_.size()) break;
                i = next_++;
            }
            MadeVertexShader m = make(keys_[i]);
            std::lock_guard<std::mutex> lock(mutex_);
            m.done = true;
            made_[i] = std::move(m);
            changed_.notify_all();
        }
        context.release();
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
        changed_.notify_all();
        return 0;
    }

    MadeVertexShader make(const VertexShaderKey& key) const {
        MadeVertexShader m;
        const std::string source = translateVertexShader(key.tokens, key.floatConstants, uniformArray_, &m.error);
        if (source.empty()) return m;
        ++gVertexShaderCompiles;
        m.shader = compile(GL_VERTEX_SHADER, source, &m.error);
        if (m.shader && !linkProgram(&m.program, {m.shader}, true, nullptr, &m.error)) {
            glDeleteShader(m.shader);
            m.shader = 0;
        }
        // The device's context takes the objects only once GL has finished with them here.
        glFinish();
        return m;
    }

    std::vector<VertexShaderKey> keys_;
    std::vector<MadeVertexShader> made_;
    const bool uniformArray_;
    std::vector<std::shared_ptr<os::Thread>> threads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t next_ = 0;
    size_t taken_ = 0;
    unsigned running_ = 0;
};

// Every GL name here belongs to this back end's context, which lives as long as the device and
// every resource made on it (they hold the back end), so none outlives its context and none
// reaches another. The compiled vertex shaders and the programs linked from them stay until
// the context goes: a renderer built again on the same device finds them ready. The context's
// state is recorded in `state`, which the resources' uploads keep true as well.
//
// Where the context has separate shader stages, the vertex shader and the pixel stages are
// programs of their own in a pipeline, so that changing one does not make the driver take the
// other again (a large part of a draw's cost on Mesa); otherwise each pair is linked.
class GlBackend : public Backend {
public:
    GlContext context;
    GlState state;
    bool s3tc = false;
    bool separate = false;
    bool serialVertexShaders = false;  // no workers, whatever the driver could share
    // The float constants as a uniform array of each program, where the driver holds enough
    // for the software range; else one uniform block for all (a ring of slots).
    bool uniformConstants = false;
    GLuint transformedVertex = 0;
    std::unordered_map<FragmentKey, GLuint, FragmentKeyHash> fragments;
    std::unordered_map<VertexShaderKey, GLuint, VertexShaderKeyHash> vertexShaders;
    std::map<std::pair<GLuint, GLuint>, Program> programs;  // linked pairs
    std::unordered_map<GLuint, Program> stagePrograms;       // separate stages, by shader

    GlBufferSlabs slabs;
    // The batch of vertex shaders being made ahead, while one is.
    std::unique_ptr<VertexShaderWorkers> workers;

    ~GlBackend() override {
        if (!context.makeCurrent()) return;
        workers.reset();
        slabs.destroy(state);
        for (auto& [key, p] : programs) glDeleteProgram(p.program);
        for (auto& [key, p] : stagePrograms) glDeleteProgram(p.program);
        for (auto& [key, s] : fragments)
            if (s) glDeleteShader(s);
        for (auto& [key, s] : vertexShaders) glDeleteShader(s);
        if (transformedVertex) glDeleteShader(transformedVertex);
    }

    void textureCreated(TextureImpl& t) override {
        context.makeCurrent();
        glGenTextures(1, &t.glName);
        state.bindTextureForUpload(t.glName);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(t.levels.size()) - 1);
        GlFormat f;
        if (glFormatOf(t.desc.format, &f) && f.opaque) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
        t.dirtyLevels = ~0u;
    }
    void textureGone(TextureImpl& t) override {
        if (t.glName && context.makeCurrent()) {
            glDeleteTextures(1, &t.glName);
            state.textureDeleted(t.glName);
        }
        t.glName = 0;
    }
    // Index buffers at whole words; vertex buffers at whole vertices of their FVF where they
    // have one, so that their draws can take the slab at a base vertex.
    static uint32_t slabAlignment(const BufferImpl& b) {
        if (b.desc.format == FMT_INDEX16 || b.desc.format == FMT_INDEX32) return 4;
        const uint32_t stride = b.desc.fvf ? fvfVertexSize(b.desc.fvf) : 0;
        return stride ? stride : 16;
    }
    void bufferCreated(BufferImpl& b) override {
        context.makeCurrent();
        const GlBufferSlabs::Range r =
            slabs.allocate(state, b.desc.size, slabAlignment(b), b.data.data(),
                           (b.desc.usage & USAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        b.glName = r.name;
        b.glOffset = r.offset;
        b.glSlab = r.slab;
        b.dirtyLow = b.dirtyHigh = 0;
    }
    void bufferGone(BufferImpl& b) override {
        if (b.glName && context.makeCurrent())
            slabs.release(state, {b.glName, b.glOffset, b.glSlab}, b.desc.size, slabAlignment(b));
        b.glName = 0;
    }

    // Hands the texture's changed levels to GL, through the given unit.
    void upload(TextureImpl& t, uint32_t unit) {
        if (!t.dirtyLevels) return;
        GlFormat f;
        glFormatOf(t.desc.format, &f);
        state.bindTextureForUpload(unit, t.glName);
        bool block = formatBlockBytes(t.desc.format) != 0;
        std::vector<uint8_t> decoded;
        for (uint32_t i = 0; i < t.levels.size(); ++i) {
            if (i < 32 && !(t.dirtyLevels & (1u << i))) continue;
            const TextureLevel& l = t.levels[i];
            if (block && s3tc && !gForceSoftwareDxt) {
                glCompressedTexImage2D(GL_TEXTURE_2D, GLint(i), f.internal, GLsizei(l.width), GLsizei(l.height), 0,
                                       GLsizei(l.bytes), l.data.data());
            } else if (block) {
                decoded.resize(size_t(l.width) * l.height * 4);
                decodeDxt(t.desc.format, l.data.data(), l.pitch, l.width, l.height, decoded.data());
                glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
                glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
                glTexImage2D(GL_TEXTURE_2D, GLint(i), GL_RGBA8, GLsizei(l.width), GLsizei(l.height), 0, GL_BGRA,
                             GL_UNSIGNED_BYTE, decoded.data());
            } else {
                glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(l.pitch / formatPixelBytes(t.desc.format)));
                glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
                glTexImage2D(GL_TEXTURE_2D, GLint(i), GLint(f.internal), GLsizei(l.width), GLsizei(l.height), 0,
                             f.format, f.type, l.data.data());
                glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            }
        }
        t.dirtyLevels = 0;
    }

    // Hands the buffer's changed bytes to GL.
    void upload(BufferImpl& b) {
        if (b.dirtyLow >= b.dirtyHigh) return;
        state.bindCopyWriteBuffer(b.glName);
        glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(b.glOffset) + GLintptr(b.dirtyLow),
                        GLsizeiptr(b.dirtyHigh - b.dirtyLow), b.data.data() + b.dirtyLow);
        b.dirtyLow = b.dirtyHigh = 0;
    }

    // The GL vertex shader of these tokens for this constant count, translated and compiled on
    // first use; 0 (with the reason) where the translator or GL refuses it.
    GLuint vertexShader(const std::vector<uint32_t>& tokens, uint32_t floatConstants, std::string* error) {
        VertexShaderKey key{floatConstants, tokens};
        auto it = vertexShaders.find(key);
        if (it != vertexShaders.end()) return it->second;
        if (workers) {
            MadeVertexShader made;
            const bool taken = workers->take(key, &made);
            if (workers->allTaken()) workers.reset();  // the threads and their contexts go
            if (taken) {
                if (!made.shader) {
                    *error = made.error;
                    return 0;
                }
                ++gVertexShadersMadeAhead;
                stagePrograms.emplace(made.shader, made.program);
                vertexShaders.emplace(std::move(key), made.shader);
                return made.shader;
            }
        }
        std::string source = translateVertexShader(tokens, floatConstants, uniformConstants, error);
        if (source.empty()) return 0;
        ++gVertexShaderCompiles;
        GLuint s = compile(GL_VERTEX_SHADER, source, error);
        if (s) vertexShaders.emplace(std::move(key), s);
        return s;
    }

    // The pixel stages of the key; 0 for stages that are not built, said once per key.
    GLuint fragment(const FragmentKey& key, std::string* error) {
        auto it = fragments.find(key);
        if (it != fragments.end()) {
            if (!it->second) *error = "texture stages refused before";
            return it->second;
        }
        GLuint s = fragmentSupported(key, error) ? compile(GL_FRAGMENT_SHADER, fragmentSource(key), error) : 0;
        if (!s) logRefusal("draw refused", error->c_str());
        fragments.emplace(key, s);
        return s;
    }

    // The linked program of the two shaders.
    Program* program(GLuint vs, GLuint fs, std::string* error) {
        auto key = std::make_pair(vs, fs);
        auto it = programs.find(key);
        if (it != programs.end()) return &it->second;
        Program p;
        if (!linkProgram(&p, {vs, fs}, false, &state, error)) return nullptr;
        return &programs.emplace(key, p).first->second;
    }

    // The program of one separate stage.
    Program* stageProgram(GLuint shader, std::string* error) {
        auto it = stagePrograms.find(shader);
        if (it != stagePrograms.end()) return &it->second;
        Program p;
        if (!linkProgram(&p, {shader}, true, &state, error)) return nullptr;
        return &stagePrograms.emplace(shader, p).first->second;
    }

    // Every program's uniforms are sent again at its next use.
    void forgetUniforms() {
        for (auto& [key, p] : programs) p.valuesKnown = false;
        for (auto& [key, p] : stagePrograms) p.valuesKnown = false;
    }

};

// The float constants of vertex shaders as one uniform block: each draw that changed them reads
// its own slot of a ring buffer, written without waiting for the draws before (a slot is not
// reused before the fence of its quarter of the ring has passed). Every slot has room for the
// largest block and holds the block a shader declares; only the registers ever written are
// copied into it, so the rest of the ring stays zero, as registers never written read.
class ConstantRing {
public:
    bool create(GlState& state) {
        GLint align = 256;
        glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &align);
        alignment_ = uint32_t(std::max(align, 16));
        glGenBuffers(1, &buffer_);
        state.bindCopyWriteBuffer(buffer_);
        std::vector<uint8_t> zeros(kSize, 0);
        glBufferData(GL_COPY_WRITE_BUFFER, kSize, zeros.data(), GL_STREAM_DRAW);
        return true;
    }
    void destroy(GlState& state) {
        for (GLsync& f : fences_)
            if (f) glDeleteSync(f);
        if (buffer_) {
            glDeleteBuffers(1, &buffer_);
            state.bufferDeleted(buffer_);
        }
        buffer_ = 0;
    }
    // Copies registers [0, count) into a fresh slot and binds blockBytes of it to point 0.
    void upload(GlState& state, const float* registers, uint32_t count, uint32_t blockBytes) {
        const uint32_t stride = (kSlot + alignment_ - 1) / alignment_ * alignment_;
        uint32_t at = next_;
        if (at / kQuarter != (at + stride - 1) / kQuarter) at = (at / kQuarter + 1) * kQuarter;  // no slot spans two
        if (at + stride > kSize) at = 0;
        const uint32_t quarter = at / kQuarter;
        if (quarter != quarter_) {
            // The quarter left behind is fenced; the one entered waits for its own fence.
            fences_[quarter_] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            if (GLsync f = fences_[quarter]) {
                glClientWaitSync(f, GL_SYNC_FLUSH_COMMANDS_BIT, 5000000000ull);
                glDeleteSync(f);
                fences_[quarter] = nullptr;
            }
            quarter_ = quarter;
        }
        const size_t bytes = size_t(std::min(count * 16, blockBytes));
        state.bindCopyWriteBuffer(buffer_);
        if (bytes) {
            void* p = glMapBufferRange(GL_COPY_WRITE_BUFFER, GLintptr(at), GLsizeiptr(bytes),
                                       GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
            if (p) {
                std::memcpy(p, registers, bytes);
                glUnmapBuffer(GL_COPY_WRITE_BUFFER);
            } else {
                glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(at), GLsizeiptr(bytes), registers);
            }
        }
        state.bindUniformRange(buffer_, at, blockBytes);
        next_ = at + stride;
    }

private:
    static constexpr uint32_t kSlot = kSoftwareFloatConstants * 16, kSize = 1024 * kSlot, kQuarter = kSize / 4;
    GLuint buffer_ = 0;
    uint32_t alignment_ = 256, next_ = 0, quarter_ = 0;
    GLsync fences_[4] = {};
};

// ---- Device --------------------------------------------------------------------------------

class GlDevice : public DeviceBase {
public:
    GlDevice(std::shared_ptr<GlBackend> b, const Caps& c, const CreationParameters& cp, const PresentParameters& pp)
        : DeviceBase(b, c, cp, pp), gl(b.get()) {}

    bool init() {
        if (!gl->context.makeCurrent()) return false;
        glGenVertexArrays(1, &vao);
        gl->state.bindVertexArray(vao);
        if (gl->separate) glGenProgramPipelines(1, &pipeline);
        glGenBuffers(1, &userVertices);
        glGenBuffers(1, &userIndices);
        if (!gl->uniformConstants) constants.create(gl->state);
        glGenSamplers(kGlTextureUnits, samplers);
        glGenTextures(1, &white);
        gl->state.bindTextureForUpload(white);
        const uint32_t px = 0xFFFFFFFFu;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &px);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        return makeBackBuffer(params);
    }

    ~GlDevice() override {
        if (!gl->context.makeCurrent()) return;
        glDeleteVertexArrays(1, &vao);
        if (pipeline) glDeleteProgramPipelines(1, &pipeline);
        GLuint buffers[] = {userVertices, userIndices};
        glDeleteBuffers(2, buffers);
        for (GLuint b : buffers) gl->state.bufferDeleted(b);
        constants.destroy(gl->state);
        glDeleteSamplers(kGlTextureUnits, samplers);
        glDeleteTextures(1, &white);
        gl->state.textureDeleted(white);
        dropBackBuffer();
        // The context may live on with resources that outlive the device.
        gl->state.forget();
    }

    bool read(std::vector<uint32_t>* pixels, uint32_t* w, uint32_t* h) {
        if (!gl->context.makeCurrent()) return false;
        *w = params.backBufferWidth;
        *h = params.backBufferHeight;
        gl->state.bindReadFramebuffer(fbo);
        glFinish();
        pixels->resize(size_t(*w) * *h);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glReadPixels(0, 0, GLsizei(*w), GLsizei(*h), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels->data());
        return glGetError() == GL_NO_ERROR;
    }

    bool makeCurrent() { return gl->context.makeCurrent(); }

    void prepareVertexShaders(const std::vector<std::vector<uint32_t>>& streams);

    // Another user of the context changed what it likes: everything is sent again.
    void forget() {
        gl->state.forget();
        gl->forgetUniforms();
        st.dirty = kDirtyAll;
        st.dirtySamplers = ~0u;
        drawn = {};
        ++constantVersion;  // every program takes every register again
    }

    // A full-screen device is lost while its window is minimised and wants a reset once the
    // window is back; a device in a window is never lost.
    HResult testCooperativeLevel() override {
        if (HResult hr = DeviceBase::testCooperativeLevel(); failed(hr)) return hr;
        if (params.windowed || !window) return D3D_OK;
        if (os::window::minimized(window)) {
            lostFullscreen = true;
            return ERR_DEVICELOST;
        }
        return lostFullscreen ? ERR_DEVICENOTRESET : D3D_OK;
    }

    os::window::Window* window = nullptr;

protected:
    HResult backendReset(const PresentParameters& next) override {
        if (!gl->context.makeCurrent()) return ERR_DEVICELOST;
        if (window && !next.windowed && os::window::minimized(window)) return ERR_DEVICELOST;
        if (window && next.windowed != params.windowed &&
            !os::window::setFullscreen(window, !next.windowed, int(next.backBufferWidth), int(next.backBufferHeight)))
            return ERR_NOTAVAILABLE;
        lostFullscreen = false;
        dropBackBuffer();
        if (!makeBackBuffer(next)) return ERR_OUTOFVIDEOMEMORY;
        forget();
        return D3D_OK;
    }

    HResult backendPresent() override {
        if (!gl->context.makeCurrent()) return ERR_DEVICELOST;
        if (!params.windowed && window && (lostFullscreen || os::window::minimized(window))) return ERR_DEVICELOST;
        if (gl->context.window()) {
            int w = 0, h = 0;
            SDL_GL_GetDrawableSize(gl->context.window(), &w, &h);
            gl->state.bindReadFramebuffer(fbo);
            gl->state.bindDrawFramebuffer(0);
            // Into the client area (below a caption the window draws itself), upside down.
            GLint left = 0, top = 0, right = w, bottom = h;
            int outerW = 0, outerH = 0;
            SDL_GetWindowSize(gl->context.window(), &outerW, &outerH);
            if (window && outerW > 0 && outerH > 0) {
                const os::window::Rect client = os::window::clientRect(window);
                left = GLint(int64_t(client.left) * w / outerW);
                right = GLint(int64_t(client.right) * w / outerW);
                top = GLint(int64_t(client.top) * h / outerH);
                bottom = GLint(int64_t(client.bottom) * h / outerH);
            }
            glBlitFramebuffer(0, 0, GLint(params.backBufferWidth), GLint(params.backBufferHeight), left, h - top, right,
                              h - bottom, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            if (window) os::window::paintCaption(window);  // it puts back the state it changes
            SDL_GL_SwapWindow(gl->context.window());
        } else {
            glFlush();
        }
        return D3D_OK;
    }

    HResult backendClear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                         uint32_t stencil) override {
        if (!gl->context.makeCurrent()) return ERR_DEVICELOST;
        GlState& s = gl->state;
        s.bindDrawFramebuffer(fbo);
        // The masks the draws use are put back afterwards.
        const uint32_t colorMask = s.colorMaskValue(), depthMask = s.depthMaskValue(),
                       stencilMask = s.stencilMaskValue();
        GLbitfield mask = 0;
        if (flags & CLEAR_TARGET) {
            float c[4];
            colorFloats(color, c);
            glClearColor(c[0], c[1], c[2], c[3]);
            s.colorMask(0xF);
            mask |= GL_COLOR_BUFFER_BIT;
        }
        if (flags & CLEAR_ZBUFFER) {
            glClearDepth(std::clamp(z, 0.0f, 1.0f));
            s.depthMask(true);
            mask |= GL_DEPTH_BUFFER_BIT;
        }
        if (flags & CLEAR_STENCIL) {
            glClearStencil(GLint(stencil));
            s.stencilMask(0xFF);
            mask |= GL_STENCIL_BUFFER_BIT;
        }
        s.enable(GlState::kScissorTest, true);
        const Viewport& v = st.viewport;
        auto clearIn = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
            l = std::max<int32_t>(l, int32_t(v.x));
            t = std::max<int32_t>(t, int32_t(v.y));
            r = std::min<int32_t>(r, int32_t(v.x + v.width));
            b = std::min<int32_t>(b, int32_t(v.y + v.height));
            if (l >= r || t >= b) return;
            glScissor(l, t, r - l, b - t);
            glClear(mask);
        };
        if (count == 0) clearIn(int32_t(v.x), int32_t(v.y), int32_t(v.x + v.width), int32_t(v.y + v.height));
        for (uint32_t i = 0; i < count; ++i) clearIn(rects[i].left, rects[i].top, rects[i].right, rects[i].bottom);
        s.enable(GlState::kScissorTest, false);
        if (colorMask == GlState::kUnknown || depthMask == GlState::kUnknown || stencilMask == GlState::kUnknown) {
            st.dirty |= kDirtyRender;  // the next draw sets them from the render states
        } else {
            s.colorMask(colorMask);
            s.depthMask(depthMask != 0);
            s.stencilMask(stencilMask);
        }
        return D3D_OK;
    }

    HResult backendDraw(const Draw& d) override;
    HResult backendShader(ShaderImpl& s) override;
    // Only the back buffer is drawn into, and only with the fixed pixel stage.
    HResult backendRenderTarget(const SurfaceImpl* target) override { return target ? ERR_NOTAVAILABLE : D3D_OK; }
    bool backendDrawsPixelShaders() const override { return false; }

private:
    // The back buffer is a framebuffer object stored top row first, as Direct3D addresses it,
    // so that GL's rasterisation rules (lower left in window space) fall on Direct3D's (top
    // left on the screen); present() copies it upside down into the window.
    bool makeBackBuffer(const PresentParameters& p) {
        glGenFramebuffers(1, &fbo);
        gl->state.bindDrawFramebuffer(fbo);
        glGenRenderbuffers(2, renderbuffers);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
        // Formats without alpha read 1 as destination alpha, as in the back buffer.
        glRenderbufferStorage(GL_RENDERBUFFER, p.backBufferFormat == FMT_A8R8G8B8 ? GL_RGBA8 : GL_RGB8,
                              GLsizei(p.backBufferWidth), GLsizei(p.backBufferHeight));
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[0]);
        if (p.enableAutoDepthStencil) {
            glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(p.backBufferWidth),
                                  GLsizei(p.backBufferHeight));
            glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                      renderbuffers[1]);
        }
        return glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

    void dropBackBuffer() {
        if (fbo) {
            glDeleteFramebuffers(1, &fbo);
            gl->state.framebufferDeleted(fbo);
        }
        if (renderbuffers[0]) glDeleteRenderbuffers(2, renderbuffers);
        fbo = 0;
        renderbuffers[0] = renderbuffers[1] = 0;
    }

    // What the last draw used, so that the next one redoes only what its changes reach.
    struct Drawn {
        // The programs of the two stages: one linked program twice, or each stage's own.
        Program* vertexProgram = nullptr;
        Program* fragmentProgram = nullptr;
        GLuint vertexShader = 0;
        FragmentKey fragment;
        bool fragmentKnown = false;
        bool transformed = false;
        const ShaderInput* inputs = nullptr;
        size_t inputCount = 0;
        // The vertex elements that feed the shader's inputs, matched once per layout.
        struct Input {
            uint32_t reg, stream, offset, size;
            uint8_t type;
        };
        Input fed[kGlAttributes];
        uint32_t fedCount = 0;
        uint32_t missing = 0;  // inputs no element feeds (bit per register)
        bool layoutKnown = false;
        bool fromUserMemory = false;
        uint32_t userStride = 0;
        // The vertex of the slab where the streams start, added to the draw's first vertex; 0
        // where the pointers carry the streams' offsets.
        int32_t vertexShift = 0;
        uint32_t constantBlock = 0;  // bytes of the float block of the bound slot, 0: none
    };

    GLuint vertexShaderFor(ShaderImpl& s, int mode);
    bool drawsInMode(int mode) const;
    HResult chooseProgram();
    HResult matchLayout();
    HResult bindVertices(const Draw& d);
    void applyTextures();
    void applyRenderStates();
    void applyUniforms(Program& p, bool programChanged);
    void applyConstants(Program& vertex);

    GlBackend* gl;
    GLuint vao = 0, pipeline = 0, userVertices = 0, userIndices = 0, white = 0;
    ConstantRing constants;
    uint32_t constantsWritten = 0;  // registers [0, n) were written at some time
    uint64_t constantVersion = 1;   // bumped whenever registers change (uniform arrays)
    GLuint samplers[kGlTextureUnits] = {};
    GLuint fbo = 0, renderbuffers[2] = {};
    bool lostFullscreen = false;
    Drawn drawn;
};

// Which program the shader and the pixel stages want, found again only when they changed.
HResult GlDevice::chooseProgram() {
    if (!(st.dirty & (kDirtyShader | kDirtyPixelStages)) && drawn.vertexProgram) return D3D_OK;
    std::string error;
    GLuint vs;
    if (ShaderImpl* s = st.vertexShader) {
        vs = vertexShaderFor(*s, softwareProcessing() ? 1 : 0);
        if (!vs) return ERR_INVALIDCALL;
        drawn.inputs = s->inputs.data();
        drawn.inputCount = s->inputs.size();
        drawn.transformed = false;
    } else {
        // Without a vertex shader only pre-transformed vertices are drawn.
        bool positionT = st.declaration ? std::any_of(st.declaration->elements.begin(), st.declaration->elements.end(),
                                                      [](const VertexElement& e) {
                                                          return e.stream != 0xFF && e.usage == DECLUSAGE_POSITIONT;
                                                      })
                                        : (st.fvf & FVF_POSITION_MASK) == FVF_XYZRHW;
        if (!positionT) return ERR_INVALIDCALL;
        if (!gl->transformedVertex) gl->transformedVertex = compile(GL_VERTEX_SHADER, transformedVertexSource(), &error);
        if (!gl->transformedVertex) return ERR_INVALIDCALL;
        vs = gl->transformedVertex;
        drawn.inputs = kTransformedInputs;
        drawn.inputCount = std::size(kTransformedInputs);
        drawn.transformed = true;
    }
    if (vs != drawn.vertexShader) drawn.layoutKnown = false;  // other inputs
    drawn.vertexShader = vs;
    if (!drawn.fragmentKnown || (st.dirty & kDirtyPixelStages)) {
        uint32_t textured = 0;
        for (uint32_t i = 0; i < 8; ++i)
            if (st.texture[i]) textured |= 1u << i;
        FragmentKey key = fragmentKey(st.stage, st.render, textured);
        if (!drawn.fragmentKnown || !(key == drawn.fragment)) {
            drawn.fragment = key;
            drawn.fragmentKnown = true;
        }
    }
    drawn.vertexProgram = drawn.fragmentProgram = nullptr;
    GLuint fs = gl->fragment(drawn.fragment, &error);
    if (!fs) return ERR_INVALIDCALL;
    if (gl->separate) {
        drawn.vertexProgram = gl->stageProgram(vs, &error);
        drawn.fragmentProgram = drawn.vertexProgram ? gl->stageProgram(fs, &error) : nullptr;
    } else {
        drawn.vertexProgram = drawn.fragmentProgram = gl->program(vs, fs, &error);
    }
    if (!drawn.vertexProgram || !drawn.fragmentProgram) {
        drawn.vertexProgram = drawn.fragmentProgram = nullptr;
        logRefusal("program not usable", error.c_str());
        return ERR_INVALIDCALL;
    }
    return D3D_OK;
}

void GlDevice::applyRenderStates() {
    if (!(st.dirty & (kDirtyRender | kDirtyViewport))) return;
    GlState& s = gl->state;
    const uint32_t* r = st.render;
    // Without a depth surface there is no depth or stencil test, and so no write either.
    const bool depthSurface = params.enableAutoDepthStencil && !st.depthOff;
    s.enable(GlState::kDepthTest, r[RS_ZENABLE] && depthSurface);
    if (r[RS_ZENABLE] && depthSurface) s.depthFunc(compareFunc(r[RS_ZFUNC]));
    s.depthMask(r[RS_ZWRITEENABLE] != 0);
    s.enable(GlState::kBlend, r[RS_ALPHABLENDENABLE] != 0);
    if (r[RS_ALPHABLENDENABLE]) {
        GLenum sc, dc, sa, da;
        blendPair(r[RS_SRCBLEND], r[RS_DESTBLEND], &sc, &dc);
        GLenum op = blendEquation(r[RS_BLENDOP]), opAlpha = op;
        if (r[RS_SEPARATEALPHABLENDENABLE]) {
            blendPair(r[RS_SRCBLENDALPHA], r[RS_DESTBLENDALPHA], &sa, &da);
            opAlpha = blendEquation(r[RS_BLENDOPALPHA]);
        } else {
            sa = sc;
            da = dc;
        }
        s.blendEquation(op, opAlpha);
        s.blendFunc(sc, dc, sa, da);
        float f[4];
        colorFloats(r[RS_BLENDFACTOR], f);
        s.blendColor(f);
    }
    // Culling by winding on the screen (y down). Screen and window coordinates are equal in the
    // top-row-first back buffer, where GL calls a screen-clockwise triangle counter-clockwise:
    // its front with the default front face.
    s.frontFace(GL_CCW);
    s.enable(GlState::kCullFace, r[RS_CULLMODE] == CULL_CW || r[RS_CULLMODE] == CULL_CCW);
    if (r[RS_CULLMODE] == CULL_CW) s.cullFace(GL_FRONT);
    else if (r[RS_CULLMODE] == CULL_CCW) s.cullFace(GL_BACK);
    s.colorMask(r[RS_COLORWRITEENABLE] & 0xF);
    s.polygonMode(r[RS_FILLMODE] == FILL_POINT ? GL_POINT : r[RS_FILLMODE] == FILL_WIREFRAME ? GL_LINE : GL_FILL);
    s.enable(GlState::kStencilTest, r[RS_STENCILENABLE] && depthSurface);
    if (r[RS_STENCILENABLE] && depthSurface) {
        s.stencilFunc(compareFunc(r[RS_STENCILFUNC]), GLint(r[RS_STENCILREF]), r[RS_STENCILMASK]);
        s.stencilOp(stencilOp(r[RS_STENCILFAIL]), stencilOp(r[RS_STENCILZFAIL]), stencilOp(r[RS_STENCILPASS]));
        s.stencilMask(r[RS_STENCILWRITEMASK]);
    }
    const Viewport& v = st.viewport;
    s.viewport(GLint(v.x), GLint(v.y), GLsizei(v.width), GLsizei(v.height));
    s.depthRange(v.minZ, v.maxZ);
}

// The textures of the stages (white where none is set) and the sampler states of their units;
// a bound texture whose memory changed is taken again. The bindings are compared at every draw:
// making and filling a texture binds it too.
void GlDevice::applyTextures() {
    GlState& s = gl->state;
    for (uint32_t i = 0; i < kGlTextureUnits; ++i) {
        TextureImpl* t = st.texture[i];
        const bool texture = t && t->glName;
        s.bindTexture(i, texture ? t->glName : white);
        if (texture && t->dirtyLevels) gl->upload(*t, i);
        if (!(st.dirtySamplers & (1u << i))) continue;
        s.bindSampler(i, samplers[i]);
        const uint32_t* ss = st.sampler[i];
        GlSampler& p = s.samplerParams(i);
        GLuint sm = samplers[i];
        auto param = [sm](GLint& slot, GLenum name, GLint value) {
            if (slot == value) return;
            slot = value;
            glSamplerParameteri(sm, name, value);
        };
        param(p.wrapS, GL_TEXTURE_WRAP_S, GLint(addressMode(ss[SAMP_ADDRESSU])));
        param(p.wrapT, GL_TEXTURE_WRAP_T, GLint(addressMode(ss[SAMP_ADDRESSV])));
        param(p.wrapR, GL_TEXTURE_WRAP_R, GLint(addressMode(ss[SAMP_ADDRESSW])));
        float border[4];
        colorFloats(ss[SAMP_BORDERCOLOR], border);
        if (std::memcmp(p.border, border, sizeof border) != 0) {
            std::memcpy(p.border, border, sizeof border);
            glSamplerParameterfv(sm, GL_TEXTURE_BORDER_COLOR, border);
        }
        bool magLinear = ss[SAMP_MAGFILTER] >= TEXF_LINEAR, minLinear = ss[SAMP_MINFILTER] >= TEXF_LINEAR;
        param(p.magFilter, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
        GLenum minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
        bool mipped = t && t->levels.size() > 1;
        if (mipped && ss[SAMP_MIPFILTER] == TEXF_POINT)
            minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else if (mipped && ss[SAMP_MIPFILTER] >= TEXF_LINEAR)
            minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        param(p.minFilter, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
        const float bias = bitsFloat(ss[SAMP_MIPMAPLODBIAS]), minLod = float(ss[SAMP_MAXMIPLEVEL]);
        if (!(p.lodBias == bias)) {
            p.lodBias = bias;
            glSamplerParameterf(sm, GL_TEXTURE_LOD_BIAS, bias);
        }
        if (!(p.minLod == minLod)) {
            p.minLod = minLod;
            glSamplerParameterf(sm, GL_TEXTURE_MIN_LOD, minLod);
        }
    }
    st.dirtySamplers &= ~((1u << kGlTextureUnits) - 1);
}

// The uniforms the program declares, sent where its own values differ from the states'.
void GlDevice::applyUniforms(Program& p, bool programChanged) {
    if (!programChanged && p.valuesKnown &&
        !(st.dirty & (kDirtyRender | kDirtyPixelStages | kDirtyViewport | kDirtyIntBoolConstants)))
        return;
    const bool all = !p.valuesKnown, separate = gl->separate;
    const GLuint prog = p.program;
    auto send4 = [&](GLint loc, float* held, const float* want, int count) {
        if (loc < 0 || (!all && std::memcmp(held, want, sizeof(float) * 4 * size_t(count)) == 0)) return;
        std::memcpy(held, want, sizeof(float) * 4 * size_t(count));
        if (separate) glProgramUniform4fv(prog, loc, count, want);
        else glUniform4fv(loc, count, want);
    };
    const Viewport& v = st.viewport;
    // Half a pixel right and down, then y mirrored into the top-row-first back buffer.
    const float fixup[4] = {1.0f / float(v.width), -1.0f / float(v.height), -1.0f, 0.0f};
    send4(p.posFixup, p.posFixupValue, fixup, 1);
    const float screen[4] = {2.0f / float(v.width), 2.0f / float(v.height), float(v.x), float(v.y)};
    send4(p.screen, p.screenValue, screen, 1);
    float c[4];
    colorFloats(st.render[RS_TEXTUREFACTOR], c);
    send4(p.textureFactor, p.textureFactorValue, c, 1);
    colorFloats(st.render[RS_FOGCOLOR], c);
    if (p.fogColor >= 0 && (all || std::memcmp(p.fogColorValue, c, sizeof p.fogColorValue) != 0)) {
        std::memcpy(p.fogColorValue, c, sizeof p.fogColorValue);
        if (separate) glProgramUniform3fv(prog, p.fogColor, 1, c);
        else glUniform3fv(p.fogColor, 1, c);
    }
    const float ref = float(st.render[RS_ALPHAREF] & 0xFF);
    if (p.alphaRef >= 0 && (all || !(p.alphaRefValue == ref))) {
        p.alphaRefValue = ref;
        if (separate) glProgramUniform1f(prog, p.alphaRef, ref);
        else glUniform1f(p.alphaRef, ref);
    }
    if (p.stageConstant >= 0) {
        float k[32];
        for (int i = 0; i < 8; ++i) colorFloats(st.stage[i][TSS_CONSTANT], k + 4 * i);
        send4(p.stageConstant, p.stageConstantValue, k, 8);
    }
    if (p.intConsts >= 0 && (all || std::memcmp(p.intConstValues, st.constI, sizeof p.intConstValues) != 0)) {
        std::memcpy(p.intConstValues, st.constI, sizeof p.intConstValues);
        if (separate) glProgramUniform4iv(prog, p.intConsts, kIntConstants, st.constI);
        else glUniform4iv(p.intConsts, kIntConstants, st.constI);
    }
    if (p.boolConsts >= 0 && (all || std::memcmp(p.boolConstValues, st.constB, sizeof p.boolConstValues) != 0)) {
        std::memcpy(p.boolConstValues, st.constB, sizeof p.boolConstValues);
        if (separate) glProgramUniform1iv(prog, p.boolConsts, kBoolConstants, st.constB);
        else glUniform1iv(p.boolConsts, kBoolConstants, st.constB);
    }
    p.valuesKnown = true;
}

// The float constants: into the vertex program's own array, the registers written since it
// last took them (all that were ever written when another program took some since); or as a
// fresh slot of the ring when they changed or the block the shader declares did.
void GlDevice::applyConstants(Program& vertex) {
    if (drawn.transformed) return;
    const bool changed = st.dirty & kDirtyFloatConstants;
    constantsWritten = std::max(constantsWritten, st.constFDirtyHigh);
    if (gl->uniformConstants) {
        if (vertex.floatConsts >= 0) {
            uint32_t lo = 0, hi = constantsWritten;
            if (vertex.floatConstVersion == constantVersion) {
                lo = st.constFDirtyLow;
                hi = changed ? st.constFDirtyHigh : 0;
            }
            hi = std::min(hi, vertex.floatConstCount);
            if (lo < hi) {
                const float* from = st.constF + size_t(lo) * 4;
                if (gl->separate) glProgramUniform4fv(vertex.program, vertex.floatConsts + GLint(lo), GLsizei(hi - lo), from);
                else glUniform4fv(vertex.floatConsts + GLint(lo), GLsizei(hi - lo), from);
            }
        }
        if (changed) ++constantVersion;
        vertex.floatConstVersion = constantVersion;
    } else {
        const uint32_t block = floatConstantCount() * 16;
        if (!changed && drawn.constantBlock == block) return;
        constants.upload(gl->state, st.constF, constantsWritten, block);
        drawn.constantBlock = block;
    }
    st.constFDirtyLow = st.constFDirtyHigh = 0;
    st.dirty &= ~kDirtyFloatConstants;
}

struct AttribFormat {
    GLint size;
    GLenum type;
    GLboolean normalized;
};

AttribFormat attribFormat(uint8_t t) {
    switch (t) {
    case DECLTYPE_FLOAT1: return {1, GL_FLOAT, GL_FALSE};
    case DECLTYPE_FLOAT2: return {2, GL_FLOAT, GL_FALSE};
    case DECLTYPE_FLOAT3: return {3, GL_FLOAT, GL_FALSE};
    case DECLTYPE_FLOAT4: return {4, GL_FLOAT, GL_FALSE};
    case DECLTYPE_D3DCOLOR: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};  // bytes B, G, R, A
    case DECLTYPE_UBYTE4: return {4, GL_UNSIGNED_BYTE, GL_FALSE};
    case DECLTYPE_UBYTE4N: return {4, GL_UNSIGNED_BYTE, GL_TRUE};
    case DECLTYPE_SHORT2: return {2, GL_SHORT, GL_FALSE};
    case DECLTYPE_SHORT4: return {4, GL_SHORT, GL_FALSE};
    case DECLTYPE_SHORT2N: return {2, GL_SHORT, GL_TRUE};
    case DECLTYPE_SHORT4N: return {4, GL_SHORT, GL_TRUE};
    case DECLTYPE_USHORT2N: return {2, GL_UNSIGNED_SHORT, GL_TRUE};
    default: return {4, GL_UNSIGNED_SHORT, GL_TRUE};
    }
}

// Which vertex element feeds each input of the shader.
HResult GlDevice::matchLayout() {
    VertexElement fvfElements[24];
    const VertexElement* elements = fvfElements;
    if (st.declaration) elements = st.declaration->elements.data();
    else if (!fvfToDeclaration(st.fvf, fvfElements, 24)) return ERR_INVALIDCALL;
    drawn.fedCount = 0;
    drawn.missing = 0;
    for (size_t k = 0; k < drawn.inputCount; ++k) {
        const ShaderInput& in = drawn.inputs[k];
        if (in.reg >= kGlAttributes) continue;
        const VertexElement* e = nullptr;
        for (const VertexElement* p = elements; p->stream != 0xFF; ++p)
            if (p->usage == in.usage && p->usageIndex == in.usageIndex) {
                e = p;
                break;
            }
        if (!e) {
            drawn.missing |= 1u << in.reg;
            continue;
        }
        drawn.fed[drawn.fedCount++] = {in.reg, e->stream, e->offset, declTypeSize(e->type), e->type};
    }
    drawn.layoutKnown = true;
    return D3D_OK;
}

HResult GlDevice::bindVertices(const Draw& d) {
    GlState& s = gl->state;
    const bool user = d.userVertices != nullptr;
    if (!drawn.layoutKnown || (st.dirty & kDirtyVertexInput)) {
        if (HResult hr = matchLayout(); failed(hr)) return hr;
    }

    // The vertex range the draw reads, checked against its source before GL sees it.
    uint32_t last = d.startVertex + d.vertexCount - 1;
    if (d.indexed) {
        uint32_t lo = 0xFFFF, hi = 0;
        uint32_t n = vertexCountOf(d.type, d.primitiveCount);
        for (uint32_t i = 0; i < n; ++i) {
            lo = std::min<uint32_t>(lo, d.indices[i]);
            hi = std::max<uint32_t>(hi, d.indices[i]);
        }
        if (user) {
            if (lo < d.minIndex || hi >= d.minIndex + d.numVertices) return ERR_INVALIDCALL;
            last = d.minIndex + d.numVertices - 1;
        } else {
            if (int64_t(lo) + d.baseVertex < 0) return ERR_INVALIDCALL;
            last = uint32_t(int64_t(hi) + d.baseVertex);
        }
    }
    for (uint32_t k = 0; k < drawn.fedCount; ++k) {
        const Drawn::Input& in = drawn.fed[k];
        if (user) {
            if (in.stream != 0 || in.offset + in.size > d.userStride) return ERR_INVALIDCALL;
        } else {
            const StreamBinding& sb = st.streams[in.stream];
            if (!sb.buffer || sb.stride == 0) return ERR_INVALIDCALL;
            if (uint64_t(sb.offset) + in.offset + uint64_t(last) * sb.stride + in.size > sb.buffer->desc.size)
                return ERR_INVALIDCALL;
        }
    }
    if (user) {
        s.bindArrayBuffer(userVertices);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(last + 1) * d.userStride), d.userVertices, GL_STREAM_DRAW);
    }
    if (!(st.dirty & kDirtyVertexInput) && user == drawn.fromUserMemory && (!user || d.userStride == drawn.userStride)) {
        // Same pointers as the last draw; only buffer memory written since may need taking.
        if (!user)
            for (uint32_t k = 0; k < drawn.fedCount; ++k) gl->upload(*st.streams[drawn.fed[k].stream].buffer);
        return D3D_OK;
    }
    // Where every stream starts at a whole vertex of its slab, and at the same one, the draw
    // reads from there and the pointers stay those of any other buffer of the slab.
    int64_t shift = user ? 0 : -1;
    for (uint32_t k = 0; k < drawn.fedCount && shift != 0; ++k) {
        const StreamBinding& sb = st.streams[drawn.fed[k].stream];
        const uint64_t start = uint64_t(sb.buffer->glOffset) + sb.offset;
        const int64_t vertex = start % sb.stride ? 0 : int64_t(start / sb.stride);
        shift = shift < 0 || shift == vertex ? vertex : 0;
    }
    drawn.vertexShift = int32_t(std::max<int64_t>(shift, 0));
    for (uint32_t k = 0; k < drawn.fedCount; ++k) {
        const Drawn::Input& in = drawn.fed[k];
        AttribFormat f = attribFormat(in.type);
        if (user) {
            s.pointAttribute(in.reg, userVertices, f.size, f.type, f.normalized, GLsizei(d.userStride), in.offset);
        } else {
            const StreamBinding& sb = st.streams[in.stream];
            gl->upload(*sb.buffer);
            const uintptr_t start = drawn.vertexShift ? 0 : uintptr_t(sb.buffer->glOffset) + sb.offset;
            s.pointAttribute(in.reg, sb.buffer->glName, f.size, f.type, f.normalized, GLsizei(sb.stride),
                             start + in.offset);
        }
    }
    // Inputs without an element read 0, 0, 0, 1; pre-transformed diffuse defaults to white.
    static const float kZero[4] = {0, 0, 0, 1}, kWhite[4] = {1, 1, 1, 1};
    for (uint32_t m = drawn.missing; m; m &= m - 1) {
        GLuint reg = GLuint(__builtin_ctz(m));
        s.constantAttribute(reg, drawn.transformed && reg == 1 ? kWhite : kZero);
    }
    drawn.fromUserMemory = user;
    drawn.userStride = d.userStride;
    st.dirty &= ~kDirtyVertexInput;
    return D3D_OK;
}

// The GL shader of a vertex-processing mode (1 software, with its larger constant range),
// compiled once; 0 where GL refuses it (said once per shader and mode).
GLuint GlDevice::vertexShaderFor(ShaderImpl& s, int mode) {
    if (!s.program[mode] && !s.programFailed[mode]) {
        std::string error;
        s.program[mode] = gl->vertexShader(s.tokens, mode ? kSoftwareFloatConstants : kHardwareFloatConstants, &error);
        if (!s.program[mode]) {
            s.programFailed[mode] = true;
            logRefusal("vertex shader not usable", error.c_str());
        }
    }
    return s.program[mode];
}

// Whether the device draws in the vertex-processing mode (1 software): both where it switches
// between them.
bool GlDevice::drawsInMode(int mode) const {
    const bool mixed = creation.behaviorFlags & CREATE_MIXED_VERTEXPROCESSING;
    const bool software = creation.behaviorFlags & CREATE_SOFTWARE_VERTEXPROCESSING;
    return mixed || (mode == 1) == software;
}

// A shader GL refuses fails at its creation, not at every draw with it: it is compiled for each
// mode the device can draw in.
HResult GlDevice::backendShader(ShaderImpl& s) {
    if (!gl->context.makeCurrent()) return ERR_DEVICELOST;
    for (int mode = 0; mode < 2; ++mode) {
        if (!drawsInMode(mode)) continue;
        GLuint vs = vertexShaderFor(s, mode);
        if (!vs) return ERR_INVALIDCALL;
        std::string error;
        if (gl->separate && !gl->stageProgram(vs, &error)) {
            logRefusal("vertex shader not usable", error.c_str());
            return ERR_INVALIDCALL;
        }
    }
    return D3D_OK;
}

// Only where the stages are separate programs: a shader compiled on a worker's context is then
// ready to draw with, without linking it again here.
void GlDevice::prepareVertexShaders(const std::vector<std::vector<uint32_t>>& streams) {
    if (!gl->separate || gl->serialVertexShaders || gl->workers || !gl->context.makeCurrent()) return;
    std::vector<VertexShaderKey> keys;
    for (const std::vector<uint32_t>& stream : streams) {
        std::vector<uint32_t> tokens;
        std::vector<ShaderInput> inputs;
        std::string error;
        if (!validateVertexShader(stream.data(), stream.size(), &tokens, &inputs, &error)) continue;
        for (int mode = 0; mode < 2; ++mode) {
            if (!drawsInMode(mode)) continue;
            VertexShaderKey key{mode ? kSoftwareFloatConstants : kHardwareFloatConstants, tokens};
            if (!gl->vertexShaders.count(key) && std::find(keys.begin(), keys.end(), key) == keys.end())
                keys.push_back(std::move(key));
        }
    }
    if (keys.empty()) return;
    const unsigned processors = std::max(std::thread::hardware_concurrency(), 2u);
    const unsigned count = unsigned(std::min<size_t>({keys.size(), processors - 1, kVertexShaderWorkers}));
    gl->workers = std::make_unique<VertexShaderWorkers>(std::move(keys), gl->uniformConstants);
    if (!gl->workers->start(gl->context, count)) gl->workers.reset();
    gl->context.makeCurrent();
}

// Each step sends what changed since the last draw, and clears its dirty marks only once sent;
// a refused draw leaves the rest marked for the next.
HResult GlDevice::backendDraw(const Draw& d) {
    if (!gl->context.makeCurrent()) return ERR_DEVICELOST;
    GlState& s = gl->state;
    Program* vertexBefore = drawn.vertexProgram;
    Program* fragmentBefore = drawn.fragmentProgram;
    if (HResult hr = chooseProgram(); failed(hr)) return hr;
    s.bindDrawFramebuffer(fbo);
    s.bindVertexArray(vao);
    if (HResult hr = bindVertices(d); failed(hr)) return hr;
    Program& vp = *drawn.vertexProgram;
    Program& fp = *drawn.fragmentProgram;
    if (gl->separate) s.usePipeline(pipeline, vp.program, fp.program);
    else s.useProgram(vp.program);
    applyTextures();
    applyUniforms(vp, &vp != vertexBefore);
    if (&fp != &vp) applyUniforms(fp, &fp != fragmentBefore);
    applyRenderStates();
    applyConstants(vp);
    st.dirty &= ~(kDirtyShader | kDirtyPixelStages | kDirtyRender | kDirtyViewport | kDirtyIntBoolConstants);
    GLenum mode = primitiveMode(d.type);
    GLsizei count = GLsizei(vertexCountOf(d.type, d.primitiveCount));
    if (!d.indexed) {
        glDrawArrays(mode, d.userVertices ? 0 : GLint(d.startVertex) + drawn.vertexShift, count);
    } else if (d.userVertices) {
        s.bindElementBuffer(userIndices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(count) * 2, d.indices, GL_STREAM_DRAW);
        glDrawElements(mode, count, GL_UNSIGNED_SHORT, nullptr);
    } else {
        gl->upload(*st.indices);
        s.bindElementBuffer(st.indices->glName);
        glDrawElementsBaseVertex(mode, count, GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(uintptr_t(st.indices->glOffset) + uintptr_t(d.startIndex) * 2),
                                 d.baseVertex + drawn.vertexShift);
    }
#ifndef NDEBUG
    // Checked builds ask GL after every draw; a release build leaves the draw path to GL alone.
    if (glGetError() != GL_NO_ERROR) return ERR_INVALIDCALL;
#endif
    return D3D_OK;
}

} // namespace

void forceSoftwareDxt(bool on) { gForceSoftwareDxt = on; }

void forceLinkedPrograms(bool on) { gForceLinkedPrograms = on; }

void forceConstantBlock(bool on) { gForceUniformBlock = on; }

void forceSerialVertexShaders(bool on) { gForceSerialVertexShaders = on; }

uint64_t vertexShadersMadeAhead() { return gVertexShadersMadeAhead.load(); }

void prepareVertexShaders(Device* device, const std::vector<std::vector<uint32_t>>& streams) {
    if (auto* gl = dynamic_cast<GlDevice*>(device)) gl->prepareVertexShaders(streams);
}

uint64_t vertexShaderCompiles() { return gVertexShaderCompiles.load(); }

uint64_t glCallCount() { return gGlCalls.load(std::memory_order_relaxed); }

void forgetGlState(Device* device) {
    if (auto* gl = dynamic_cast<GlDevice*>(device); gl && gl->makeCurrent()) gl->forget();
}

// The software renderer allocates and frees large blocks every frame (its scenes, the uploads
// of constants). Above glibc's default threshold each is a fresh mapping whose pages fault in
// again; taken from the heap, and not handed back to the system at once, they are reused.
static void keepDriverBlocksInTheHeap() {
    static const bool once = [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 128 << 20);
        return true;
    }();
    (void)once;
}

HResult createGlDevice(const Caps& caps, const CreationParameters& creation, PresentParameters* params,
                       Device** out) {
    *out = nullptr;
    keepDriverBlocksInTheHeap();
    os::window::Window* w = params->deviceWindow ? params->deviceWindow : creation.focusWindow;
    SDL_Window* sdl = w ? os::window::sdlWindow(w) : nullptr;
    if (params->windowed && (params->backBufferWidth == 0 || params->backBufferHeight == 0)) {
        int cw = 0, ch = 0;
        if (w) os::window::clientSize(w, &cw, &ch);
        params->backBufferWidth = uint32_t(std::max(cw, 1));
        params->backBufferHeight = uint32_t(std::max(ch, 1));
    }
    auto backend = std::make_shared<GlBackend>();
    if (!backend->context.create(sdl)) return ERR_NOTAVAILABLE;
    backend->s3tc = GlContext::hasExtension("GL_EXT_texture_compression_s3tc");
    backend->separate = !gForceLinkedPrograms && GlContext::hasExtension("GL_ARB_separate_shader_objects");
    backend->serialVertexShaders = gForceSerialVertexShaders;
    GLint uniformComponents = 0;
    glGetIntegerv(GL_MAX_VERTEX_UNIFORM_COMPONENTS, &uniformComponents);
    backend->uniformConstants = !gForceUniformBlock && uniformComponents >= GLint(4 * kSoftwareFloatConstants + 256);
    auto* device = new GlDevice(backend, caps, creation, *params);
    device->window = backend->context.window() ? w : nullptr;
    if (device->window && !params->windowed && !os::window::isFullscreen(w))
        os::window::setFullscreen(w, true, int(params->backBufferWidth), int(params->backBufferHeight));
    if (!device->init()) {
        device->release();
        return ERR_NOTAVAILABLE;
    }
    *out = device;
    return D3D_OK;
}

bool readBackBuffer(Device* device, std::vector<uint32_t>* pixels, uint32_t* width, uint32_t* height) {
    auto* gl = dynamic_cast<GlDevice*>(device);
    return gl && gl->read(pixels, width, height);
}

} // namespace os::d3d9
