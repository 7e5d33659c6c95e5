#include "os/d3d9/ff_fragment.h"

#include "os/d3d9/d3d9.h"

#include <cstring>

namespace os::d3d9 {

bool FragmentKey::operator==(const FragmentKey& o) const {
    if (stageCount != o.stageCount || alphaFunc != o.alphaFunc || fog != o.fog || specular != o.specular) return false;
    return std::memcmp(stage, o.stage, sizeof(Stage) * stageCount) == 0;
}

size_t FragmentKeyHash::operator()(const FragmentKey& k) const {
    uint64_t h = 1469598103934665603ull ^ (k.stageCount | k.alphaFunc << 4 | uint32_t(k.fog) << 8 | uint32_t(k.specular) << 9);
    const auto* p = reinterpret_cast<const uint8_t*>(k.stage);
    for (size_t i = 0; i < sizeof(FragmentKey::Stage) * k.stageCount; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return static_cast<size_t>(h);
}

FragmentKey fragmentKey(const uint32_t (*ss)[33], const uint32_t* rs) {
    FragmentKey k;
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t* s = ss[i];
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
        st.texCoord = s[TSS_TEXCOORDINDEX] & 7;
        k.stageCount = i + 1;
    }
    k.alphaFunc = rs[RS_ALPHATESTENABLE] ? rs[RS_ALPHAFUNC] : uint32_t(CMP_ALWAYS);
    if (k.alphaFunc < CMP_NEVER || k.alphaFunc > CMP_ALWAYS) k.alphaFunc = CMP_ALWAYS;
    k.fog = rs[RS_FOGENABLE] != 0;
    k.specular = rs[RS_SPECULARENABLE] != 0;
    return k;
}

namespace {

std::string argument(uint32_t a, uint32_t stage, bool alpha) {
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
    if (a & TA_ALPHAREPLICATE) s = "vec4(" + s + ".a)";
    if (a & TA_COMPLEMENT) s = "(vec4(1.0) - " + s + ")";
    return s + (alpha ? ".a" : ".rgb");
}

// One operation on one channel group ("rgb" or "a").
std::string operation(uint32_t op, const std::string& a1, const std::string& a2, const std::string& a0,
                      uint32_t stage, bool alpha) {
    const std::string sw = alpha ? ".a" : ".rgb";
    switch (op) {
    case TOP_SELECTARG1: return a1;
    case TOP_SELECTARG2: return a2;
    case TOP_MODULATE2X: return "(" + a1 + " * " + a2 + " * 2.0)";
    case TOP_MODULATE4X: return "(" + a1 + " * " + a2 + " * 4.0)";
    case TOP_ADD: return "(" + a1 + " + " + a2 + ")";
    case TOP_ADDSIGNED: return "(" + a1 + " + " + a2 + " - 0.5)";
    case TOP_ADDSIGNED2X: return "((" + a1 + " + " + a2 + " - 0.5) * 2.0)";
    case TOP_SUBTRACT: return "(" + a1 + " - " + a2 + ")";
    case TOP_ADDSMOOTH: return "(" + a1 + " + " + a2 + " - " + a1 + " * " + a2 + ")";
    case TOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", vD0.a)";
    case TOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", tex" + std::to_string(stage) + ".a)";
    case TOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", uTextureFactor.a)";
    case TOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", cur.a)";
    case 25: return "(" + a0 + " + " + a1 + " * " + a2 + ")";     // multiply-add
    case 26: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";    // lerp by arg0
    default: (void)sw; return "(" + a1 + " * " + a2 + ")";        // modulate, and what is not offered
    }
}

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

std::string fragmentSource(const FragmentKey& k) {
    std::string s =
        "#version 330 core\n"
        "in vec4 vD0;\nin vec4 vD1;\n"
        "in vec4 vT0;\nin vec4 vT1;\nin vec4 vT2;\nin vec4 vT3;\nin vec4 vT4;\nin vec4 vT5;\nin vec4 vT6;\nin vec4 vT7;\n"
        "in float vFog;\n"
        "uniform sampler2D uTex0, uTex1, uTex2, uTex3, uTex4, uTex5, uTex6, uTex7;\n"
        "uniform vec4 uTextureFactor;\nuniform vec3 uFogColor;\nuniform float uAlphaRef;\n"
        "uniform vec4 uStageConstant[8];\n"
        "out vec4 fragColor;\n"
        "void main() {\n"
        "  vec4 cur = vD0;\n  vec4 temp = vec4(0.0);\n";
    for (uint32_t i = 0; i < k.stageCount; ++i) {
        const FragmentKey::Stage& st = k.stage[i];
        std::string n = std::to_string(i);
        s += "  vec4 tex" + n + " = texture(uTex" + n + ", vT" + std::to_string(st.texCoord) + ".xy);\n";
        std::string c = operation(st.colorOp, argument(st.colorArg1, i, false), argument(st.colorArg2, i, false),
                                  argument(st.colorArg0, i, false), i, false);
        // An alpha operation of DISABLE on an active stage passes the alpha on unchanged.
        std::string a = st.alphaOp == TOP_DISABLE
                            ? std::string("cur.a")
                            : operation(st.alphaOp, argument(st.alphaArg1, i, true), argument(st.alphaArg2, i, true),
                                        argument(st.alphaArg0, i, true), i, true);
        std::string dest = (st.resultArg & TA_SELECTMASK) == TA_TEMP ? "temp" : "cur";
        s += "  {\n    vec3 c = clamp(" + c + ", 0.0, 1.0);\n    float a = clamp(" + a + ", 0.0, 1.0);\n    " + dest +
             " = vec4(c, a);\n  }\n";
    }
    if (k.specular) s += "  cur.rgb = clamp(cur.rgb + vD1.rgb, 0.0, 1.0);\n";
    if (k.alphaFunc != CMP_ALWAYS) {
        // The test compares 8-bit values, as the hardware does.
        s += "  {\n    float a = floor(cur.a * 255.0 + 0.5);\n    float r = uAlphaRef;\n    if (!(" +
             std::string(compare(k.alphaFunc)) + ")) discard;\n  }\n";
    }
    if (k.fog) s += "  cur.rgb = mix(uFogColor, cur.rgb, clamp(vFog, 0.0, 1.0));\n";
    s += "  fragColor = cur;\n}\n";
    return s;
}

} // namespace os::d3d9
