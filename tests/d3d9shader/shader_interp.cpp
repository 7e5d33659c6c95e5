/*
 * Executes a decoded vertex or pixel shader on four-float registers, one instruction at a time.
 * load turns the token stream into an instruction list and prepares jump targets, label positions
 * and the constants defined in the shader; it has to succeed before run. run builds a fresh
 * Machine for one vertex or pixel, so no register value survives into the next call. The Machine
 * handles flow control by moving its program counter and hands other instructions to execute,
 * which computes four components and writes those the mask keeps. For vertex shaders run finally
 * clamps colours and fog.
 */
#include "tests/d3d9shader/shader_interp.h"

#include "os/d3d9shader/shader_decode.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace os::d3d9shader {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr long kStepLimit = 10000000;  // far above what a validated shader can take (one loop level of 255)

// The comparison catches both signed zeros, so the reciprocal of -0 is plus infinity, where a bare
// division would give minus infinity.
float rcp(float x) { return x == 0 ? kInf : 1.0f / x; }
// The sign is dropped first, so -4 gives 0.5 instead of a NaN.
float rsq(float x) {
    x = std::fabs(x);
    return x == 0 ? kInf : 1.0f / std::sqrt(x);
}
// Zero gives the lowest finite float instead of minus infinity, so multiplying the result by 0
// later does not make a NaN.
float log2d(float x) {
    x = std::fabs(x);
    return x == 0 ? -FLT_MAX : std::log2(x);
}
// Zero is handled apart because log2 gives minus infinity for it, and an exponent of 0 would then
// make a NaN. A negative base counts as its absolute value: powd(-2, 3) is 8.
float powd(float x, float y) {
    x = std::fabs(x);
    if (x == 0) return y > 0 ? 0.0f : (y == 0 ? 1.0f : kInf);
    return std::exp2(y * std::log2(x));
}
// Address register values: out-of-range floats become an address that reads nothing.
int toAddr(float f) { return (f >= -65536.0f && f <= 65536.0f) ? static_cast<int>(f) : -65537; }

Float4 splat(float f) { return {f, f, f, f}; }
float dot3(const Float4& a, const Float4& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float dot4(const Float4& a, const Float4& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

template <typename F>
Float4 each(const Float4& a, const Float4& b, F f) {
    return {f(a[0], b[0]), f(a[1], b[1]), f(a[2], b[2]), f(a[3], b[3])};
}

// Lighting coefficients from x (diffuse), y (specular) and w (power). A surface turned away, with
// x <= 0, gets no specular part even when y is positive. For {0.5, 0.25, 0, 2} the result is {1,
// 0.5, 0.0625, 1}.
Float4 lit(const Float4& s) {
    Float4 d = {1, 0, 0, 1};
    const float p = std::fmin(std::fmax(s[3], -127.9961f), 127.9961f);
    if (s[0] > 0) {
        d[1] = s[0];
        if (s[1] > 0) d[2] = powd(s[1], p);
    }
    return d;
}

// The version 1 result has four different parts: exponent, mantissa, full logarithm and 1. For w =
// 10, which is 1.25 * 2^3, it is about {3, 1.25, 3.32, 1}.
Float4 logp1(float w) {
    const float v = std::fabs(w);
    if (v == 0) return {-FLT_MAX, 1, -FLT_MAX, 1};
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // Keeping the fraction bits and setting the biased exponent to 127 puts the mantissa in the
    // range from 1 up to, but not including, 2.
    const uint32_t mbits = (bits & 0x7FFFFFu) | 0x3F800000u;
    float mant;
    std::memcpy(&mant, &mbits, sizeof mant);
    return {static_cast<float>(static_cast<int>(bits >> 23) - 127), mant, std::log2(v), 1};
}

}  // namespace

// What load works out once per shader; a Machine only reads it. The three def maps are keyed by
// register number and take precedence over the values in InterpInput.
struct Interpreter::Impl {
    Program prog;
    std::vector<size_t> match;      // block opening -> its close; if -> else (or endif); else -> endif
    std::map<int, size_t> labels;   // label number -> position of its label instruction
    std::map<int, Float4> defF;
    std::map<int, std::array<int32_t, 4>> defI;
    std::map<int, bool> defB;
};

namespace {

// One entry per loop or rep being run, pushed on entry and popped when left reaches 0.
struct LoopFrame {
    size_t start;     // the loop or rep instruction
    int32_t left;     // iterations still to run, this one included
    bool hasCounter;  // loop (with aL) rather than rep
    // Unsigned, so that repeated steps wrap around instead of overflowing a signed integer;
    // registerValue reads the same bits back as signed.
    uint32_t aL, step;
};

class Machine {
public:
    Machine(const Interpreter::Impl& p, const InterpInput& in, InterpOutput* out) : p_(p), in_(in), out_(out) {}

    // Flow-control cases set pc themselves and continue. The result is false only when the step
    // limit is passed; a killed pixel still counts as a successful run and is marked in the
    // output.
    bool run(std::string* error) {
        *out_ = InterpOutput();
        for (auto& tc : out_->t) tc = {0, 0, 0, 1};
        const std::vector<Instruction>& code = p_.prog.code;
        std::vector<size_t> calls;
        size_t pc = 0;
        long steps = 0;
        while (pc < code.size()) {
            if (++steps > kStepLimit) {
                if (error) *error = "shader ran too long";
                return false;
            }
            const Instruction& ins = code[pc];
            switch (ins.op) {
            case Op::Label: pc = code.size(); continue;  // only reached by falling off the main program
            case Op::Ret:
                // With no call pending, ret ends the main program; otherwise it resumes at the
                // instruction after the call.
                if (calls.empty()) return true;
                pc = calls.back();
                calls.pop_back();
                continue;
            case Op::Call: case Op::CallNz:
                if (ins.op == Op::Call || boolConst(ins.src[1].index)) {
                    calls.push_back(pc + 1);
                    // Execution starts one past the label, because running the label instruction
                    // itself ends the program.
                    pc = p_.labels.at(ins.src[0].index) + 1;
                } else {
                    ++pc;
                }
                continue;
            case Op::If:
                // A false condition lands one past the else, or one past the endif when there is
                // no else. Landing on the else itself would skip its branch.
                pc = boolConst(ins.src[0].index) ? pc + 1 : p_.match[pc] + 1;
                continue;
            // Reached only at the end of a taken if branch, so the whole else branch is skipped.
            case Op::Else: pc = p_.match[pc] + 1; continue;
            case Op::Loop: case Op::Rep: {
                // The integer constant holds the count, the first aL and its step. It is the
                // second operand of loop, after aL, but the first of rep. With {2, 0, 1} a loop
                // body runs twice, with aL 0 and then 1.
                const std::array<int32_t, 4> ic = intConst(ins.src[ins.op == Op::Loop ? 1 : 0].index);
                const int32_t n = std::min(std::max(ic[0], 0), 255);
                // A zero or negative count jumps past the closing instruction, which must not run
                // here: it would take a frame that was never pushed.
                if (n == 0) {
                    pc = p_.match[pc] + 1;
                    continue;
                }
                loops_.push_back({pc, n, ins.op == Op::Loop, static_cast<uint32_t>(ic[1]), static_cast<uint32_t>(ic[2])});
                ++pc;
                continue;
            }
            case Op::EndLoop: case Op::EndRep: {
                LoopFrame& f = loops_.back();
                if (--f.left > 0) {
                    f.aL += f.step;
                    // Jumps behind the loop instruction, since running that again would push a
                    // second frame and restart the count.
                    pc = f.start + 1;
                } else {
                    loops_.pop_back();
                    ++pc;
                }
                continue;
            }
            default:
                if (!execute(ins)) return true;  // texkill
                ++pc;
                continue;
            }
        }
        return true;
    }

private:
    bool boolConst(int reg) const {
        auto it = p_.defB.find(reg);
        return it != p_.defB.end() ? it->second : in_.b[reg];
    }
    std::array<int32_t, 4> intConst(int reg) const {
        auto it = p_.defI.find(reg);
        return it != p_.defI.end() ? it->second : in_.i[reg];
    }

    // Constants defined in the shader win even when the index comes from an address register. An
    // index outside the supplied vector reads zeros: with 256 constants, c300 gives 0 unless it is
    // defined. The 64-bit index keeps base plus address from overflowing.
    Float4 constant(int64_t index) const {
        if (index >= 0 && index <= INT32_MAX) {
            auto it = p_.defF.find(static_cast<int>(index));
            if (it != p_.defF.end()) return it->second;
        }
        if (index < 0 || index >= static_cast<int64_t>(in_.c.size())) return {0, 0, 0, 0};
        return in_.c[static_cast<size_t>(index)];
    }

    // Gives the register before swizzle and negation, which read applies. rowOffset is non-zero
    // only for the later rows of a matrix macro.
    Float4 registerValue(const Operand& s, int rowOffset) const {
        switch (s.type) {
        // A matrix macro's rows are consecutive registers (the validator keeps them in range).
        case kRegTemp: return r_[s.index + rowOffset];
        case kRegInput: return in_.v[s.index + rowOffset];
        case kRegTexture: return in_.t[s.index + rowOffset];  // pixel shaders
        case kRegConst: {
            int64_t index = s.index + rowOffset;
            if (s.relative) {
                if (s.relType == kRegLoop) {
                    int32_t al;
                    std::memcpy(&al, &innermostLoop().aL, sizeof al);
                    index += al;
                } else {
                    index += a0_[s.relComponent];
                }
            }
            // Tested before the lookup, so the limit of the pixel constant file holds for defined
            // constants too.
            if (p_.prog.info.pixel && index >= kPixelConstantCount) return {0, 0, 0, 0};
            return constant(index);
        }
        default: return {0, 0, 0, 0};
        }
    }

    // Searches from the newest frame outwards and passes over rep frames, which have no aL of
    // their own.
    const LoopFrame& innermostLoop() const {
        for (auto it = loops_.rbegin(); it != loops_.rend(); ++it)
            if (it->hasCounter) return *it;
        return loops_.back();  // the validator allows aL only inside a loop
    }

    // The swizzle comes first and the sign after it: {1, 2, 3, 4} read as -wzyx gives {-4, -3, -2,
    // -1}.
    Float4 read(const Operand& s, int rowOffset = 0) const {
        const Float4 raw = registerValue(s, rowOffset);
        Float4 v;
        for (int i = 0; i < 4; ++i) v[i] = raw[s.component(i)];
        if (s.sourceMod == kSourceModNegate)
            for (float& f : v) f = -f;
        return v;
    }

    // Each row is one register and gives one result component. The mask is cut to the number of
    // rows, so m3x2 leaves z and w of the destination as they were.
    Float4 matrix(const Instruction& ins, unsigned* mask) const {
        const int rows = matrixRows(ins.op), cols = matrixColumns(ins.op);
        const Float4 a = read(ins.src[0]);
        Float4 out = {0, 0, 0, 0};
        for (int k = 0; k < rows; ++k) {
            const Float4 row = read(ins.src[1], k);
            out[k] = cols == 4 ? dot4(a, row) : dot3(a, row);
        }
        *mask &= (1u << rows) - 1;
        return out;
    }

    // Computes all four components without touching the destination, so an instruction may read
    // the register it writes, as in mul r0, r0, v0. Operations that define fewer components narrow
    // the mask.
    Float4 value(const Instruction& ins, unsigned* mask) const {
        auto s = [&](int i) { return read(ins.src[i]); };
        // Scalar operations take the fourth component after the swizzle; a swizzle of x alone puts
        // x there.
        auto w = [&](int i) { return read(ins.src[i])[3]; };
        const bool v2 = p_.prog.info.major >= 2;
        switch (ins.op) {
        case Op::Mov: case Op::Mova: return s(0);
        case Op::Add: return each(s(0), s(1), [](float a, float b) { return a + b; });
        case Op::Sub: return each(s(0), s(1), [](float a, float b) { return a - b; });
        case Op::Mul: return each(s(0), s(1), [](float a, float b) { return a * b; });
        case Op::Mad: {
            const Float4 m = each(s(0), s(1), [](float a, float b) { return a * b; });
            return each(m, s(2), [](float a, float b) { return a + b; });
        }
        case Op::Rcp: return splat(rcp(w(0)));
        case Op::Rsq: return splat(rsq(w(0)));
        case Op::Dp3: return splat(dot3(s(0), s(1)));
        case Op::Dp4: return splat(dot4(s(0), s(1)));
        // When either side is a NaN the comparison is false and the second operand is chosen; max
        // behaves the same way.
        case Op::Min: return each(s(0), s(1), [](float a, float b) { return a < b ? a : b; });
        case Op::Max: return each(s(0), s(1), [](float a, float b) { return a > b ? a : b; });
        case Op::Slt: return each(s(0), s(1), [](float a, float b) { return a < b ? 1.0f : 0.0f; });
        case Op::Sge: return each(s(0), s(1), [](float a, float b) { return a >= b ? 1.0f : 0.0f; });
        case Op::Exp: return splat(std::exp2(w(0)));
        case Op::Log: return splat(log2d(w(0)));
        case Op::Lit: return lit(s(0));
        case Op::Dst: {
            // Meant for a = {-, d*d, d*d, -} and b = {-, 1/d, -, 1/d}, which give {1, d, d*d, 1/d}
            // for distance attenuation.
            const Float4 a = s(0), b = s(1);
            return {1, a[1] * b[1], a[2], b[3]};
        }
        case Op::Lrp: {
            const Float4 f = s(0), a = s(1), b = s(2);
            Float4 o;
            for (int i = 0; i < 4; ++i) o[i] = f[i] * (a[i] - b[i]) + b[i];
            return o;
        }
        case Op::Frc: {
            Float4 a = s(0);
            // The floor rounds downwards, so negative input also gives a fraction from 0 up: -0.25
            // becomes 0.75.
            for (float& f : a) f = f - std::floor(f);
            return a;
        }
        case Op::M4x4: case Op::M4x3: case Op::M3x4: case Op::M3x3: case Op::M3x2: return matrix(ins, mask);
        case Op::Pow: return splat(powd(w(0), w(1)));
        case Op::Crs: {
            const Float4 a = s(0), b = s(1);
            *mask &= 7;
            return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0};
        }
        case Op::Sgn: {
            Float4 a = s(0);
            for (float& f : a) f = f > 0 ? 1.0f : (f < 0 ? -1.0f : 0.0f);
            return a;
        }
        case Op::Abs: {
            Float4 a = s(0);
            for (float& f : a) f = std::fabs(f);
            return a;
        }
        case Op::Nrm: {
            Float4 a = s(0);
            float f = dot3(a, a);
            // The length covers x, y and z, but w is scaled as well: {3, 4, 0, 10} becomes {0.6,
            // 0.8, 0, 2}. For a zero length the finite FLT_MAX keeps zero components at 0, where
            // infinity would give NaN.
            f = f != 0 ? 1.0f / std::sqrt(f) : FLT_MAX;
            for (float& x : a) x *= f;
            return a;
        }
        case Op::SinCos: {
            const float x = w(0);
            *mask &= 3;
            return {std::cos(x), std::sin(x), 0, 0};
        }
        case Op::ExpP: {
            const float x = w(0);
            if (v2) return splat(std::exp2(x));
            const float f = std::floor(x);
            // Version 1 returns the parts: x = 2.5 gives {4, 0.5, about 5.66, 1}. From version 2
            // on the full power fills all components.
            return {std::exp2(f), x - f, std::exp2(x), 1};
        }
        case Op::LogP: return v2 ? splat(log2d(w(0))) : logp1(w(0));
        case Op::Tex: return in_.sample ? in_.sample(ins.src[1].index, s(0), ins.control) : Float4{0, 0, 0, 0};
        case Op::Cmp: {
            const Float4 c = s(0), a = s(1), b = s(2);
            return {c[0] >= 0 ? a[0] : b[0], c[1] >= 0 ? a[1] : b[1], c[2] >= 0 ? a[2] : b[2], c[3] >= 0 ? a[3] : b[3]};
        }
        case Op::Dp2Add: {
            const Float4 a = s(0), b = s(1);
            return splat(a[0] * b[0] + a[1] * b[1] + s(2)[0]);
        }
        default: return {0, 0, 0, 0};
        }
    }

    // False when the pixel is killed.
    bool execute(const Instruction& ins) {
        switch (ins.op) {
        // Declarations do nothing at run time; load has already put the defined constants into the
        // maps.
        case Op::Nop: case Op::Dcl: case Op::Def: case Op::DefI: case Op::DefB: return true;
        case Op::TexKill: {
            // texkill names its register in the destination operand, so a copy is made readable by
            // giving it a plain swizzle and no source modifier. The test leaves w out, and a
            // component of exactly 0 does not kill.
            Operand reg = ins.dst;
            reg.swizzle = kIdentitySwizzle;
            reg.sourceMod = kSourceModNone;
            const Float4 v = read(reg);
            if (v[0] < 0 || v[1] < 0 || v[2] < 0) {
                out_->killed = true;
                return false;
            }
            return true;
        }
        default: break;
        }
        unsigned mask = ins.dst.mask;
        Float4 v = value(ins, &mask);
        if (ins.dst.resultMod & kResultSaturate)
            for (float& f : v) f = std::fmin(std::fmax(f, 0.0f), 1.0f);
        auto put = [&](Float4& target) {
            for (int i = 0; i < 4; ++i)
                if (mask & (1u << i)) target[i] = v[i];
        };
        const Operand& d = ins.dst;
        switch (d.type) {
        case kRegTemp: put(r_[d.index]); break;
        case kRegAddr:
            if (ins.op == Op::Mova) {
                // mova rounds to the nearest integer, so 2.7 becomes 3, while the version 1 mov
                // below rounds down to 2 and sets x alone.
                for (int i = 0; i < 4; ++i)
                    if (mask & (1u << i)) a0_[i] = toAddr(std::floor(v[i] + 0.5f));
            } else {
                a0_[0] = toAddr(std::floor(v[0]));
            }
            break;
        case kRegRastOut:
            if (d.index == kRastPosition) put(out_->pos);
            else if (d.index == kRastFog) { if (mask & 1) out_->fog = v[0]; }
            else { if (mask & 1) out_->pointSize = v[0]; }
            break;
        case kRegAttrOut: put(out_->d[d.index]); break;
        case kRegTexCrdOut: put(out_->t[d.index]); break;
        case kRegColorOut: put(out_->color); break;
        case kRegDepthOut:
            if (mask & 1) {
                out_->depth = v[0];
                out_->depthWritten = true;
            }
            break;
        default: break;
        }
        return true;
    }

    const Interpreter::Impl& p_;
    const InterpInput& in_;
    InterpOutput* out_;
    Float4 r_[12] = {};
    int a0_[4] = {0, 0, 0, 0};
    std::vector<LoopFrame> loops_;
};

}  // namespace

Interpreter::Interpreter() = default;
// Defaulted here and not in the header, because destroying the unique_ptr needs the complete Impl.
Interpreter::~Interpreter() = default;

// The program is built in a local object and moved in at the end, so a refused stream leaves an
// earlier loaded shader in place. Matching the blocks relies on decode having refused unbalanced
// ones; open.back() has no check of its own.
bool Interpreter::load(const uint32_t* tokens, size_t count, std::string* error) {
    auto impl = std::make_unique<Impl>();
    if (!decode(tokens, count, &impl->prog, error)) return false;
    const std::vector<Instruction>& code = impl->prog.code;
    impl->match.assign(code.size(), 0);
    std::vector<size_t> open;
    for (size_t k = 0; k < code.size(); ++k) {
        const Instruction& ins = code[k];
        switch (ins.op) {
        case Op::If: case Op::Loop: case Op::Rep: open.push_back(k); break;
        case Op::Else:
            // The if points to its else, which then takes its place on the stack to be closed by
            // the endif. With if, else and endif at 4, 6 and 8, match[4] is 6 and match[6] is 8.
            impl->match[open.back()] = k;
            open.back() = k;
            break;
        case Op::EndIf: case Op::EndLoop: case Op::EndRep:
            impl->match[open.back()] = k;
            open.pop_back();
            break;
        case Op::Label: impl->labels[ins.src[0].index] = k; break;
        default: break;
        }
    }
    for (const DefConst& d : impl->prog.info.defs) {
        if (d.kind == DefConst::kFloat) impl->defF[d.reg] = {d.f[0], d.f[1], d.f[2], d.f[3]};
        if (d.kind == DefConst::kInt) impl->defI[d.reg] = {d.i[0], d.i[1], d.i[2], d.i[3]};
        if (d.kind == DefConst::kBool) impl->defB[d.reg] = d.b;
    }
    impl_ = std::move(impl);
    return true;
}

bool Interpreter::run(const InterpInput& in, InterpOutput* out, std::string* error) const {
    if (!impl_) {
        if (error) *error = "no shader loaded";
        return false;
    }
    if (!Machine(*impl_, in, out).run(error)) return false;
    // The vertex stage hands on colours and the fog factor clamped to 0..1.
    if (!impl_->prog.info.pixel) {
        // fmax returns the other argument for a NaN, so a NaN colour or fog value ends as 0.
        auto unit = [](float f) { return std::fmin(std::fmax(f, 0.0f), 1.0f); };
        for (Float4& d : out->d)
            for (float& f : d) f = unit(f);
        out->fog = unit(out->fog);
    }
    return true;
}

}  // namespace os::d3d9shader
