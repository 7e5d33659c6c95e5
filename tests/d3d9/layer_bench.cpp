// Not a test: the cost of a draw through the Direct3D layer against the same work written
// directly in OpenGL on the same context. A frame is 2,000 indexed draws of two triangles
// each from managed buffers with one vs_1_1 shader and a four-register constant update before
// every draw, at 640x480; three cases: constants only, a blend and texture change per draw,
// and a change of the pixel stages (another fragment program) per draw. Prints the time per
// frame of both (wall clock with the frame finished, and the calling thread's CPU time), their
// ratio, and the OpenGL calls the layer made per draw. A fourth case changes the vertex shader and
// the vertex buffer per draw, as a scene of two kinds of model does.
#include "os/d3d9/d3d9.h"
#include "os/d3d9/gl_device.h"
#include "os/d3d9shader/shader_builder.h"
#include "present_params.h"

// Draws the same grid of quads twice on one shared OpenGL context, once by Layer through the
// Direct3D device and once by Direct with its own calls, and compares the times. For each case
// main runs prepare() and then frame() on one side and then the other, and Timing keeps the best
// round. The two sides overwrite each other's OpenGL state, so no frame() may follow the other
// side's work without its own prepare(). Layer has to exist and have cleared once before Direct is
// created, because that makes the context current. At the end both pictures are read back and
// their drawn pixels counted, so that a ratio between unequal work is reported as a failure.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

using namespace os::d3d9;
namespace sb = os::d3d9shader;

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr int kDraws = 2000, kFramesPerRound = 20, kRounds = 7;
// 2,000 draws in 50 columns make 40 rows, 12 pixels apart. The grid fits the target exactly: 50 x
// 12.8 = 640 and 40 x 12 = 480, so no quad is clipped and the gaps keep the quads from
// overlapping.
constexpr int kColumns = 50;  // quads of 8 x 8 pixels in a grid, 12.8 pixels apart

// Both sides read this layout by offset: position at 0, diffuse at 12, texture coordinates at 16.
// A change here must also be made in kFvf and in the literal offsets of Direct::pointAttributes().
struct Vertex {
    float x, y, z;
    uint32_t diffuse;
    float u, v;
};
constexpr uint32_t kFvf = FVF_XYZ | FVF_DIFFUSE | FVF_TEX1;
static_assert(sizeof(Vertex) == 24);

const Vertex kQuad[4] = {{0, 0, 0.5f, 0xFFFFFFFF, 0, 0}, {1, 0, 0.5f, 0xFFC0FFC0, 1, 0},
                         {0, 1, 0.5f, 0xFFFFC0C0, 0, 1}, {1, 1, 0.5f, 0xFFC0C0FF, 1, 1}};
// The triangles share the edge between corners 1 and 2, and the order 2, 1, 3 gives the second the
// same winding as the first.
const uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};

// kCases is the number of cases and sizes the name and result arrays, so a new case goes before it
// and needs its name at the same position in kCaseNames.
enum Case { kConstantsOnly, kBlendAndTexture, kFragmentProgram, kShaderAndBuffer, kCases };
const char* const kCaseNames[kCases] = {"constants only", "blend and texture per draw", "pixel stages per draw",
                                        "shader and buffer per draw"};

// The four constant registers of draw i: m4x4 rows placing the unit quad in clip space.
void placement(int i, float m[16]) {
    // Clip space is 2 units wide, so 8 pixels are 8 x 2 / 640 = 0.025 units across and 8 x 2 / 480
    // = 0.033 down.
    const float sx = 8.0f * 2.0f / kWidth, sy = 8.0f * 2.0f / kHeight;
    // Draw 51 lands in column 1 of row 1: x = 12.8 and y = 12, which give tx = -0.96 and ty =
    // 0.95.
    const float x = float(i % kColumns) * 12.8f, y = float(i / kColumns) * 12.0f;
    const float tx = x * 2.0f / kWidth - 1.0f, ty = 1.0f - y * 2.0f / kHeight;
    // The shaders take the dot product of the position with each row, so the translation stands in
    // the fourth column and needs a position w of 1. The y scale is negative because clip space
    // grows upwards while the rows of quads are counted downwards.
    const float rows[16] = {sx, 0, 0, tx, 0, -sy, 0, ty, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(m, rows, sizeof rows);
}

double seconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The two minima are kept separately, so the wall time and the CPU time may come from different
// rounds. The huge starting values let the first round replace them.
struct Timing {
    double wall = 1e30, cpu = 1e30;  // the best round's per-frame times
    void take(double w, double c) {
        wall = std::min(wall, w);
        cpu = std::min(cpu, c);
    }
};

// Runs frames of one kind and gives its per-frame wall and thread CPU time.
template <class Frame>
void timeRound(Timing* t, Frame&& frame) {
    const double w0 = seconds(CLOCK_MONOTONIC), c0 = seconds(CLOCK_THREAD_CPUTIME_ID);
    for (int f = 0; f < kFramesPerRound; ++f) {
        frame();
        // Waiting for the GPU inside the timed loop makes the wall time cover finished drawing and
        // leaves nothing queued to slow the other side's next round. The CPU clock counts the
        // calling thread alone, so work a driver does on its own threads shows only in the wall
        // time.
        glFinish();
    }
    t->take((seconds(CLOCK_MONOTONIC) - w0) / kFramesPerRound, (seconds(CLOCK_THREAD_CPUTIME_ID) - c0) / kFramesPerRound);
}

// ---- Through the layer ---------------------------------------------------------------------

struct Layer {
    // Each pointer starts null and holds one reference owned by this struct, so the destructor can
    // clean up after a create() that stopped halfway.
    Device* dev = nullptr;
    VertexBuffer* vbs[2] = {};
    IndexBuffer* ib = nullptr;
    VertexShader* shaders[2] = {};
    Texture* textures[2] = {};
    double callsPerDraw[kCases] = {};

    bool create(Direct3D9& d3d) {
        PresentParameters pp = windowedParams(kWidth, kHeight);
        if (failed(d3d.createDevice(0, nullptr, CREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev))) return false;
        void* p = nullptr;
        for (VertexBuffer*& vb : vbs) {
            // The buffer holds 4 x 24 = 96 bytes. A lock with offset and size both 0 covers the
            // whole buffer.
            if (failed(dev->createVertexBuffer(sizeof kQuad, USAGE_WRITEONLY, kFvf, POOL_MANAGED, &vb)) ||
                failed(vb->lock(0, 0, &p, 0)))
                return false;
            std::memcpy(p, kQuad, sizeof kQuad);
            vb->unlock();
        }
        if (failed(dev->createIndexBuffer(sizeof kIndices, USAGE_WRITEONLY, FMT_INDEX16, POOL_MANAGED, &ib)) ||
            failed(ib->lock(0, 0, &p, 0)))
            return false;
        std::memcpy(p, kIndices, sizeof kIndices);
        ib->unlock();
        // The second shader scales the colour by c8, which holds ones.
        for (int k = 0; k < 2; ++k) {
            sb::ShaderBuilder b = sb::ShaderBuilder::vertex(1, 1);
            b.dcl(sb::kUsagePosition, 0, sb::v(0)).dcl(sb::kUsageColor, 0, sb::v(1)).dcl(sb::kUsageTexCoord, 0, sb::v(2));
            // m4x4 reads four registers in a row, c4 to c7, the ones frame() loads from
            // placement() before each draw. c8 lies just past them, so that update leaves the ones
            // in place.
            b.op(sb::Op::M4x4, sb::oPos(), sb::v(0), sb::c(4));
            if (k == 0) b.op(sb::Op::Mov, sb::oD(0), sb::v(1));
            else b.op(sb::Op::Mul, sb::oD(0), sb::v(1), sb::c(8));
            b.op(sb::Op::Mov, sb::oT(0), sb::v(2));
            std::vector<uint32_t> tokens = b.finish();
            if (failed(dev->createVertexShader(tokens.data(), tokens.size(), &shaders[k]))) return false;
        }
        const float ones[4] = {1, 1, 1, 1};
        // This is the only write to c8. prepare() does not repeat it, so a case that used c8 for
        // something else would have to restore it.
        dev->setVertexShaderConstantF(8, ones, 1);
        for (int k = 0; k < 2; ++k) {
            if (failed(dev->createTexture(16, 16, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &textures[k]))) return false;
            LockedRect lr;
            if (failed(textures[k]->lockRect(0, &lr, nullptr, 0))) return false;
            // The pitch is in bytes and the pointer steps by four, hence the division: with a
            // pitch of 64, row 3 starts at texel 48. The first texture is opaque with red rising
            // by x and blue by y, up to 15 x 16 = 240; the second is white at about half alpha, so
            // blending it has a visible effect.
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    static_cast<uint32_t*>(lr.bits)[y * lr.pitch / 4 + x] =
                        k == 0 ? 0xFF000000u | uint32_t(x * 16) << 16 | uint32_t(y * 16) : 0x80FFFFFFu;
            textures[k]->unlockRect(0);
        }
        return true;
    }

    // The states every case starts from.
    void prepare() {
        // Draw 1999, the last of a frame, is odd, so a case that alternates ends on its second
        // texture, shader, buffer or stage operation. Setting the first ones again here keeps one
        // case from leaking into the next.
        dev->setFVF(kFvf);
        dev->setStreamSource(0, vbs[0], 0, sizeof(Vertex));
        dev->setIndices(ib);
        dev->setVertexShader(shaders[0]);
        dev->setTexture(0, textures[0]);
        dev->setRenderState(RS_ZENABLE, ZB_FALSE);
        dev->setRenderState(RS_CULLMODE, CULL_NONE);
        dev->setRenderState(RS_ALPHABLENDENABLE, 0);
        // The blend factors stay fixed and frame() only switches blending on and off, as Direct
        // does with glBlendFunc and GL_BLEND.
        dev->setRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        dev->setRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
        dev->setTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    }

    void frame(Case c, bool countCalls) {
        dev->clear(0, nullptr, CLEAR_TARGET, 0xFF202020, 1.0f, 0);
        dev->beginScene();
        float m[16];
        // Counting starts after the clear and stops before endScene() and present(), so the figure
        // holds only the calls made for state changes, constants and draws.
        const uint64_t before = glCallCount();
        for (int i = 0; i < kDraws; ++i) {
            if (c == kBlendAndTexture) {
                dev->setTexture(0, textures[i & 1]);
                dev->setRenderState(RS_ALPHABLENDENABLE, i & 1);
            } else if (c == kFragmentProgram) {
                // Alternating the colour operation changes the fixed pixel stages on every draw,
                // which Direct matches by switching between its modulating and its adding program.
                dev->setTextureStageState(0, TSS_COLOROP, (i & 1) ? TOP_ADD : TOP_MODULATE);
            } else if (c == kShaderAndBuffer) {
                dev->setVertexShader(shaders[i & 1]);
                dev->setStreamSource(0, vbs[i & 1], 0, sizeof(Vertex));
            }
            placement(i, m);
            dev->setVertexShaderConstantF(4, m, 4);
            // Four vertices from base 0 and two triangles from index 0, so each draw reads all six
            // indices.
            dev->drawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 4, 0, 2);
        }
        if (countCalls) callsPerDraw[c] = double(glCallCount() - before) / kDraws;
        dev->endScene();
        dev->present();
    }

    size_t drawnPixels() {
        std::vector<uint32_t> px;
        uint32_t w = 0, h = 0;
        // A failed read counts as no pixels, which main then reports as a different picture.
        if (!readBackBuffer(dev, &px, &w, &h)) return 0;
        return size_t(std::count_if(px.begin(), px.end(), [](uint32_t p) { return (p & 0xFFFFFF) != 0x202020; }));
    }

    // Bound objects are also referenced by the device, so they are unbound before this struct
    // drops its own references. The device goes last because the calls above need it.
    ~Layer() {
        if (!dev) return;
        dev->setVertexShader(nullptr);
        dev->setStreamSource(0, nullptr, 0, 0);
        dev->setIndices(nullptr);
        dev->setTexture(0, nullptr);
        for (Texture* t : textures)
            if (t) t->release();
        for (VertexShader* s : shaders)
            if (s) s->release();
        for (VertexBuffer* vb : vbs)
            if (vb) vb->release();
        if (ib) ib->release();
        dev->release();
    }
};

// ---- Directly in OpenGL --------------------------------------------------------------------

// The vertex shader; the second one scales the colour by k, which holds ones.
std::string vertexSource(bool scaled) {
    // The attribute locations must match the indices in pointAttributes(). The position arrives as
    // three floats and OpenGL fills in w = 1, which the translation in the rows of c relies on.
    return std::string(R"(#version 330 core
layout(location = 0) in vec4 v0;
layout(location = 1) in vec4 v1;
layout(location = 2) in vec4 v2;
uniform vec4 c[4];
uniform vec4 k;
out vec4 colour;
out vec2 uv;
void main() {
  gl_Position = vec4(dot(v0, c[0]), dot(v0, c[1]), dot(v0, c[2]), dot(v0, c[3]));
  colour = v1)") + (scaled ? " * k" : "") + R"(;
  uv = v2.xy;
}
)";
}

// The first source corresponds to TOP_MODULATE and the second to TOP_ADD on the colour. Both
// multiply alpha, but every vertex alpha is 0xFF, so the result is the texture's own alpha.
const char* kFragmentSource[2] = {R"(#version 330 core
in vec4 colour;
in vec2 uv;
uniform sampler2D tex;
out vec4 fragColor;
void main() { fragColor = texture(tex, uv) * colour; }
)",
                                  R"(#version 330 core
in vec4 colour;
in vec2 uv;
uniform sampler2D tex;
out vec4 fragColor;
void main() { fragColor = vec4(clamp(texture(tex, uv).rgb + colour.rgb, 0.0, 1.0), texture(tex, uv).a * colour.a); }
)"};

GLuint compileShader(GLenum kind, const char* source) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    return ok ? s : 0;
}

// Linked from the two shaders; 0 when either is refused.
GLuint link(GLuint vs, GLuint fs) {
    // A failed compile arrives here as 0 and leaves as 0, so create() need only check the
    // programs.
    if (!vs || !fs) return 0;
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    return ok ? p : 0;
}

struct Direct {
    // Programs: texture x colour, texture + colour, and texture x scaled colour.
    static constexpr int kPrograms = 3;
    // The locations of c are kept unsigned and cast back to GLint when used. Each program has its
    // own location, so the two arrays are indexed together.
    GLuint programs[kPrograms] = {}, constants[kPrograms] = {};
    GLuint vao = 0, vbos[2] = {}, ibo = 0, textures[2] = {}, fbo = 0, renderbuffers[2] = {};

    bool create() {
        GLuint vs = compileShader(GL_VERTEX_SHADER, vertexSource(false).c_str());
        GLuint scaled = compileShader(GL_VERTEX_SHADER, vertexSource(true).c_str());
        GLuint fs[2] = {compileShader(GL_FRAGMENT_SHADER, kFragmentSource[0]),
                        compileShader(GL_FRAGMENT_SHADER, kFragmentSource[1])};
        programs[0] = link(vs, fs[0]);
        programs[1] = link(vs, fs[1]);
        programs[2] = link(scaled, fs[0]);
        // A shader attached to a program is only marked for deletion here and lives on until that
        // program is deleted.
        for (GLuint s : {vs, scaled, fs[0], fs[1]})
            if (s) glDeleteShader(s);
        for (int k = 0; k < kPrograms; ++k) {
            if (!programs[k]) return false;
            constants[k] = GLuint(glGetUniformLocation(programs[k], "c"));
            // glUniform calls act on the program in use, and the values stay with that program.
            // The sampler unit and k are therefore set once here and never in frame().
            glUseProgram(programs[k]);
            glUniform1i(glGetUniformLocation(programs[k], "tex"), 0);
            GLint scale = glGetUniformLocation(programs[k], "k");
            // Only the scaled program has k; in the other two the location is -1 and the step is
            // skipped.
            if (scale >= 0) glUniform4f(scale, 1, 1, 1, 1);
        }
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(2, vbos);
        for (GLuint vbo : vbos) {
            glBindBuffer(GL_ARRAY_BUFFER, vbo);
            glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
        }
        glGenBuffers(1, &ibo);
        // The element buffer binding belongs to the vertex array object, so the vertex array has
        // to be bound before this line.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof kIndices, kIndices, GL_STATIC_DRAW);
        pointAttributes(vbos[0]);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glEnableVertexAttribArray(2);
        glGenTextures(2, textures);
        for (int k = 0; k < 2; ++k) {
            std::vector<uint32_t> texels(16 * 16);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    texels[size_t(y * 16 + x)] = k == 0 ? 0xFF000000u | uint32_t(x * 16) << 16 | uint32_t(y * 16) : 0x80FFFFFFu;
            glBindTexture(GL_TEXTURE_2D, textures[k]);
            // GL_BGRA with the reversed packed type reads each texel as 0xAARRGGBB, the same
            // packing the layer's A8R8G8B8 texture uses, so both sides can be filled from the same
            // expression.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glGenRenderbuffers(2, renderbuffers);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
        // The colour target has no alpha and the second renderbuffer is 24-bit depth with stencil,
        // like the layer's X8R8G8B8 back buffer and D24S8 depth buffer.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGB8, kWidth, kHeight);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[0]);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kWidth, kHeight);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
        // OpenGL keeps an error until it is asked for, so this one check also catches a failure in
        // the calls further up.
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE && glGetError() == GL_NO_ERROR;
    }

    // The vertex layout, read from one of the buffers.
    static void pointAttributes(GLuint vbo) {
        // glVertexAttribPointer records the buffer bound to GL_ARRAY_BUFFER at that moment, so the
        // bind must come first. The pointers go into the bound vertex array.
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
        // The GL_BGRA size reads the colour's bytes in the order a little-endian 0xAARRGGBB value
        // has in memory, and normalising turns 0xFF into 1.0.
        glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(12));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(16));
    }

    // What the layer's states mean, set once.
    void prepare() {
        // The layer has been using the same context, so each state these draws depend on is set
        // outright and none is assumed to be at its default.
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glBindVertexArray(vao);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
        glViewport(0, 0, kWidth, kHeight);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glActiveTexture(GL_TEXTURE0);
        // A sampler object left on unit 0 would override the filter and wrap modes stored in the
        // textures.
        glBindSampler(0, 0);
        glBindTexture(GL_TEXTURE_2D, textures[0]);
        glUseProgram(programs[0]);
        pointAttributes(vbos[0]);
    }

    void frame(Case c) {
        glClearColor(0x20 / 255.0f, 0x20 / 255.0f, 0x20 / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        float m[16];
        // Stays 0 in the cases that keep one program, matching the one prepare() put in use.
        int program = 0;
        for (int i = 0; i < kDraws; ++i) {
            if (c == kBlendAndTexture) {
                glBindTexture(GL_TEXTURE_2D, textures[i & 1]);
                if (i & 1) glEnable(GL_BLEND);
                else glDisable(GL_BLEND);
            } else if (c == kFragmentProgram) {
                program = i & 1;
                glUseProgram(programs[program]);
            } else if (c == kShaderAndBuffer) {
                // Program 2 shares its fragment shader with program 0, so only the vertex stage
                // and the buffer differ between draws.
                program = (i & 1) ? 2 : 0;
                glUseProgram(programs[program]);
                pointAttributes(vbos[i & 1]);
            }
            placement(i, m);
            // The upload goes to the program in use, so it has to follow glUseProgram and take the
            // location of that same program.
            glUniform4fv(GLint(constants[program]), 4, m);
            glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
        }
        glFlush();
    }

    size_t drawnPixels() {
        std::vector<uint32_t> px(size_t(kWidth) * kHeight);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px.data());
        return size_t(std::count_if(px.begin(), px.end(), [](uint32_t p) { return (p & 0xFFFFFF) != 0x202020; }));
    }

    // Needs the context to be current still. Names never created are 0, which the delete calls
    // ignore, so this also works after a partial create().
    ~Direct() {
        for (GLuint p : programs)
            if (p) glDeleteProgram(p);
        glDeleteVertexArrays(1, &vao);
        glDeleteBuffers(2, vbos);
        glDeleteBuffers(1, &ibo);
        glDeleteTextures(2, textures);
        glDeleteFramebuffers(1, &fbo);
        glDeleteRenderbuffers(2, renderbuffers);
    }
};

} // namespace

int main() {
    std::unique_ptr<GlDirect3D9> d3d = createGlBackend();
    if (!d3d) {
        std::printf("layer benchmark: no OpenGL 3.3 context\n");
        // A machine without the context counts as nothing to measure and not as a failure, so the
        // exit code is 0.
        return 0;
    }
    int status = 0;
    {
        // Layer is declared before Direct and so destroyed after it, which keeps the device alive
        // while Direct deletes its OpenGL objects.
        Layer layer;
        if (!layer.create(*d3d)) {
            std::printf("layer benchmark: the device or its resources cannot be made\n");
            return 1;
        }
        layer.dev->clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);  // the device's context is current from here
        Direct direct;
        if (!direct.create()) {
            std::printf("layer benchmark: the OpenGL objects cannot be made\n");
            return 1;
        }
        std::printf("layer benchmark: %d indexed draws of 2 triangles per frame at %ux%u on %s\n", kDraws, kWidth, kHeight,
                    reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        std::printf("best of %d rounds of %d frames; ms per frame, wall clock with the frame finished (thread CPU)\n",
                    kRounds, kFramesPerRound);
        std::printf("%-28s %18s %18s %7s %14s\n", "case", "layer", "direct OpenGL", "ratio", "GL calls/draw");
        for (int c = 0; c < kCases; ++c) {
            Timing viaLayer, viaGl;
            // A first frame of each compiles and uploads what the others then find ready.
            forgetGlState(layer.dev);
            layer.prepare();
            layer.frame(Case(c), false);
            direct.prepare();
            direct.frame(Case(c));
            // The two sides take turns round by round, so a slow change in the machine's speed
            // affects both. The preparation stays outside the timed part.
            for (int r = 0; r < kRounds; ++r) {
                forgetGlState(layer.dev);
                layer.prepare();
                timeRound(&viaLayer, [&] { layer.frame(Case(c), false); });
                direct.prepare();
                timeRound(&viaGl, [&] { direct.frame(Case(c)); });
            }
            // The counted and compared frames are drawn separately after the timing, so reading
            // pixels back costs the measured rounds nothing.
            forgetGlState(layer.dev);
            layer.prepare();
            layer.frame(Case(c), true);
            const size_t layerPixels = layer.drawnPixels();
            direct.prepare();
            direct.frame(Case(c));
            const size_t directPixels = direct.drawnPixels();
            char a[32], b[32];
            std::snprintf(a, sizeof a, "%.2f (%.2f)", viaLayer.wall * 1e3, viaLayer.cpu * 1e3);
            std::snprintf(b, sizeof b, "%.2f (%.2f)", viaGl.wall * 1e3, viaGl.cpu * 1e3);
            std::printf("%-28s %18s %18s %7.2f %14.1f\n", kCaseNames[c], a, b, viaLayer.wall / viaGl.wall,
                        layer.callsPerDraw[c]);
            // Both must have drawn the same quads for the figures to compare.
            const double coverage = directPixels ? double(layerPixels) / double(directPixels) : 0.0;
            // Each quad covers about 8 x 8 pixels, so about 128,000 are expected and a 10 percent
            // difference either way is accepted. Only the number of pixels is compared, not their
            // colours. If Direct drew nothing, coverage is 0 and the case fails.
            if (coverage < 0.9 || coverage > 1.1) {
                std::printf("  the two drew different pictures: %zu and %zu pixels\n", layerPixels, directPixels);
                status = 1;
            }
        }
    }
    return status;
}
