// Direct3D 9 shader bytecode: validation of a token stream and its translation to GLSL 330 core.
//
// Accepted versions: vs_1_1, vs_2_0 and ps_2_0; anything else is refused. A stream is a
// version token, instructions (comment blocks are skipped), and the end token 0x0000FFFF;
// tokens after the end token are ignored.
//
// GLSL interface of a translated vertex shader:
//   inputs     v<n>  ->  layout(location = n) in vec4 v<n>;  (missing components read 0,0,0,1)
//   constants  layout(std140) uniform VSConstants { vec4 c[floatConstCount]; };  (binding 0,
//              set by the caller with glUniformBlockBinding), or with
//              TranslateOptions::constantsAsUniformArray uniform vec4 c[floatConstCount];
//              uniform ivec4 vsI[16]; uniform bool vsB[16];
//              A register carrying a def reads the def's value, whether addressed by a literal
//              index or relatively. Reads outside 0..floatConstCount-1 give (0,0,0,0).
//   outputs    out vec4 vD0, vD1 (oD0, oD1; default 0,0,0,0), vT0..vT7 (oT#; default 0,0,0,1),
//              out float vFog (oFog; default 1), gl_PointSize is not written (oPts is dropped).
//   position   uniform vec4 uPosFixup; gl_Position = (oPos.x + fixup.x * oPos.w,
//              (oPos.y + fixup.y * oPos.w) * fixup.z, oPos.z * 2 - oPos.w, oPos.w).
//
// GLSL interface of a translated pixel shader (ps_2_0):
//   inputs     v0, v1 read vD0, vD1; t0..t7 read vT0..vT7 (the vertex shader's outputs).
//   constants  layout(std140) uniform PSConstants { vec4 pc[32]; };  (binding 1)
//   samplers   uniform sampler2D s<n>;  (sampler unit n: set each sampler uniform to n)
//   output     layout(location = 0) out vec4 fragColor;  (oC0)
//   fog        with TranslateOptions::pixelFog, Direct3D's fog after the shader:
//              in float vFog; uniform vec3 uFogColor;
//              fragColor.rgb = mix(uFogColor, fragColor.rgb, clamp(vFog, 0, 1))
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace os::d3d9shader {

// Vertex-element usages, with Direct3D 9's numbers.
enum Usage : int {
    kUsagePosition = 0,
    kUsageBlendWeight = 1,
    kUsageBlendIndices = 2,
    kUsageNormal = 3,
    kUsagePSize = 4,
    kUsageTexCoord = 5,
    kUsageTangent = 6,
    kUsageBinormal = 7,
    kUsageTessFactor = 8,
    kUsagePositionT = 9,
    kUsageColor = 10,
    kUsageFog = 11,
    kUsageDepth = 12,
    kUsageSample = 13,
};

// Bounds on what a shader may hold; a stream beyond them is refused.
constexpr size_t kMaxShaderTokens = 32768;  // 128 KiB, comments included
constexpr int kMaxInstructions = 1024;      // instructions other than dcl and def

// A declared input register (vertex shaders: v# with a usage; pixel shaders: v# or t#).
struct InputDecl {
    int reg = 0;            // register number
    int usage = 0;          // Usage (pixel shaders: kUsageColor for v#, kUsageTexCoord for t#)
    int usageIndex = 0;
};

// A declared output register: only vs_3_0 declares outputs, which is not accepted, so empty.
struct OutputDecl {
    int reg = 0;
    int usage = 0;
    int usageIndex = 0;
};

// A constant the shader defines for itself.
struct DefConst {
    enum Kind { kFloat, kInt, kBool } kind = kFloat;
    int reg = 0;
    float f[4] = {0, 0, 0, 0};   // kFloat
    int32_t i[4] = {0, 0, 0, 0}; // kInt
    bool b = false;              // kBool
};

// A declared sampler of a pixel shader (dcl_2d s#).
struct SamplerDecl {
    int reg = 0;
    int textureType = 2;  // 2 = 2D (the only one translated), 3 = cube, 4 = volume
};

struct ShaderInfo {
    bool pixel = false;
    int major = 0, minor = 0;
    std::vector<InputDecl> inputs;
    std::vector<OutputDecl> outputs;
    std::vector<DefConst> defs;
    std::vector<SamplerDecl> samplers;
    int maxFloatConst = -1;          // highest float constant read with a literal index, -1: none
    bool relativeAddressing = false; // reads c[a0 + n] or c[aL + n]
    bool usesIntConsts = false;      // reads i# (loop, rep)
    bool usesBoolConsts = false;     // reads b# (if, callnz)
    int instructionCount = 0;        // instructions other than dcl, def and comments
    size_t tokenCount = 0;           // tokens up to and including the end token
};

// Checks a token stream of count tokens (the buffer must hold count tokens). On success fills
// info (when given) and returns true; otherwise returns false with a reason in error (when
// given). Never reads past count tokens.
bool validate(const uint32_t* tokens, size_t count, ShaderInfo* info, std::string* error);

// The same for bytes as stored in a file: size must be a multiple of 4; tokens are
// little-endian. The bytes need no alignment.
bool validateBytes(const void* data, size_t size, std::vector<uint32_t>* tokens, ShaderInfo* info,
                   std::string* error);

struct TranslateOptions {
    int floatConstCount = 256;  // size of the vertex constant block: 256, or 1024 in software mode
    bool pixelFog = false;      // pixel shaders: blend the fog colour in after the shader
    bool constantsAsUniformArray = false;  // vertex shaders: c[] a plain uniform array, not a block
};

// The complete GLSL 330 core source of a shader that validate accepted (info is what validate
// gave for the same tokens). Returns an empty string for a stream validate would refuse.
std::string translate(const ShaderInfo& info, const uint32_t* tokens, size_t count,
                      const TranslateOptions& options);

// Names the caller binds.
constexpr const char* kVertexConstantBlock = "VSConstants";
constexpr unsigned kVertexConstantBinding = 0;
constexpr const char* kPixelConstantBlock = "PSConstants";
constexpr unsigned kPixelConstantBinding = 1;
constexpr int kPixelConstantCount = 32;
constexpr const char* kIntConstants = "vsI";
constexpr const char* kBoolConstants = "vsB";
constexpr const char* kPositionFixup = "uPosFixup";
constexpr const char* kFogColor = "uFogColor";

// The values the vertex stage hands the pixel stage: vD0, vD1, vT0..vT7 (vec4) and vFog
// (float), each at a fixed location where the driver has separate shader stages, so that a
// stage may declare only those it reads (vD0 and vD1 always). The lines come right after the
// #version line: `direction` is "in" or "out", bit i of texCoords declares vT<i>.
std::string stageInterface(const char* direction, unsigned texCoords, bool fog);

}  // namespace os::d3d9shader
