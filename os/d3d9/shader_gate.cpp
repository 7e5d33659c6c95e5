/*
 * Checks shader token streams and hands back copies that stop at the end token. With
 * D3D9_HAVE_SHADER the work goes to the os::d3d9shader validator and translator. Without it,
 * vertex shaders get only the structural check of walk, while pixel shaders and translation are
 * refused with a reason in error.
 */
#include "os/d3d9/shader_gate.h"

#if defined(D3D9_HAVE_SHADER)
#include "os/d3d9shader/shader_bytecode.h"
#endif

namespace os::d3d9 {
namespace {
#if !defined(D3D9_HAVE_SHADER)

constexpr uint32_t kEnd = 0x0000FFFF;
constexpr uint32_t kComment = 0xFFFE;
constexpr uint32_t kDcl = 31, kDef = 81, kDefI = 48, kDefB = 47;

// A structural walk: instruction tokens have bit 31 clear and are followed by their parameter
// tokens (bit 31 set), except the literals of the def family; comments carry their length.
bool walk(const uint32_t* t, size_t n, size_t* end, std::vector<ShaderInput>* inputs, std::string* error) {
    // The smallest stream is a version token and an end token. The comma operator stores the
    // reason, then returns false, so error must not be null here.
    if (n < 2) return *error = "too short", false;
    if (t[0] != 0xFFFE0101u && t[0] != 0xFFFE0200u) return *error = "not vs_1_1 or vs_2_0", false;
    size_t i = 1;
    while (i < n) {
        uint32_t tok = t[i];
        // Tested on the whole token before anything else, because its bit 31 is clear and it would
        // otherwise pass for an instruction. The end is a count that includes this token.
        if (tok == kEnd) {
            *end = i + 1;
            return true;
        }
        if (tok & 0x80000000u) return *error = "parameter token where an instruction was expected", false;
        uint32_t op = tok & 0xFFFF;
        ++i;
        if (op == kComment) {
            // Bits 16 to 30 hold the comment's length in tokens. Skipping by length keeps an end
            // token inside a comment from ending the walk.
            size_t len = (tok >> 16) & 0x7FFF;
            if (len > n - i) return *error = "comment past the end", false;
            i += len;
            continue;
        }
        size_t params = 0;
        // A register and four literals. Literals may have bit 31 clear, as 0.5f (0x3F000000) does,
        // so they are counted rather than detected.
        if (op == kDef || op == kDefI) {
            params = 5;
        } else if (op == kDefB) {
            params = 2;
        } else {
            while (i + params < n && (t[i + params] & 0x80000000u)) ++params;
        }
        if (params > n - i) return *error = "instruction past the end", false;
        if (op == kDcl && params == 2) {
            uint32_t reg = t[i + 1];
            // The register type is split: bits 28 to 30 give its low three bits, bits 11 and 12
            // the upper two. For 0x900F0001 this yields type 1, an input, with register number 1.
            uint32_t type = ((reg >> 28) & 7) | ((reg >> 8) & 0x18);
            if (type == 1) inputs->push_back({reg & 0x7FF, t[i] & 0x1F, (t[i] >> 16) & 0xF});
        }
        i += params;
    }
    return *error = "no end token", false;
}
#endif

} // namespace

// Inputs are cleared first and may be partly filled on failure; copy is written only on success.
bool validateVertexShader(const uint32_t* tokens, size_t count, std::vector<uint32_t>* copy,
                          std::vector<ShaderInput>* inputs, std::string* error) {
    inputs->clear();
#if defined(D3D9_HAVE_SHADER)
    os::d3d9shader::ShaderInfo info;
    if (!os::d3d9shader::validate(tokens, count, &info, error)) return false;
    // The validator accepts both kinds of shader, so the kind is checked here.
    if (info.pixel) return *error = "not a vertex shader", false;
    for (const auto& in : info.inputs)
        inputs->push_back({uint32_t(in.reg), uint32_t(in.usage), uint32_t(in.usageIndex)});
    copy->assign(tokens, tokens + info.tokenCount);
#else
    size_t end = 0;
    if (!walk(tokens, count, &end, inputs, error)) return false;
    copy->assign(tokens, tokens + end);
#endif
    return true;
}

bool validatePixelShader(const uint32_t* tokens, size_t count, std::vector<uint32_t>* copy, std::string* error) {
#if defined(D3D9_HAVE_SHADER)
    os::d3d9shader::ShaderInfo info;
    if (!os::d3d9shader::validate(tokens, count, &info, error)) return false;
    if (!info.pixel) return *error = "not a pixel shader", false;
    copy->assign(tokens, tokens + info.tokenCount);
    return true;
#else
    (void)tokens;
    (void)count;
    (void)copy;
    *error = "no shader validator in this build";
    return false;
#endif
}

std::string translateVertexShader(const std::vector<uint32_t>& tokens, uint32_t floatConstants, bool uniformArray,
                                  std::string* error) {
#if defined(D3D9_HAVE_SHADER)
    os::d3d9shader::ShaderInfo info;
    // Validated again because translate needs the info belonging to exactly these tokens.
    if (!os::d3d9shader::validate(tokens.data(), tokens.size(), &info, error)) return {};
    os::d3d9shader::TranslateOptions options;
    options.floatConstCount = static_cast<int>(floatConstants);
    options.constantsAsUniformArray = uniformArray;
    return os::d3d9shader::translate(info, tokens.data(), tokens.size(), options);
#else
    (void)tokens;
    (void)floatConstants;
    (void)uniformArray;
    *error = "no shader translator in this build";
    return {};
#endif
}

} // namespace os::d3d9
