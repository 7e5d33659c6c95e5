// What a GL device's context was last told, so that a draw sends only what differs. Every GL
// call of the device that changes this state goes through here. forget() makes every value
// unknown (another user of the context, a rebuilt back buffer): the next use sends it again.
#pragma once
// Each setter compares its arguments with a recorded copy of the context's state, and on a
// difference updates the copy and makes the GL call. The copy holds only while GL agrees with it,
// so binding a vertex array discards what belongs to that array, and the deletion methods must be
// told when an object goes. Texture calls also depend on the active unit, which is recorded and
// switched only when needed. Sampler parameters are the exception: the caller gets the record
// itself and does its own comparing and sending. Unit and attribute indices are used as array
// indices without a check.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include "os/d3d9/gl_counted.h"

#include <cstdint>
#include <cstring>

namespace os::d3d9 {

// Sizes the texture and sampler records, so a unit passed to the methods below must be 0 to 7.
constexpr int kGlTextureUnits = 8;
// GL 3.3 guarantees at least this many vertex attributes, so the loop that disables all of them in
// attribute() stays within range on any such driver.
constexpr int kGlAttributes = 16;

// The pointer fields and the generic value are kept side by side, as GL keeps them: switching an
// attribute from a buffer to a constant and back with the same arguments costs only the enable and
// disable calls.
struct GlAttribute {
    bool enabled = false;
    GLuint buffer = 0;
    GLint size = 0;
    GLenum type = 0;
    GLboolean normalized = GL_FALSE;
    GLsizei stride = 0;
    uintptr_t offset = 0;
    float value[4] = {0, 0, 0, 1};  // while disabled
    bool operator==(const GlAttribute&) const = default;
};

// The last parameters sent for the sampler of one unit. The record is by unit and not by sampler
// object, so it describes a unit whose sampler object stays the same.
struct GlSampler {
    GLint wrapS = 0, wrapT = 0, wrapR = 0, magFilter = 0, minFilter = 0;
    float border[4] = {};
    float lodBias = 0, minLod = 0;
    // Values no parameter takes, so that each is sent at its next use.
    static GlSampler unknown() {
        // A NaN compares unequal even to itself, so a float comparison against this record finds a
        // difference for whatever value is wanted. The enum fields use -1, which is no GL wrap or
        // filter mode.
        const float nan = __builtin_nanf("");
        return {-1, -1, -1, -1, -1, {nan, nan, nan, nan}, nan, nan};
    }
};

class GlState {
public:
    // On/off slots hold 0 or 1 and GL enums are small numbers, so neither matches this marker, and
    // the next setter call for such a slot goes through to GL.
    static constexpr uint32_t kUnknown = 0xFFFFFFFFu;
    enum Cap { kDepthTest, kBlend, kCullFace, kStencilTest, kScissorTest, kCapCount };

    GlState() { forget(); }

    void forget() {
        for (uint32_t& c : caps_) c = kUnknown;
        pipeline_ = vertexStage_ = fragmentStage_ = kUnknown;
        program_ = vao_ = arrayBuffer_ = elementBuffer_ = drawFramebuffer_ = readFramebuffer_ = kUnknown;
        uniformBuffer_ = uniformOffset_ = uniformSize_ = copyWriteBuffer_ = kUnknown;
        activeUnit_ = kUnknown;
        for (uint32_t& t : textures_) t = kUnknown;
        for (uint32_t& s : samplerBindings_) s = kUnknown;
        for (GlSampler& s : samplerParams_) s = GlSampler::unknown();
        for (GlAttribute& a : attributes_) {
            // The defaults alone would look like real state, so buffer, size and the first generic
            // component are then given values that no valid request matches.
            a = GlAttribute{};
            a.buffer = kUnknown;
            a.size = -1;
            a.value[0] = -1e30f;  // no generic value is this
        }
        // The enabled flag has no unknown value of its own. This flag stands in for it and makes
        // attribute() bring GL and the record together before the next use.
        attributesKnown_ = false;
        depthFunc_ = depthMask_ = colorMask_ = polygonMode_ = cullFace_ = frontFace_ = kUnknown;
        blendEquation_[0] = blendEquation_[1] = kUnknown;
        for (uint32_t& f : blendFunc_) f = kUnknown;
        // All bits set is a NaN pattern in each float. blendColor() compares bytes, so an ordinary
        // colour such as 0, 0, 0, 0 differs and is sent.
        std::memset(blendColor_, 0xFF, sizeof blendColor_);
        stencilFunc_[0] = stencilFunc_[1] = stencilFunc_[2] = kUnknown;
        stencilOp_[0] = stencilOp_[1] = stencilOp_[2] = kUnknown;
        stencilMask_ = kUnknown;
        // GL takes no negative width or height, so no valid viewport equals this one, even where
        // its x and y are -1.
        viewport_[0] = viewport_[1] = viewport_[2] = viewport_[3] = -1;
        // Depth range values lie in 0 to 1, so a range in those bounds differs from this and is
        // sent.
        depthRange_[0] = depthRange_[1] = -1.0f;
    }

    void enable(Cap cap, bool on) {
        // The order must match enum Cap, whose values index both this table and caps_.
        static constexpr GLenum kNames[kCapCount] = {GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE, GL_STENCIL_TEST,
                                                     GL_SCISSOR_TEST};
        if (caps_[cap] == uint32_t(on)) return;
        caps_[cap] = on;
        if (on) glEnable(kNames[cap]);
        else glDisable(kNames[cap]);
    }

    void useProgram(GLuint p) {
        if (set(program_, p)) glUseProgram(p);
    }
    // Separate stages: no program in use, the pipeline bound, the stages' programs in it.
    void usePipeline(GLuint pipeline, GLuint vertex, GLuint fragment) {
        // A program made current with glUseProgram takes precedence over a bound pipeline, so it
        // has to be cleared or the pipeline's stages would not be used. The cleared record also
        // makes a later useProgram() send its program again.
        useProgram(0);
        if (set(pipeline_, pipeline)) glBindProgramPipeline(pipeline);
        // The stages are recorded apart, so a draw that changes only the pixel program leaves the
        // vertex stage alone. The records are not kept per pipeline and describe the one pipeline
        // object in use.
        if (set(vertexStage_, vertex)) glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, vertex);
        if (set(fragmentStage_, fragment)) glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, fragment);
    }
    void bindVertexArray(GLuint v) {
        if (!set(vao_, v)) return;
        // The GL_ARRAY_BUFFER binding is context state and not part of the vertex array, which is
        // why arrayBuffer_ keeps its value here.
        glBindVertexArray(v);
        // The element binding and the attributes are the array's.
        elementBuffer_ = kUnknown;
        attributesKnown_ = false;
    }
    void bindArrayBuffer(GLuint b) {
        if (set(arrayBuffer_, b)) glBindBuffer(GL_ARRAY_BUFFER, b);
    }
    void bindElementBuffer(GLuint b) {
        if (set(elementBuffer_, b)) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b);
    }
    // Binding point 0 of uniform blocks, at a range of the buffer.
    void bindUniformRange(GLuint b, uint32_t offset, uint32_t size) {
        // All three values count: moving from offset 0 to offset 256 of the same buffer needs a
        // new call, although the buffer is unchanged.
        if (uniformBuffer_ == b && uniformOffset_ == offset && uniformSize_ == size) return;
        uniformBuffer_ = b;
        uniformOffset_ = offset;
        uniformSize_ = size;
        glBindBufferRange(GL_UNIFORM_BUFFER, 0, b, GLintptr(offset), GLsizeiptr(size));
    }
    // The copy-write target, for uploads: it binds nothing a draw reads.
    void bindCopyWriteBuffer(GLuint b) {
        if (set(copyWriteBuffer_, b)) glBindBuffer(GL_COPY_WRITE_BUFFER, b);
    }
    void bindDrawFramebuffer(GLuint f) {
        if (set(drawFramebuffer_, f)) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, f);
    }
    void bindReadFramebuffer(GLuint f) {
        if (set(readFramebuffer_, f)) glBindFramebuffer(GL_READ_FRAMEBUFFER, f);
    }
    void bindTexture(uint32_t unit, GLuint t) {
        // When the texture is already bound the active unit is left as it was, so after this call
        // the active unit need not be the one passed in. Code that goes on to make texture calls
        // uses bindTextureForUpload() instead.
        if (textures_[unit] == t) return;
        activeTexture(unit);
        textures_[unit] = t;
        glBindTexture(GL_TEXTURE_2D, t);
    }
    // For uploads and parameters: any unit will do, the active one is kept.
    void bindTextureForUpload(GLuint t) {
        // The active unit indexes textures_ in bindTexture(), so it must be a real unit first; the
        // unknown marker would index far outside the array.
        if (activeUnit_ == kUnknown) activeTexture(0);
        // This may displace a texture that a draw had bound there. The record changes with it, so
        // the next draw's bindTexture() for that unit puts its own texture back.
        bindTexture(activeUnit_, t);
    }
    // For uploads into the texture a unit holds: texture calls reach the active unit's, so the
    // unit is made active even where the texture is bound there already.
    void bindTextureForUpload(uint32_t unit, GLuint t) {
        activeTexture(unit);
        bindTexture(unit, t);
    }
    void bindSampler(uint32_t unit, GLuint s) {
        if (set(samplerBindings_[unit], s)) glBindSampler(unit, s);
    }
    // Returned by reference so that the caller can compare each field, send the ones that differ
    // and store them. A parameter sent without updating this record would leave later comparisons
    // wrong.
    GlSampler& samplerParams(uint32_t unit) { return samplerParams_[unit]; }

    // Attribute i as a pointer into a buffer, or disabled with a generic value.
    void pointAttribute(GLuint i, GLuint buffer, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                        uintptr_t offset) {
        // Must come before the enabled flag is read, since it may first reset all attributes of a
        // newly bound vertex array.
        GlAttribute& a = attribute(i);
        if (!a.enabled) {
            a.enabled = true;
            glEnableVertexAttribArray(i);
        }
        if (a.buffer == buffer && a.size == size && a.type == type && a.normalized == normalized && a.stride == stride &&
            a.offset == offset)
            return;
        // glVertexAttribPointer takes its buffer from the GL_ARRAY_BUFFER binding at the time of
        // the call, so the buffer must be bound first. The offset is then a byte position in that
        // buffer, passed as a pointer.
        bindArrayBuffer(buffer);
        glVertexAttribPointer(i, size, type, normalized, stride, reinterpret_cast<const void*>(offset));
        a.buffer = buffer;
        a.size = size;
        a.type = type;
        a.normalized = normalized;
        a.stride = stride;
        a.offset = offset;
    }
    void constantAttribute(GLuint i, const float v[4]) {
        GlAttribute& a = attribute(i);
        if (a.enabled) {
            a.enabled = false;
            glDisableVertexAttribArray(i);
        }
        // A byte comparison, so 0.0 and -0.0 count as different; that costs one extra call and
        // changes nothing in the result.
        if (std::memcmp(a.value, v, sizeof a.value) == 0) return;
        std::memcpy(a.value, v, sizeof a.value);
        glVertexAttrib4fv(i, v);
    }

    // The masks as last sent (kUnknown when not known), so that a clear can put them back.
    uint32_t colorMaskValue() const { return colorMask_; }
    uint32_t depthMaskValue() const { return depthMask_; }
    uint32_t stencilMaskValue() const { return stencilMask_; }

    void depthFunc(GLenum f) {
        if (set(depthFunc_, f)) glDepthFunc(f);
    }
    void depthMask(bool on) {
        if (set(depthMask_, on)) glDepthMask(on ? GL_TRUE : GL_FALSE);
    }
    void colorMask(uint32_t rgba) {
        // Bits 0 to 3 are red, green, blue and alpha. A mask of 7 writes the colours and keeps the
        // stored alpha.
        if (set(colorMask_, rgba))
            glColorMask(rgba & 1 ? GL_TRUE : GL_FALSE, rgba & 2 ? GL_TRUE : GL_FALSE, rgba & 4 ? GL_TRUE : GL_FALSE,
                        rgba & 8 ? GL_TRUE : GL_FALSE);
    }
    void blendEquation(GLenum rgb, GLenum alpha) {
        if (blendEquation_[0] == rgb && blendEquation_[1] == alpha) return;
        blendEquation_[0] = rgb;
        blendEquation_[1] = alpha;
        glBlendEquationSeparate(rgb, alpha);
    }
    void blendFunc(GLenum s, GLenum d, GLenum sa, GLenum da) {
        if (blendFunc_[0] == s && blendFunc_[1] == d && blendFunc_[2] == sa && blendFunc_[3] == da) return;
        blendFunc_[0] = s;
        blendFunc_[1] = d;
        blendFunc_[2] = sa;
        blendFunc_[3] = da;
        glBlendFuncSeparate(s, d, sa, da);
    }
    void blendColor(const float c[4]) {
        if (std::memcmp(blendColor_, c, sizeof blendColor_) == 0) return;
        std::memcpy(blendColor_, c, sizeof blendColor_);
        glBlendColor(c[0], c[1], c[2], c[3]);
    }
    void cullFace(GLenum f) {
        if (set(cullFace_, f)) glCullFace(f);
    }
    void frontFace(GLenum f) {
        if (set(frontFace_, f)) glFrontFace(f);
    }
    void polygonMode(GLenum m) {
        // The core profile accepts only both faces together here, so one recorded mode is enough.
        if (set(polygonMode_, m)) glPolygonMode(GL_FRONT_AND_BACK, m);
    }
    void stencilFunc(GLenum f, GLint ref, GLuint mask) {
        // The reference is compared as unsigned because the three values share one array; the
        // conversion keeps distinct references distinct.
        if (stencilFunc_[0] == f && stencilFunc_[1] == uint32_t(ref) && stencilFunc_[2] == mask) return;
        stencilFunc_[0] = f;
        stencilFunc_[1] = uint32_t(ref);
        stencilFunc_[2] = mask;
        glStencilFunc(f, ref, mask);
    }
    void stencilOp(GLenum fail, GLenum zfail, GLenum pass) {
        if (stencilOp_[0] == fail && stencilOp_[1] == zfail && stencilOp_[2] == pass) return;
        stencilOp_[0] = fail;
        stencilOp_[1] = zfail;
        stencilOp_[2] = pass;
        glStencilOp(fail, zfail, pass);
    }
    void stencilMask(GLuint m) {
        if (set(stencilMask_, m)) glStencilMask(m);
    }
    void viewport(GLint x, GLint y, GLsizei w, GLsizei h) {
        if (viewport_[0] == x && viewport_[1] == y && viewport_[2] == w && viewport_[3] == h) return;
        viewport_[0] = x;
        viewport_[1] = y;
        viewport_[2] = w;
        viewport_[3] = h;
        glViewport(x, y, w, h);
    }
    void depthRange(float n, float f) {
        if (depthRange_[0] == n && depthRange_[1] == f) return;
        depthRange_[0] = n;
        depthRange_[1] = f;
        glDepthRange(n, f);
    }

    // GL drops the bindings of a deleted object; so does the record.
    void textureDeleted(GLuint t) {
        // GL may hand a deleted name out again. If the record still held it, binding the new
        // texture of that name would be skipped and the unit would stay empty.
        for (uint32_t& b : textures_)
            if (b == t) b = 0;
    }
    void bufferDeleted(GLuint b) {
        if (arrayBuffer_ == b) arrayBuffer_ = 0;
        if (elementBuffer_ == b) elementBuffer_ = 0;
        if (uniformBuffer_ == b) uniformBuffer_ = kUnknown;
        if (copyWriteBuffer_ == b) copyWriteBuffer_ = 0;
        // An attribute pointer names its buffer too. Marking it unknown makes pointAttribute()
        // send the pointer again even if a new buffer gets the same name, size, stride and offset.
        for (GlAttribute& a : attributes_)
            if (a.buffer == b) a.buffer = kUnknown;
    }
    void framebufferDeleted(GLuint f) {
        // Deleting a bound framebuffer puts the binding back to 0, the default framebuffer, so a
        // later bind of 0 needs no call.
        if (drawFramebuffer_ == f) drawFramebuffer_ = 0;
        if (readFramebuffer_ == f) readFramebuffer_ = 0;
    }

private:
    template <class T, class V>
    static bool set(T& slot, V value) {
        // The value is converted to the slot's type before comparing, so a bool becomes 0 or 1.
        // The result tells the caller whether to make the GL call; the slot is already updated by
        // then, so the call must follow.
        if (slot == T(value)) return false;
        slot = T(value);
        return true;
    }
    void activeTexture(uint32_t unit) {
        if (set(activeUnit_, unit)) glActiveTexture(GL_TEXTURE0 + unit);
    }
    GlAttribute& attribute(GLuint i) {
        if (!attributesKnown_) {
            // Unknown attributes are sent in full: enabled state first, then the rest.
            for (GLuint k = 0; k < kGlAttributes; ++k) {
                GlAttribute& a = attributes_[k];
                a = GlAttribute{};
                a.buffer = kUnknown;
                a.size = -1;
                a.value[0] = -1e30f;
                // The fresh record says disabled, and this call makes that true in GL whatever the
                // vertex array held before. It acts on the bound vertex array, so
                // bindVertexArray() has to come before any attribute call.
                glDisableVertexAttribArray(k);
            }
            attributesKnown_ = true;
        }
        return attributes_[i];
    }

    uint32_t caps_[kCapCount];
    uint32_t pipeline_, vertexStage_, fragmentStage_;
    uint32_t program_, vao_, arrayBuffer_, elementBuffer_, drawFramebuffer_, readFramebuffer_;
    uint32_t uniformBuffer_, uniformOffset_, uniformSize_, copyWriteBuffer_;
    uint32_t activeUnit_;
    uint32_t textures_[kGlTextureUnits];
    uint32_t samplerBindings_[kGlTextureUnits];
    GlSampler samplerParams_[kGlTextureUnits];
    GlAttribute attributes_[kGlAttributes];
    // False after forget() and after a change of vertex array; the first attribute call after
    // either resets all the records and sets it.
    bool attributesKnown_ = false;
    uint32_t depthFunc_, depthMask_, colorMask_, polygonMode_, cullFace_, frontFace_;
    uint32_t blendEquation_[2], blendFunc_[4];
    float blendColor_[4];
    uint32_t stencilFunc_[3], stencilOp_[3], stencilMask_;
    GLint viewport_[4];
    float depthRange_[2];
};

} // namespace os::d3d9
