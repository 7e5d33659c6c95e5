#include "os/d3d9/gl_device.h"

#include "os/d3d9/device_base.h"
#include "os/d3d9/dxt.h"
#include "os/d3d9/ff_fragment.h"
#include "os/d3d9/gl_context.h"
#include "os/d3d9/shader_gate.h"
#include "os/window/window.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <SDL.h>

#include "os/d3d9/gl_counted.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif

namespace os::d3d9 {

std::atomic<uint64_t> gGlCalls{0};

namespace {

bool gForceSoftwareDxt = false;
std::atomic<uint64_t> gVertexShaderCompiles{0};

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
const char* kTransformedVertexSource = R"(#version 330 core
layout(location = 0) in vec4 v0;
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
out vec4 vD0; out vec4 vD1;
out vec4 vT0; out vec4 vT1; out vec4 vT2; out vec4 vT3; out vec4 vT4; out vec4 vT5; out vec4 vT6; out vec4 vT7;
out float vFog;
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

const ShaderInput kTransformedInputs[] = {
    {0, DECLUSAGE_POSITIONT, 0}, {1, DECLUSAGE_COLOR, 0},     {2, DECLUSAGE_COLOR, 1},
    {3, DECLUSAGE_TEXCOORD, 0},  {4, DECLUSAGE_TEXCOORD, 1},  {5, DECLUSAGE_TEXCOORD, 2},
    {6, DECLUSAGE_TEXCOORD, 3},  {7, DECLUSAGE_TEXCOORD, 4},  {8, DECLUSAGE_TEXCOORD, 5},
    {9, DECLUSAGE_TEXCOORD, 6},  {10, DECLUSAGE_TEXCOORD, 7},
};

struct Program {
    GLuint program = 0;
    GLint posFixup = -1, screen = -1, textureFactor = -1, fogColor = -1, alphaRef = -1, stageConstant = -1;
    GLint intConsts = -1, boolConsts = -1;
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

// Every GL name here belongs to this back end's context, which lives as long as the device and
// every resource made on it (they hold the back end), so none outlives its context and none
// reaches another. The compiled vertex shaders and the programs linked from them stay until
// the context goes: a renderer built again on the same device finds them ready.
class GlBackend : public Backend {
public:
    GlContext context;
    bool s3tc = false;
    GLuint transformedVertex = 0;
    std::unordered_map<FragmentKey, GLuint, FragmentKeyHash> fragments;
    std::unordered_map<VertexShaderKey, GLuint, VertexShaderKeyHash> vertexShaders;
    std::map<std::pair<GLuint, GLuint>, Program> programs;

    ~GlBackend() override {
        if (!context.makeCurrent()) return;
        for (auto& [key, p] : programs) glDeleteProgram(p.program);
        for (auto& [key, s] : fragments)
            if (s) glDeleteShader(s);
        for (auto& [key, s] : vertexShaders) glDeleteShader(s);
        if (transformedVertex) glDeleteShader(transformedVertex);
    }

    void textureCreated(TextureImpl& t) override {
        context.makeCurrent();
        glGenTextures(1, &t.glName);
        glBindTexture(GL_TEXTURE_2D, t.glName);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(t.levels.size()) - 1);
        GlFormat f;
        if (glFormatOf(t.desc.format, &f) && f.opaque) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
        t.dirtyLevels = ~0u;
    }
    void textureGone(TextureImpl& t) override {
        if (t.glName && context.makeCurrent()) glDeleteTextures(1, &t.glName);
        t.glName = 0;
    }
    void bufferCreated(BufferImpl& b) override {
        context.makeCurrent();
        glGenBuffers(1, &b.glName);
        glBindBuffer(GL_ARRAY_BUFFER, b.glName);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(b.desc.size), b.data.data(),
                     (b.desc.usage & USAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        b.dirtyLow = b.dirtyHigh = 0;
    }
    void bufferGone(BufferImpl& b) override {
        if (b.glName && context.makeCurrent()) glDeleteBuffers(1, &b.glName);
        b.glName = 0;
    }

    // Hands the texture's changed levels to GL.
    void upload(TextureImpl& t) {
        if (!t.dirtyLevels) return;
        GlFormat f;
        glFormatOf(t.desc.format, &f);
        glBindTexture(GL_TEXTURE_2D, t.glName);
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

    void upload(BufferImpl& b, GLenum target) {
        glBindBuffer(target, b.glName);
        if (b.dirtyLow < b.dirtyHigh)
            glBufferSubData(target, GLintptr(b.dirtyLow), GLsizeiptr(b.dirtyHigh - b.dirtyLow), b.data.data() + b.dirtyLow);
        b.dirtyLow = b.dirtyHigh = 0;
    }

    // The GL vertex shader of these tokens for this constant count, translated and compiled on
    // first use; 0 (with the reason) where the translator or GL refuses it.
    GLuint vertexShader(const std::vector<uint32_t>& tokens, uint32_t floatConstants, std::string* error) {
        VertexShaderKey key{floatConstants, tokens};
        auto it = vertexShaders.find(key);
        if (it != vertexShaders.end()) return it->second;
        std::string source = translateVertexShader(tokens, floatConstants, error);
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
        if (!s) std::fprintf(stderr, "d3d9: draw refused: %s\n", error->c_str());
        fragments.emplace(key, s);
        return s;
    }

    const Program* program(GLuint vs, GLuint fs, std::string* error) {
        auto key = std::make_pair(vs, fs);
        auto it = programs.find(key);
        if (it != programs.end()) return &it->second;
        Program p;
        p.program = glCreateProgram();
        glAttachShader(p.program, vs);
        glAttachShader(p.program, fs);
        glLinkProgram(p.program);
        GLint ok = 0;
        glGetProgramiv(p.program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            glGetProgramInfoLog(p.program, sizeof log, nullptr, log);
            *error = log;
            glDeleteProgram(p.program);
            return nullptr;
        }
        glUseProgram(p.program);
        for (int i = 0; i < 8; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "uTex%d", i);
            GLint loc = glGetUniformLocation(p.program, name);
            if (loc >= 0) glUniform1i(loc, i);
        }
        GLuint block = glGetUniformBlockIndex(p.program, "VSConstants");
        if (block != GL_INVALID_INDEX) glUniformBlockBinding(p.program, block, 0);
        p.posFixup = glGetUniformLocation(p.program, "uPosFixup");
        p.screen = glGetUniformLocation(p.program, "uScreen");
        p.textureFactor = glGetUniformLocation(p.program, "uTextureFactor");
        p.fogColor = glGetUniformLocation(p.program, "uFogColor");
        p.alphaRef = glGetUniformLocation(p.program, "uAlphaRef");
        p.stageConstant = glGetUniformLocation(p.program, "uStageConstant");
        p.intConsts = glGetUniformLocation(p.program, "vsI");
        p.boolConsts = glGetUniformLocation(p.program, "vsB");
        return &programs.emplace(key, p).first->second;
    }
};

// ---- Device --------------------------------------------------------------------------------

class GlDevice : public DeviceBase {
public:
    GlDevice(std::shared_ptr<GlBackend> b, const Caps& c, const CreationParameters& cp, const PresentParameters& pp)
        : DeviceBase(b, c, cp, pp), gl(b.get()) {}

    bool init() {
        if (!gl->context.makeCurrent()) return false;
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &userVertices);
        glGenBuffers(1, &userIndices);
        glGenBuffers(1, &constants);
        glBindBuffer(GL_UNIFORM_BUFFER, constants);
        glBufferData(GL_UNIFORM_BUFFER, kSoftwareFloatConstants * 16, nullptr, GL_DYNAMIC_DRAW);
        glGenSamplers(8, samplers);
        glGenTextures(1, &white);
        glBindTexture(GL_TEXTURE_2D, white);
        const uint32_t px = 0xFFFFFFFFu;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &px);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        return makeBackBuffer(params);
    }

    ~GlDevice() override {
        if (!gl->context.makeCurrent()) return;
        glDeleteVertexArrays(1, &vao);
        GLuint buffers[] = {userVertices, userIndices, constants};
        glDeleteBuffers(3, buffers);
        glDeleteSamplers(8, samplers);
        glDeleteTextures(1, &white);
        dropBackBuffer();
    }

    bool read(std::vector<uint32_t>* pixels, uint32_t* w, uint32_t* h) {
        if (!gl->context.makeCurrent()) return false;
        *w = params.backBufferWidth;
        *h = params.backBufferHeight;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glFinish();
        pixels->resize(size_t(*w) * *h);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glReadPixels(0, 0, GLsizei(*w), GLsizei(*h), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels->data());
        return glGetError() == GL_NO_ERROR;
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
        return makeBackBuffer(next) ? D3D_OK : ERR_OUTOFVIDEOMEMORY;
    }

    HResult backendPresent() override {
        if (!gl->context.makeCurrent()) return ERR_DEVICELOST;
        if (!params.windowed && window && (lostFullscreen || os::window::minimized(window))) return ERR_DEVICELOST;
        if (gl->context.window()) {
            int w = 0, h = 0;
            SDL_GL_GetDrawableSize(gl->context.window(), &w, &h);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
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
            if (window) os::window::paintCaption(window);
            SDL_GL_SwapWindow(gl->context.window());
        } else {
            glFlush();
        }
        return D3D_OK;
    }

    HResult backendClear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                         uint32_t stencil) override {
        if (!gl->context.makeCurrent()) return ERR_DEVICELOST;
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        GLbitfield mask = 0;
        if (flags & CLEAR_TARGET) {
            float c[4];
            colorFloats(color, c);
            glClearColor(c[0], c[1], c[2], c[3]);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            mask |= GL_COLOR_BUFFER_BIT;
        }
        if (flags & CLEAR_ZBUFFER) {
            glClearDepth(std::clamp(z, 0.0f, 1.0f));
            glDepthMask(GL_TRUE);
            mask |= GL_DEPTH_BUFFER_BIT;
        }
        if (flags & CLEAR_STENCIL) {
            glClearStencil(GLint(stencil));
            glStencilMask(0xFF);
            mask |= GL_STENCIL_BUFFER_BIT;
        }
        glEnable(GL_SCISSOR_TEST);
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
        glDisable(GL_SCISSOR_TEST);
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
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glGenRenderbuffers(2, renderbuffers);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
        // Formats without alpha read 1 as destination alpha, as in the back buffer.
        glRenderbufferStorage(GL_RENDERBUFFER, p.backBufferFormat == FMT_A8R8G8B8 ? GL_RGBA8 : GL_RGB8,
                              GLsizei(p.backBufferWidth), GLsizei(p.backBufferHeight));
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[0]);
        if (p.enableAutoDepthStencil) {
            glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(p.backBufferWidth),
                                  GLsizei(p.backBufferHeight));
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
        }
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

    void dropBackBuffer() {
        if (fbo) glDeleteFramebuffers(1, &fbo);
        if (renderbuffers[0]) glDeleteRenderbuffers(2, renderbuffers);
        fbo = 0;
        renderbuffers[0] = renderbuffers[1] = 0;
    }

    GLuint vertexShaderFor(ShaderImpl& s);
    void applyRenderStates();
    void applySamplers();
    HResult bindVertices(const Draw& d, const ShaderInput* inputs, size_t inputCount, bool transformed);

    GlBackend* gl;
    GLuint vao = 0, userVertices = 0, userIndices = 0, constants = 0, white = 0;
    GLuint samplers[8] = {};
    GLuint fbo = 0, renderbuffers[2] = {};
    bool lostFullscreen = false;
};

void GlDevice::applyRenderStates() {
    const uint32_t* r = st.render;
    // Without a depth surface there is no depth or stencil test, and so no write either.
    const bool depthSurface = params.enableAutoDepthStencil && !st.depthOff;
    if (r[RS_ZENABLE] && depthSurface) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(compareFunc(r[RS_ZFUNC]));
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(r[RS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    if (r[RS_ALPHABLENDENABLE]) {
        glEnable(GL_BLEND);
        GLenum s, d, sa, da;
        blendPair(r[RS_SRCBLEND], r[RS_DESTBLEND], &s, &d);
        if (r[RS_SEPARATEALPHABLENDENABLE]) {
            blendPair(r[RS_SRCBLENDALPHA], r[RS_DESTBLENDALPHA], &sa, &da);
            glBlendEquationSeparate(blendEquation(r[RS_BLENDOP]), blendEquation(r[RS_BLENDOPALPHA]));
        } else {
            sa = s;
            da = d;
            glBlendEquation(blendEquation(r[RS_BLENDOP]));
        }
        glBlendFuncSeparate(s, d, sa, da);
        float f[4];
        colorFloats(r[RS_BLENDFACTOR], f);
        glBlendColor(f[0], f[1], f[2], f[3]);
    } else {
        glDisable(GL_BLEND);
    }
    // Culling by winding on the screen (y down). Screen and window coordinates are equal in the
    // top-row-first back buffer, where GL calls a screen-clockwise triangle counter-clockwise:
    // its front with the default front face.
    glFrontFace(GL_CCW);
    if (r[RS_CULLMODE] == CULL_CW) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
    } else if (r[RS_CULLMODE] == CULL_CCW) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
    uint32_t cw = r[RS_COLORWRITEENABLE];
    glColorMask(cw & 1 ? GL_TRUE : GL_FALSE, cw & 2 ? GL_TRUE : GL_FALSE, cw & 4 ? GL_TRUE : GL_FALSE,
                cw & 8 ? GL_TRUE : GL_FALSE);
    glPolygonMode(GL_FRONT_AND_BACK, r[RS_FILLMODE] == FILL_POINT       ? GL_POINT
                                     : r[RS_FILLMODE] == FILL_WIREFRAME ? GL_LINE
                                                                        : GL_FILL);
    if (r[RS_STENCILENABLE] && depthSurface) {
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(compareFunc(r[RS_STENCILFUNC]), GLint(r[RS_STENCILREF]), r[RS_STENCILMASK]);
        glStencilOp(stencilOp(r[RS_STENCILFAIL]), stencilOp(r[RS_STENCILZFAIL]), stencilOp(r[RS_STENCILPASS]));
        glStencilMask(r[RS_STENCILWRITEMASK]);
    } else {
        glDisable(GL_STENCIL_TEST);
    }
    const Viewport& v = st.viewport;
    glViewport(GLint(v.x), GLint(v.y), GLsizei(v.width), GLsizei(v.height));
    glDepthRange(v.minZ, v.maxZ);
}

void GlDevice::applySamplers() {
    for (uint32_t i = 0; i < 8; ++i) {
        glActiveTexture(GL_TEXTURE0 + i);
        TextureImpl* t = st.texture[i];
        if (t && t->glName) {
            gl->upload(*t);
            glBindTexture(GL_TEXTURE_2D, t->glName);
        } else {
            glBindTexture(GL_TEXTURE_2D, white);
        }
        const uint32_t* s = st.sampler[i];
        GLuint sm = samplers[i];
        glSamplerParameteri(sm, GL_TEXTURE_WRAP_S, GLint(addressMode(s[SAMP_ADDRESSU])));
        glSamplerParameteri(sm, GL_TEXTURE_WRAP_T, GLint(addressMode(s[SAMP_ADDRESSV])));
        glSamplerParameteri(sm, GL_TEXTURE_WRAP_R, GLint(addressMode(s[SAMP_ADDRESSW])));
        float border[4];
        colorFloats(s[SAMP_BORDERCOLOR], border);
        glSamplerParameterfv(sm, GL_TEXTURE_BORDER_COLOR, border);
        bool magLinear = s[SAMP_MAGFILTER] >= TEXF_LINEAR, minLinear = s[SAMP_MINFILTER] >= TEXF_LINEAR;
        glSamplerParameteri(sm, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
        GLenum minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
        bool mipped = t && t->levels.size() > 1;
        if (mipped && s[SAMP_MIPFILTER] == TEXF_POINT)
            minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else if (mipped && s[SAMP_MIPFILTER] >= TEXF_LINEAR)
            minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glSamplerParameteri(sm, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
        glSamplerParameterf(sm, GL_TEXTURE_LOD_BIAS, bitsFloat(s[SAMP_MIPMAPLODBIAS]));
        glSamplerParameterf(sm, GL_TEXTURE_MIN_LOD, float(s[SAMP_MAXMIPLEVEL]));
        glBindSampler(i, sm);
    }
    glActiveTexture(GL_TEXTURE0);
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

HResult GlDevice::bindVertices(const Draw& d, const ShaderInput* inputs, size_t inputCount, bool transformed) {
    VertexElement fvfElements[24];
    const VertexElement* elements = fvfElements;
    if (st.declaration) elements = st.declaration->elements.data();
    else if (!fvfToDeclaration(st.fvf, fvfElements, 24)) return ERR_INVALIDCALL;

    // The vertex range the draw reads, checked against its source before GL sees it.
    uint32_t first = d.startVertex, last = d.startVertex + d.vertexCount - 1;
    if (d.indexed) {
        uint32_t lo = 0xFFFF, hi = 0;
        uint32_t n = vertexCountOf(d.type, d.primitiveCount);
        for (uint32_t i = 0; i < n; ++i) {
            lo = std::min<uint32_t>(lo, d.indices[i]);
            hi = std::max<uint32_t>(hi, d.indices[i]);
        }
        if (d.userVertices) {
            if (lo < d.minIndex || hi >= d.minIndex + d.numVertices) return ERR_INVALIDCALL;
            first = 0;
            last = d.minIndex + d.numVertices - 1;
        } else {
            if (int64_t(lo) + d.baseVertex < 0) return ERR_INVALIDCALL;
            first = uint32_t(int64_t(lo) + d.baseVertex);
            last = uint32_t(int64_t(hi) + d.baseVertex);
        }
    }
    if (d.userVertices) {
        glBindBuffer(GL_ARRAY_BUFFER, userVertices);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(last + 1) * d.userStride), d.userVertices, GL_STREAM_DRAW);
    }
    for (GLuint i = 0; i < 16; ++i) {
        glDisableVertexAttribArray(i);
        if (transformed && i == 1) glVertexAttrib4f(i, 1.0f, 1.0f, 1.0f, 1.0f);  // diffuse defaults to white
        else glVertexAttrib4f(i, 0.0f, 0.0f, 0.0f, 1.0f);
    }
    for (size_t k = 0; k < inputCount; ++k) {
        const ShaderInput& in = inputs[k];
        const VertexElement* e = nullptr;
        for (const VertexElement* p = elements; p->stream != 0xFF; ++p)
            if (p->usage == in.usage && p->usageIndex == in.usageIndex) {
                e = p;
                break;
            }
        if (!e || in.reg >= 16) continue;
        uint32_t size = declTypeSize(e->type);
        uint64_t base, stride;
        if (d.userVertices) {
            if (e->stream != 0) return ERR_INVALIDCALL;
            glBindBuffer(GL_ARRAY_BUFFER, userVertices);
            base = e->offset;
            stride = d.userStride;
            if (e->offset + size > stride) return ERR_INVALIDCALL;
        } else {
            const StreamBinding& s = st.streams[e->stream];
            if (!s.buffer || s.stride == 0) return ERR_INVALIDCALL;
            base = uint64_t(s.offset) + e->offset;
            stride = s.stride;
            if (base + uint64_t(last) * stride + size > s.buffer->desc.size) return ERR_INVALIDCALL;
            gl->upload(*s.buffer, GL_ARRAY_BUFFER);
        }
        (void)first;
        AttribFormat f = attribFormat(e->type);
        glEnableVertexAttribArray(in.reg);
        glVertexAttribPointer(in.reg, f.size, f.type, f.normalized, GLsizei(stride),
                              reinterpret_cast<const void*>(uintptr_t(base)));
    }
    return D3D_OK;
}

// The GL shader of the current vertex-processing mode, compiled on its first use; 0 where GL
// refuses it (said once per shader and mode).
GLuint GlDevice::vertexShaderFor(ShaderImpl& s) {
    int mode = softwareProcessing() ? 1 : 0;
    if (!s.program[mode] && !s.programFailed[mode]) {
        std::string error;
        s.program[mode] = gl->vertexShader(s.tokens, floatConstantCount(), &error);
        if (!s.program[mode]) {
            s.programFailed[mode] = true;
            std::fprintf(stderr, "d3d9: vertex shader not usable: %s\n", error.c_str());
        }
    }
    return s.program[mode];
}

// A shader GL refuses fails at its creation, not at every draw with it.
HResult GlDevice::backendShader(ShaderImpl& s) {
    if (!gl->context.makeCurrent()) return ERR_DEVICELOST;
    return vertexShaderFor(s) ? D3D_OK : ERR_INVALIDCALL;
}

HResult GlDevice::backendDraw(const Draw& d) {
    if (!gl->context.makeCurrent()) return ERR_DEVICELOST;
    std::string error;
    const ShaderInput* inputs;
    size_t inputCount;
    GLuint vs;
    bool transformed = false;
    if (ShaderImpl* s = st.vertexShader) {
        vs = vertexShaderFor(*s);
        if (!vs) return ERR_INVALIDCALL;
        inputs = s->inputs.data();
        inputCount = s->inputs.size();
    } else {
        // Without a vertex shader only pre-transformed vertices are drawn.
        bool positionT = st.declaration ? std::any_of(st.declaration->elements.begin(), st.declaration->elements.end(),
                                                      [](const VertexElement& e) {
                                                          return e.stream != 0xFF && e.usage == DECLUSAGE_POSITIONT;
                                                      })
                                        : (st.fvf & FVF_POSITION_MASK) == FVF_XYZRHW;
        if (!positionT) return ERR_INVALIDCALL;
        if (!gl->transformedVertex) gl->transformedVertex = compile(GL_VERTEX_SHADER, kTransformedVertexSource, &error);
        if (!gl->transformedVertex) return ERR_INVALIDCALL;
        vs = gl->transformedVertex;
        inputs = kTransformedInputs;
        inputCount = std::size(kTransformedInputs);
        transformed = true;
    }
    GLuint fs = gl->fragment(fragmentKey(st.stage, st.render), &error);
    if (!fs) return ERR_INVALIDCALL;
    const Program* p = gl->program(vs, fs, &error);
    if (!p) {
        std::fprintf(stderr, "d3d9: program not usable: %s\n", error.c_str());
        return ERR_INVALIDCALL;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glBindVertexArray(vao);
    if (HResult hr = bindVertices(d, inputs, inputCount, transformed); failed(hr)) return hr;
    glUseProgram(p->program);
    const Viewport& v = st.viewport;
    // Half a pixel right and down, then y mirrored into the top-row-first back buffer.
    if (p->posFixup >= 0) glUniform4f(p->posFixup, 1.0f / float(v.width), -1.0f / float(v.height), -1.0f, 0.0f);
    if (p->screen >= 0) glUniform4f(p->screen, 2.0f / float(v.width), 2.0f / float(v.height), float(v.x), float(v.y));
    float c[4];
    colorFloats(st.render[RS_TEXTUREFACTOR], c);
    if (p->textureFactor >= 0) glUniform4fv(p->textureFactor, 1, c);
    colorFloats(st.render[RS_FOGCOLOR], c);
    if (p->fogColor >= 0) glUniform3fv(p->fogColor, 1, c);
    if (p->alphaRef >= 0) glUniform1f(p->alphaRef, float(st.render[RS_ALPHAREF] & 0xFF));
    if (p->stageConstant >= 0) {
        float k[32];
        for (int i = 0; i < 8; ++i) colorFloats(st.stage[i][TSS_CONSTANT], k + 4 * i);
        glUniform4fv(p->stageConstant, 8, k);
    }
    if (p->intConsts >= 0) glUniform4iv(p->intConsts, kIntConstants, st.constI);
    if (p->boolConsts >= 0) glUniform1iv(p->boolConsts, kBoolConstants, st.constB);
    glBindBuffer(GL_UNIFORM_BUFFER, constants);
    if (st.constFDirtyLow < st.constFDirtyHigh) {
        glBufferSubData(GL_UNIFORM_BUFFER, GLintptr(st.constFDirtyLow) * 16,
                        GLsizeiptr(st.constFDirtyHigh - st.constFDirtyLow) * 16, st.constF + st.constFDirtyLow * 4);
        st.constFDirtyLow = st.constFDirtyHigh = 0;
    }
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, constants);
    applySamplers();
    applyRenderStates();
    GLenum mode = primitiveMode(d.type);
    GLsizei count = GLsizei(vertexCountOf(d.type, d.primitiveCount));
    if (!d.indexed) {
        glDrawArrays(mode, d.userVertices ? 0 : GLint(d.startVertex), count);
    } else if (d.userVertices) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, userIndices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(count) * 2, d.indices, GL_STREAM_DRAW);
        glDrawElements(mode, count, GL_UNSIGNED_SHORT, nullptr);
    } else {
        gl->upload(*st.indices, GL_ELEMENT_ARRAY_BUFFER);
        glDrawElementsBaseVertex(mode, count, GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(uintptr_t(d.startIndex) * 2), d.baseVertex);
    }
    return glGetError() == GL_NO_ERROR ? D3D_OK : ERR_INVALIDCALL;
}

} // namespace

void forceSoftwareDxt(bool on) { gForceSoftwareDxt = on; }

uint64_t vertexShaderCompiles() { return gVertexShaderCompiles.load(); }

uint64_t glCallCount() { return gGlCalls.load(std::memory_order_relaxed); }

void forgetGlState(Device* device) {
    // Every draw sends all of its state.
    (void)device;
}

HResult createGlDevice(const Caps& caps, const CreationParameters& creation, PresentParameters* params,
                       Device** out) {
    *out = nullptr;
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
