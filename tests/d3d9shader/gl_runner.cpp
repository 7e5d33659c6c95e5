/*
 * Runs GLSL shaders on the GPU and copies their results back into plain structs.
 * GlRunner::instance makes the context once per process and init fills the shared table of entry
 * points; the helpers and both run methods call through that table, so instance must have
 * succeeded before anything else here is used. runVertex links a lone vertex shader, draws points
 * with rasterization off and unpacks what transform feedback captured. runPixel pairs the fragment
 * shader with a generated pass-through vertex shader, draws one point per pixel and reads the
 * float target back. Both build their GL objects afresh, delete them before returning, and report
 * failure as false with a text in error.
 */
#include "tests/d3d9shader/gl_runner.h"

#include "os/d3d9/gl_context.h"
#include "os/d3d9shader/shader_bytecode.h"

#include <EGL/egl.h>
#include <GL/glcorearb.h>

#include <cstring>

namespace d3d9shader_test {
namespace {

// The entry points the runner uses, loaded through EGL.
#define GL_FUNCTIONS(X)                                                   \
    X(PFNGLCREATESHADERPROC, glCreateShader)                              \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                              \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                            \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                      \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                              \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                            \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                              \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                              \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                    \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                            \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                  \
    X(PFNGLTRANSFORMFEEDBACKVARYINGSPROC, glTransformFeedbackVaryings)    \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                  \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                            \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                  \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                  \
    X(PFNGLBINDBUFFERBASEPROC, glBindBufferBase)                          \
    X(PFNGLGETBUFFERSUBDATAPROC, glGetBufferSubData)                      \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                        \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                  \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                        \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)        \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                \
    X(PFNGLGETUNIFORMBLOCKINDEXPROC, glGetUniformBlockIndex)              \
    X(PFNGLUNIFORMBLOCKBINDINGPROC, glUniformBlockBinding)                \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                  \
    X(PFNGLUNIFORM4FPROC, glUniform4f)                                    \
    X(PFNGLUNIFORM3FPROC, glUniform3f)                                    \
    X(PFNGLUNIFORM4IVPROC, glUniform4iv)                                  \
    X(PFNGLUNIFORM1IVPROC, glUniform1iv)                                  \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                    \
    X(PFNGLENABLEPROC, glEnable)                                          \
    X(PFNGLDISABLEPROC, glDisable)                                        \
    X(PFNGLBEGINTRANSFORMFEEDBACKPROC, glBeginTransformFeedback)          \
    X(PFNGLENDTRANSFORMFEEDBACKPROC, glEndTransformFeedback)              \
    X(PFNGLDRAWARRAYSPROC, glDrawArrays)                                  \
    X(PFNGLFINISHPROC, glFinish)                                          \
    X(PFNGLGETERRORPROC, glGetError)                                      \
    X(PFNGLGENTEXTURESPROC, glGenTextures)                                \
    X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                          \
    X(PFNGLBINDTEXTUREPROC, glBindTexture)                                \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                            \
    X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                                  \
    X(PFNGLTEXPARAMETERIPROC, glTexParameteri)                            \
    X(PFNGLPIXELSTOREIPROC, glPixelStorei)                                \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                        \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                  \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                        \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)              \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)          \
    X(PFNGLVIEWPORTPROC, glViewport)                                      \
    X(PFNGLCLEARCOLORPROC, glClearColor)                                  \
    X(PFNGLCLEARPROC, glClear)                                            \
    X(PFNGLREADPIXELSPROC, glReadPixels)

// The list above is expanded twice: here into one null pointer per entry point, and in
// GlRunner::init into the code that loads it. A new GL call therefore needs one new line in the
// list and nothing else.
struct Gl {
#define GL_MEMBER(type, name) type name = nullptr;
    GL_FUNCTIONS(GL_MEMBER)
#undef GL_MEMBER
};
// Shared by the whole process. The pointers are null until GlRunner::init has run, so a call
// through them before that would crash.
Gl gl;

// The order fixes the layout of a captured record, because the varyings are interleaved. Counted
// in floats, gl_Position starts at 0, vD0 at 4, vD1 at 8, vT0 at 12, vT7 at 40 and vFog at 44.
// runVertex unpacks with these same offsets and passes the count 12 by hand, so all three must
// change together.
const char* const kVaryings[] = {"gl_Position", "vD0", "vD1", "vT0", "vT1", "vT2", "vT3", "vT4", "vT5", "vT6", "vT7", "vFog"};
// Eleven vec4 varyings and the single float vFog make 45 floats, or 180 bytes, per vertex.
constexpr int kFloatsPerVertex = 4 * 11 + 1;

// Returns 0 on failure, with the compiler's log and the full source in error, and leaves no shader
// object behind. On success the caller owns the shader and must delete it.
GLuint compile(GLenum kind, const std::string& source, std::string* error) {
    GLuint sh = gl.glCreateShader(kind);
    const char* text = source.c_str();
    gl.glShaderSource(sh, 1, &text, nullptr);
    gl.glCompileShader(sh);
    GLint ok = 0;
    gl.glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // A log longer than the buffer is cut off by GL, which still ends it with a zero byte.
        char log[4096] = {};
        gl.glGetShaderInfoLog(sh, sizeof log, nullptr, log);
        *error = std::string("compile failed: ") + log + "\n" + source;
        gl.glDeleteShader(sh);
        return 0;
    }
    return sh;
}

// Leaves the program alive when linking fails, so the caller deletes it in either case. The text
// in what is appended to the error so that a failing test shows the shader source.
bool link(GLuint prog, const std::string& what, std::string* error) {
    gl.glLinkProgram(prog);
    GLint ok = 0;
    gl.glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (ok) return true;
    char log[4096] = {};
    gl.glGetProgramInfoLog(prog, sizeof log, nullptr, log);
    *error = "link failed: " + std::string(log) + "\n" + what;
    return false;
}

// A buffer of vec4 attributes at a location.
GLuint attribute(GLuint location, const std::vector<float>& data) {
    GLuint buf = 0;
    gl.glGenBuffers(1, &buf);
    gl.glBindBuffer(GL_ARRAY_BUFFER, buf);
    gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
    // These two calls record into the bound vertex array object, which the core profile requires,
    // so callers bind one first. The pointer call also remembers the buffer bound to
    // GL_ARRAY_BUFFER at that moment; stride 0 means tightly packed vec4 values.
    gl.glEnableVertexAttribArray(location);
    gl.glVertexAttribPointer(location, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    return buf;
}

// Ties the named uniform block to a binding point and puts a new buffer with the constants there.
// A result of 0 means the program has no active block of that name, for instance because the
// shader reads no constants; callers then have nothing to delete.
GLuint constantBlock(GLuint prog, const char* name, GLuint binding, const std::vector<Float4>& constants) {
    const GLuint index = gl.glGetUniformBlockIndex(prog, name);
    if (index == GL_INVALID_INDEX) return 0;
    gl.glUniformBlockBinding(prog, index, binding);
    GLuint ubo = 0;
    gl.glGenBuffers(1, &ubo);
    gl.glBindBuffer(GL_UNIFORM_BUFFER, ubo);
    std::vector<Float4> data = constants;
    // With no constants given, one element is still uploaded, so the active block has storage
    // behind it.
    if (data.empty()) data.resize(1);
    gl.glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(Float4)), data.data(), GL_STATIC_DRAW);
    gl.glBindBufferBase(GL_UNIFORM_BUFFER, binding, ubo);
    return ubo;
}

}  // namespace

// The first call does the work and its outcome is kept for good: later calls return the same
// runner, or null with the same stored reason. The runner is never deleted, and callers do not own
// it.
GlRunner* GlRunner::instance(std::string* error) {
    static GlRunner* runner = nullptr;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        // Set before the attempt, so a failed setup is not repeated by the next test.
        tried = true;
        auto* r = new GlRunner();
        if (r->init(&failure)) runner = r;
        else delete r;
    }
    // Here error may be null, while init and the run methods write through theirs unchecked on
    // failure.
    if (!runner && error) *error = failure;
    return runner;
}

// The order matters: entry points can be loaded once the context exists, and the framebuffer is
// made through those entry points.
bool GlRunner::init(std::string* error) {
    // The runner's context lives as long as the process.
    static os::d3d9::GlContext context;
    // The comma operator first stores the message and then makes false the returned value. The
    // other failure returns in init and the run methods use the same form.
    if (!context.create(nullptr)) return *error = "no OpenGL 3.3 core context without a surface", false;
// Loading stops at the first entry point that is not found, and the message names it.
#define GL_LOAD(type, name)                                                  \
    gl.name = reinterpret_cast<type>(eglGetProcAddress(#name));              \
    if (!gl.name) return *error = "missing GL entry point " #name, false;
    GL_FUNCTIONS(GL_LOAD)
#undef GL_LOAD
    // Without a surface there is no default framebuffer: draws need one of their own, even
    // with rasterization off.
    GLuint colour = 0, fbo = 0;
    gl.glGenTextures(1, &colour);
    gl.glBindTexture(GL_TEXTURE_2D, colour);
    // One texel is enough and its contents do not matter: this target just makes the framebuffer
    // complete, and vertex runs discard before rasterization.
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.glGenFramebuffers(1, &fbo);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return *error = "no framebuffer", false;
    // Kept so that runPixel can bind it again when it is done, which leaves the next runVertex a
    // complete framebuffer to draw with.
    idleFramebuffer_ = fbo;
    return true;
}

// Gives one result per input vertex, in input order. On failure out is left as it was.
bool GlRunner::runVertex(const std::string& glsl, const VertexInputs& in, std::vector<VertexResult>* out, std::string* error) {
    GLuint vs = compile(GL_VERTEX_SHADER, glsl, error);
    if (!vs) return false;
    GLuint prog = gl.glCreateProgram();
    gl.glAttachShader(prog, vs);
    // The varyings to capture take effect at link time, so this must come before link.
    gl.glTransformFeedbackVaryings(prog, 12, kVaryings, GL_INTERLEAVED_ATTRIBS);
    bool ok = link(prog, glsl, error);
    // The program still holds the attached shader, so GL frees it when the program goes. Deleting
    // it here covers the failed link as well.
    gl.glDeleteShader(vs);
    if (!ok) {
        gl.glDeleteProgram(prog);
        return false;
    }
    gl.glUseProgram(prog);
    GLuint vao = 0;
    gl.glGenVertexArrays(1, &vao);
    // Must be bound before the calls to attribute, which record their state in it.
    gl.glBindVertexArray(vao);
    const size_t n = in.vertices.size();
    std::vector<GLuint> buffers;
    // Each of the sixteen registers gets its own buffer, whether or not the shader reads it. With
    // two vertices, the buffer for location 3 holds v3 of the first vertex and then v3 of the
    // second, eight floats in all.
    for (GLuint loc = 0; loc < 16; ++loc) {
        std::vector<float> data;
        for (const auto& vert : in.vertices) data.insert(data.end(), vert[loc].begin(), vert[loc].end());
        buffers.push_back(attribute(loc, data));
    }
    const GLuint ubo = constantBlock(prog, os::d3d9shader::kVertexConstantBlock, os::d3d9shader::kVertexConstantBinding, in.constants);
    // The location is -1 when the shader does not use the uniform, and the upload is then skipped;
    // the booleans and the position fixup follow the same pattern. The values go to the program in
    // use, so glUseProgram has to come earlier.
    const GLint iLoc = gl.glGetUniformLocation(prog, os::d3d9shader::kIntConstants);
    if (iLoc >= 0) gl.glUniform4iv(iLoc, 16, &in.ints[0][0]);
    const GLint bLoc = gl.glGetUniformLocation(prog, os::d3d9shader::kBoolConstants);
    if (bLoc >= 0) {
        // GL reads an array of 32-bit integers here, so the bools are widened one by one instead
        // of being passed directly.
        GLint b[16];
        for (int i = 0; i < 16; ++i) b[i] = in.bools[i];
        gl.glUniform1iv(bLoc, 16, b);
    }
    const GLint fixLoc = gl.glGetUniformLocation(prog, os::d3d9shader::kPositionFixup);
    if (fixLoc >= 0) gl.glUniform4f(fixLoc, in.posFixup[0], in.posFixup[1], in.posFixup[2], in.posFixup[3]);

    GLuint tfb = 0;
    gl.glGenBuffers(1, &tfb);
    gl.glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, tfb);
    // Sized for exactly n records; three vertices take 3 * 45 * 4 = 540 bytes.
    gl.glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, static_cast<GLsizeiptr>(n * kFloatsPerVertex * sizeof(float)), nullptr, GL_STATIC_READ);
    // Interleaved capture writes all varyings to the buffer at index 0.
    gl.glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, tfb);
    gl.glEnable(GL_RASTERIZER_DISCARD);
    // The capture mode must agree with the draw mode. Points give one record per vertex, where
    // strips or fans would repeat shared vertices.
    gl.glBeginTransformFeedback(GL_POINTS);
    gl.glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(n));
    gl.glEndTransformFeedback();
    gl.glDisable(GL_RASTERIZER_DISCARD);
    gl.glFinish();
    std::vector<float> captured(n * kFloatsPerVertex);
    gl.glGetBufferSubData(GL_TRANSFORM_FEEDBACK_BUFFER, 0, static_cast<GLsizeiptr>(captured.size() * sizeof(float)), captured.data());
    // Read before the cleanup but acted on after it, so a failing run still releases its objects.
    // It also picks up an error raised by an earlier setup call of this run.
    const GLenum err = gl.glGetError();

    gl.glDeleteBuffers(1, &tfb);
    if (ubo) gl.glDeleteBuffers(1, &ubo);
    gl.glDeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
    gl.glBindVertexArray(0);
    gl.glDeleteVertexArrays(1, &vao);
    gl.glUseProgram(0);
    gl.glDeleteProgram(prog);
    if (err != GL_NO_ERROR) return *error = "GL error " + std::to_string(err), false;

    out->assign(n, VertexResult{});
    for (size_t k = 0; k < n; ++k) {
        // Records lie back to back, so vertex 2 starts at float 90. Each 16-byte copy below moves
        // one vec4, and vT3, for example, comes from float 12 + 4 * 3 = 24.
        const float* f = &captured[k * kFloatsPerVertex];
        VertexResult& r = (*out)[k];
        std::memcpy(r.position.data(), f, 16);
        std::memcpy(r.d[0].data(), f + 4, 16);
        std::memcpy(r.d[1].data(), f + 8, 16);
        for (int t = 0; t < 8; ++t) std::memcpy(r.t[t].data(), f + 12 + 4 * t, 16);
        r.fog = f[44];
    }
    return true;
}

// Pixel k of the input lands in column k of the target and in element k of out. Setup failures
// after linking do not return at once but fall through to the shared cleanup. On failure out is
// left as it was.
bool GlRunner::runPixel(const std::string& glsl, const PixelInputs& in, std::vector<PixelResult>* out, std::string* error) {
    // Each pixel is a point at the centre of its own pixel of a W x 1 float target.
    std::string vsText = "#version 330 core\n" + os::d3d9shader::stageInterface("out", 0xFF, true) +
                         "layout(location = 0) in vec4 pos;\n";
    std::string vsBody;
    // The order must match the ten registers of a pixel in PixelInputs, since index i selects both
    // the name and the data.
    const char* names[10] = {"vD0", "vD1", "vT0", "vT1", "vT2", "vT3", "vT4", "vT5", "vT6", "vT7"};
    // Location 0 is taken by the position, so input i uses location i + 1. For i = 2 this adds an
    // input a2 at location 3 and the statement vT0 = a2.
    for (int i = 0; i < 10; ++i) {
        vsText += "layout(location = " + std::to_string(i + 1) + ") in vec4 a" + std::to_string(i) + ";\n";
        vsBody += std::string("    ") + names[i] + " = a" + std::to_string(i) + ";\n";
    }
    vsText += "layout(location = 11) in vec4 fogIn;\n";
    vsText += "void main() {\n" + vsBody + "    vFog = fogIn.x;\n    gl_Position = pos;\n}\n";
    GLuint vs = compile(GL_VERTEX_SHADER, vsText, error);
    if (!vs) return false;
    GLuint fs = compile(GL_FRAGMENT_SHADER, glsl, error);
    if (!fs) {
        gl.glDeleteShader(vs);
        return false;
    }
    GLuint prog = gl.glCreateProgram();
    gl.glAttachShader(prog, vs);
    gl.glAttachShader(prog, fs);
    bool ok = link(prog, glsl, error);
    gl.glDeleteShader(vs);
    gl.glDeleteShader(fs);
    if (!ok) {
        gl.glDeleteProgram(prog);
        return false;
    }
    gl.glUseProgram(prog);
    const size_t n = in.pixels.size();
    const int width = static_cast<int>(n);

    GLuint target = 0, fbo = 0;
    gl.glGenTextures(1, &target);
    gl.glBindTexture(GL_TEXTURE_2D, target);
    // A 32-bit float format keeps negative values and values above 1 unclamped, which both the
    // comparison and the clear value below rely on.
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, 1, 0, GL_RGBA, GL_FLOAT, nullptr);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glGenFramebuffers(1, &fbo);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    // Does not return here: ok skips the draw, the cleanup still runs, and the error is reported
    // at the end.
    if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) ok = false;

    std::vector<GLuint> textures(in.textures.size());
    // Texture s goes to unit s and is read by the sampler uniform named s followed by that number,
    // so the second texture serves s1. All textures share one width and height.
    for (size_t s = 0; s < in.textures.size(); ++s) {
        gl.glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(s));
        gl.glGenTextures(1, &textures[s]);
        gl.glBindTexture(GL_TEXTURE_2D, textures[s]);
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, in.texWidth, in.texHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, in.textures[s].data());
        // The default minifying filter expects mipmaps. With just level 0 present the texture
        // would be incomplete and would not return its texels.
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        const GLint loc = gl.glGetUniformLocation(prog, ("s" + std::to_string(s)).c_str());
        if (loc >= 0) gl.glUniform1i(loc, static_cast<GLint>(s));
    }
    gl.glActiveTexture(GL_TEXTURE0);
    std::vector<Float4> constants = in.constants;
    // Pads with zeros, or cuts, to the full register count, so the buffer covers the block however
    // many constants the caller gave.
    constants.resize(os::d3d9shader::kPixelConstantCount);
    const GLuint ubo = constantBlock(prog, os::d3d9shader::kPixelConstantBlock, os::d3d9shader::kPixelConstantBinding, constants);

    GLuint vao = 0;
    gl.glGenVertexArrays(1, &vao);
    gl.glBindVertexArray(vao);
    std::vector<GLuint> buffers;
    std::vector<float> pos;
    for (size_t k = 0; k < n; ++k) {
        // Maps a column centre to clip space. With 32 pixels, k = 0 gives 0.5 / 32 * 2 - 1 =
        // -0.96875, which the viewport turns back into x = 0.5. In y, 0 is the centre of the
        // single row, and w = 1 leaves the varyings undistorted.
        const float x = (static_cast<float>(k) + 0.5f) / static_cast<float>(width) * 2.0f - 1.0f;
        pos.insert(pos.end(), {x, 0.0f, 0.0f, 1.0f});
    }
    buffers.push_back(attribute(0, pos));
    for (GLuint a = 0; a < 10; ++a) {
        std::vector<float> data;
        for (const auto& px : in.pixels) data.insert(data.end(), px[a].begin(), px[a].end());
        buffers.push_back(attribute(a + 1, data));
    }
    std::vector<float> fog;
    // Pixels beyond the end of in.fog get 1. The generated vertex shader reads just x; the rest
    // pads the vec4.
    for (size_t k = 0; k < n; ++k) fog.insert(fog.end(), {k < in.fog.size() ? in.fog[k] : 1.0f, 0.0f, 0.0f, 1.0f});
    buffers.push_back(attribute(11, fog));
    const GLint fogLoc = gl.glGetUniformLocation(prog, os::d3d9shader::kFogColor);
    if (fogLoc >= 0) gl.glUniform3f(fogLoc, in.fogColor[0], in.fogColor[1], in.fogColor[2]);
    // Marks pixels that the shader did not write. A shader under test must not output -7 in all
    // four channels, as that pixel would count as discarded.
    constexpr float kSentinel = -7.0f;
    std::vector<float> pixels(n * 4);
    if (ok) {
        // Set on each run because the width follows the number of pixels.
        gl.glViewport(0, 0, width, 1);
        gl.glClearColor(kSentinel, kSentinel, kSentinel, kSentinel);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        gl.glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(n));
        gl.glReadPixels(0, 0, width, 1, GL_RGBA, GL_FLOAT, pixels.data());
    }
    const GLenum err = gl.glGetError();
    gl.glDeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
    gl.glBindVertexArray(0);
    gl.glDeleteVertexArrays(1, &vao);
    if (ubo) gl.glDeleteBuffers(1, &ubo);
    if (!textures.empty()) gl.glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    // Bound before fbo is deleted: deleting the bound framebuffer would fall back to the default
    // one, which does not exist without a surface.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, idleFramebuffer_);
    gl.glDeleteFramebuffers(1, &fbo);
    gl.glDeleteTextures(1, &target);
    gl.glUseProgram(0);
    gl.glDeleteProgram(prog);
    if (!ok) return *error = "float render target incomplete", false;
    if (err != GL_NO_ERROR) return *error = "GL error " + std::to_string(err), false;
    out->assign(n, PixelResult{});
    for (size_t k = 0; k < n; ++k) {
        PixelResult& r = (*out)[k];
        std::memcpy(r.color.data(), &pixels[k * 4], 16);
        // Exact comparison works because -7 is stored without rounding in a 32-bit float target. A
        // pixel counts as drawn as soon as one channel differs.
        r.drawn = !(r.color[0] == kSentinel && r.color[1] == kSentinel && r.color[2] == kSentinel && r.color[3] == kSentinel);
    }
    return true;
}

}  // namespace d3d9shader_test
