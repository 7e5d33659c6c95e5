/*
 * Turns fixed-function texture stages, alpha test, fog and specular into the text of a GLSL
 * fragment shader. fragmentKey boils the states down to a key, whose equality and hash let equal
 * set-ups share a program. fragmentSupported must accept the key before fragmentSource writes the
 * shader, since an operation without a case of its own would come out as a plain product. The
 * texture factor, fog colour, alpha reference and stage constants are uniforms outside the key, so
 * a new value for them needs no new shader.
 */
#include "os/d3d9/ff_fragment.h"

#include "os/d3d9/d3d9.h"
#include "os/d3d9shader/shader_bytecode.h"

#include <cstring>

namespace os::d3d9 {

// Stages past stageCount are ignored. The active ones are compared as raw bytes, the same bytes
// the hash reads, so equal keys hash alike.
bool FragmentKey::operator==(const FragmentKey& o) const {
    if (stageCount != o.stageCount || alphaFunc != o.alphaFunc || fog != o.fog || specular != o.specular) return false;
    return std::memcmp(stage, o.stage, sizeof(Stage) * stageCount) == 0;
}

size_t FragmentKeyHash::operator()(const FragmentKey& k) const {
    // The small fields get separate bits: the stage count, at most 8, takes bits 0 to 3, the alpha
    // function bits 4 to 7, then one bit each for fog and specular.
    uint64_t h = 1469598103934665603ull ^ (k.stageCount | k.alphaFunc << 4 | uint32_t(k.fog) << 8 | uint32_t(k.specular) << 9);
    const auto* p = reinterpret_cast<const uint8_t*>(k.stage);
    for (size_t i = 0; i < sizeof(FragmentKey::Stage) * k.stageCount; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return static_cast<size_t>(h);
}

namespace {

// Whether one channel group's operation gives the current value when the stage's texture reads
// exactly 1.
bool keepsCurrent(uint32_t op, uint32_t arg1, uint32_t arg2) {
    // Arguments must match exactly. One that carries a complement or alpha-replicate modifier
    // differs from the plain value, so its stage is kept.
    switch (op) {
    case TOP_SELECTARG1: return arg1 == TA_CURRENT;
    case TOP_SELECTARG2: return arg2 == TA_CURRENT;
    case TOP_MODULATE:
        return (arg1 == TA_CURRENT && arg2 == TA_TEXTURE) || (arg1 == TA_TEXTURE && arg2 == TA_CURRENT);
    default: return false;
    }
}

// A disabled alpha operation counts as keeping, because fragmentSource passes cur.a on for it. For
// example, stage 1 with MODULATE of TEXTURE and CURRENT and no texture bound is dropped after an
// active stage 0. Stage 0 itself stays, as its clamp still acts on the raw vD0.
bool keepsCurrent(const FragmentKey::Stage& st) {
    return st.resultArg == TA_CURRENT && keepsCurrent(st.colorOp, st.colorArg1, st.colorArg2) &&
           (st.alphaOp == TOP_DISABLE || keepsCurrent(st.alphaOp, st.alphaArg1, st.alphaArg2));
}

} // namespace

FragmentKey fragmentKey(const uint32_t (*ss)[33], const uint32_t* rs, uint32_t texturedStages) {
    FragmentKey k;
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t* s = ss[i];
        // The first disabled colour operation ends the cascade, even if later stages are enabled.
        if (s[TSS_COLOROP] == TOP_DISABLE) break;
        FragmentKey::Stage& st = k.stage[i];
        st.colorOp = s[TSS_COLOROP];
        st.colorArg1 = s[TSS_COLORARG1];
        st.colorArg2 = s[TSS_COLORARG2];
        st.colorArg0 = s[TSS_COLORARG0];
        st.alphaOp = s[TSS_ALPHAOP];
        st.alphaArg1 = s[TSS_ALPHAARG1];
        st.alphaArg2 = s[TSS_ALPHAARG2];
        st.alphaArg0 = s[TSS_ALPHAARG0];
        st.resultArg = s[TSS_RESULTARG];
        // Keeps just the coordinate set, 0 to 7, which fragmentSource uses both as a bit number
        // and in the vT name.
        st.texCoord = s[TSS_TEXCOORDINDEX] & 7;
        st.textured = (texturedStages >> i) & 1;
        k.stageCount = i + 1;
    }
    // A last stage that only multiplies the clamped result before it by a stage without a
    // texture (white) changes no bit: it is left out, so that such a draw shares its program.
    while (k.stageCount >= 2 && !k.stage[k.stageCount - 1].textured &&
           keepsCurrent(k.stage[k.stageCount - 1]))
        k.stage[--k.stageCount] = FragmentKey::Stage();
    // A disabled test and an out-of-range function both become ALWAYS, so these states share one
    // key and no test is written.
    k.alphaFunc = rs[RS_ALPHATESTENABLE] ? rs[RS_ALPHAFUNC] : uint32_t(CMP_ALWAYS);
    if (k.alphaFunc < CMP_NEVER || k.alphaFunc > CMP_ALWAYS) k.alphaFunc = CMP_ALWAYS;
    k.fog = rs[RS_FOGENABLE] != 0;
    k.specular = rs[RS_SPECULARENABLE] != 0;
    return k;
}

namespace {

// The value an argument names (vec4), with its modifiers.
std::string argument(uint32_t a, uint32_t stage) {
    std::string s;
    switch (a & TA_SELECTMASK) {
    case TA_DIFFUSE: s = "vD0"; break;
    case TA_CURRENT: s = "cur"; break;
    case TA_TEXTURE: s = "tex" + std::to_string(stage); break;
    case TA_TFACTOR: s = "uTextureFactor"; break;
    case TA_SPECULAR: s = "vD1"; break;
    case TA_TEMP: s = "temp"; break;
    case TA_CONSTANT: s = "uStageConstant[" + std::to_string(stage) + "]"; break;
    default: s = "cur"; break;
    }
    // Replication comes before the complement: diffuse with both gives (vec4(1.0) - vec4(vD0.a)).
    if (a & TA_ALPHAREPLICATE) s = "vec4(" + s + ".a)";
    if (a & TA_COMPLEMENT) s = "(vec4(1.0) - " + s + ")";
    return s;
}

// One operation on one channel group: the colour (vec3) or the alpha (float).
std::string operation(uint32_t op, uint32_t arg1, uint32_t arg2, uint32_t arg0, uint32_t stage, bool alpha) {
    const std::string sw = alpha ? ".a" : ".rgb";
    const std::string v1 = argument(arg1, stage), v2 = argument(arg2, stage);
    // The a strings carry the channel suffix, while v1 and v2 stay whole vectors for the cases
    // that pick their own channels. Only MULTIPLYADD and LERP use a0.
    const std::string a1 = v1 + sw, a2 = v2 + sw, a0 = argument(arg0, stage) + sw;
    const std::string one = alpha ? "1.0" : "vec3(1.0)";
    switch (op) {
    case TOP_SELECTARG1: return a1;
    case TOP_SELECTARG2: return a2;
    case TOP_MODULATE: return "(" + a1 + " * " + a2 + ")";
    case TOP_MODULATE2X: return "(" + a1 + " * " + a2 + " * 2.0)";
    case TOP_MODULATE4X: return "(" + a1 + " * " + a2 + " * 4.0)";
    case TOP_ADD: return "(" + a1 + " + " + a2 + ")";
    case TOP_ADDSIGNED: return "(" + a1 + " + " + a2 + " - 0.5)";
    case TOP_ADDSIGNED2X: return "((" + a1 + " + " + a2 + " - 0.5) * 2.0)";
    case TOP_SUBTRACT: return "(" + a1 + " - " + a2 + ")";
    case TOP_ADDSMOOTH: return "(" + a1 + " + " + a2 + " - " + a1 + " * " + a2 + ")";
    // GLSL's mix returns its first operand at weight 0, hence the swapped order: an alpha of 1
    // gives a1 and 0 gives a2. LERP below does the same with a0 as the weight.
    case TOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", vD0.a)";
    case TOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", tex" + std::to_string(stage) + ".a)";
    case TOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", uTextureFactor.a)";
    // The first argument is added unscaled, as it is taken to be multiplied by its alpha already.
    case TOP_BLENDTEXTUREALPHAPM: return "(" + a1 + " + " + a2 + " * (1.0 - tex" + std::to_string(stage) + ".a))";
    case TOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", cur.a)";
    // The modulate-add family reads the first argument's alpha into the colour.
    case TOP_MODULATEALPHA_ADDCOLOR: return "(" + v1 + ".rgb + " + v1 + ".a * " + v2 + ".rgb)";
    case TOP_MODULATECOLOR_ADDALPHA: return "(" + v1 + ".rgb * " + v2 + ".rgb + " + v1 + ".a)";
    case TOP_MODULATEINVALPHA_ADDCOLOR: return "((1.0 - " + v1 + ".a) * " + v2 + ".rgb + " + v1 + ".rgb)";
    case TOP_MODULATEINVCOLOR_ADDALPHA: return "((vec3(1.0) - " + v1 + ".rgb) * " + v2 + ".rgb + " + v1 + ".a)";
    // Signed components, the sum of their products in every channel.
    case TOP_DOTPRODUCT3: {
        // The factor 4 is 2 * 2, one for each argument mapped from 0..1 to -1..1. Two vectors
        // (0.5, 0.5, 1.0) give 4 * 0.25 = 1.
        std::string d = "(4.0 * dot(" + v1 + ".rgb - vec3(0.5), " + v2 + ".rgb - vec3(0.5)))";
        // The dot product is a scalar, so the colour form is multiplied by vec3(1.0) to become a
        // vec3.
        return alpha ? d : one + " * " + d;
    }
    case TOP_MULTIPLYADD: return "(" + a0 + " + " + a1 + " * " + a2 + ")";
    case TOP_LERP: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default: return "(" + a1 + " * " + a2 + ")";  // not reached for a supported key
    }
}

// These four write .rgb whatever the channel group, so they cannot form the float an alpha needs.
// The test relies on their enum values being consecutive.
bool colourOnly(uint32_t op) { return op >= TOP_MODULATEALPHA_ADDCOLOR && op <= TOP_MODULATEINVCOLOR_ADDALPHA; }

// The exceptions lie inside the range but have no case in operation. DISABLE passes because an
// active stage may have its alpha operation off.
bool built(uint32_t op) {
    return op >= TOP_DISABLE && op <= TOP_LERP && op != TOP_PREMODULATE && op != TOP_BUMPENVMAP &&
           op != TOP_BUMPENVMAPLUMINANCE;
}

// The a and r in these strings are the locals that fragmentSource declares around the test.
const char* compare(uint32_t f) {
    switch (f) {
    case CMP_NEVER: return "false";
    case CMP_LESS: return "a < r";
    case CMP_EQUAL: return "a == r";
    case CMP_LESSEQUAL: return "a <= r";
    case CMP_GREATER: return "a > r";
    case CMP_NOTEQUAL: return "a != r";
    case CMP_GREATEREQUAL: return "a >= r";
    default: return "true";
    }
}

} // namespace

bool fragmentSupported(const FragmentKey& k, std::string* why) {
    for (uint32_t i = 0; i < k.stageCount; ++i) {
        const FragmentKey::Stage& st = k.stage[i];
        const char* what = nullptr;
        if (!built(st.colorOp)) what = "colour operation";
        else if (!built(st.alphaOp) || colourOnly(st.alphaOp)) what = "alpha operation";
        // The first letter of what, c or a, selects the number to report. Only the first
        // unsupported stage is described; why must point to a string and is left untouched on
        // success.
        if (what) {
            *why = "texture stage " + std::to_string(i) + ": " + what + " " +
                   std::to_string(what[0] == 'c' ? st.colorOp : st.alphaOp) + " is not supported";
            return false;
        }
    }
    return true;
}

std::string fragmentSource(const FragmentKey& k) {
    // Only the coordinates a texture is read with: llvmpipe interpolates every input declared.
    unsigned coordinates = 0;
    // Stages that share a set share its bit: two textured stages on set 0 give the mask 1.
    for (uint32_t i = 0; i < k.stageCount; ++i)
        if (k.stage[i].textured) coordinates |= 1u << k.stage[i].texCoord;
    std::string s = "#version 330 core\n" + os::d3d9shader::stageInterface("in", coordinates, true) +
                    "uniform sampler2D uTex0, uTex1, uTex2, uTex3, uTex4, uTex5, uTex6, uTex7;\n"
                    "uniform vec4 uTextureFactor;\nuniform vec3 uFogColor;\nuniform float uAlphaRef;\n"
                    "uniform vec4 uStageConstant[8];\n"
                    "out vec4 fragColor;\n"
                    "void main() {\n"
                    "  vec4 cur = vD0;\n  vec4 temp = vec4(0.0);\n";
    for (uint32_t i = 0; i < k.stageCount; ++i) {
        const FragmentKey::Stage& st = k.stage[i];
        std::string n = std::to_string(i);
        // The white a stage without a texture reads is exactly 1 in every channel.
        if (st.textured) s += "  vec4 tex" + n + " = texture(uTex" + n + ", vT" + std::to_string(st.texCoord) + ".xy);\n";
        else s += "  vec4 tex" + n + " = vec4(1.0);\n";
        std::string c = operation(st.colorOp, st.colorArg1, st.colorArg2, st.colorArg0, i, false);
        // An alpha operation of DISABLE on an active stage passes the alpha on unchanged; a
        // colour dot product fills the alpha too.
        std::string a = st.colorOp == TOP_DOTPRODUCT3 ? operation(st.colorOp, st.colorArg1, st.colorArg2, 0, i, true)
                        : st.alphaOp == TOP_DISABLE   ? std::string("cur.a")
                                                      : operation(st.alphaOp, st.alphaArg1, st.alphaArg2, st.alphaArg0, i, true);
        // Any result argument other than TEMP goes to cur, which is also what the shader outputs
        // at the end.
        std::string dest = (st.resultArg & TA_SELECTMASK) == TA_TEMP ? "temp" : "cur";
        // Both values are computed before dest is assigned, so the alpha still reads cur as it was
        // before this stage. The clamp follows each stage: MODULATE2X of 0.8 and 0.9 gives 1.44,
        // and the next stage sees 1.
        s += "  {\n    vec3 c = clamp(" + c + ", 0.0, 1.0);\n    float a = clamp(" + a + ", 0.0, 1.0);\n    " + dest +
             " = vec4(c, a);\n  }\n";
    }
    // Added after the last stage and before the fog, so that fog covers the highlight too. Alpha
    // is not touched.
    if (k.specular) s += "  cur.rgb = clamp(cur.rgb + vD1.rgb, 0.0, 1.0);\n";
    // uAlphaRef has to be on the 0 to 255 scale: an alpha of 0.5 becomes floor(128.0) = 128, which
    // passes GREATEREQUAL against 128 and fails GREATER.
    if (k.alphaFunc != CMP_ALWAYS) {
        // The test compares 8-bit values, as the hardware does.
        s += "  {\n    float a = floor(cur.a * 255.0 + 0.5);\n    float r = uAlphaRef;\n    if (!(" +
             std::string(compare(k.alphaFunc)) + ")) discard;\n  }\n";
    }
    // A vFog of 1 keeps the colour and 0 gives pure fog colour; alpha stays as it was for
    // blending.
    if (k.fog) s += "  cur.rgb = mix(uFogColor, cur.rgb, clamp(vFog, 0.0, 1.0));\n";
    s += "  fragColor = cur;\n}\n";
    return s;
}

} // namespace os::d3d9
