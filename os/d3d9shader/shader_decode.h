// A checked token stream decoded into instructions: what validation proves and what the
// translator and the interpreter walk.
#pragma once
#include "os/d3d9shader/shader_bytecode.h"
#include "os/d3d9shader/shader_tokens.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace os::d3d9shader {

struct Operand {
    int type = 0;
    int index = 0;
    uint8_t mask = 0xF;                 // destinations
    uint8_t swizzle = kIdentitySwizzle; // sources: 2 bits per component, x first
    int sourceMod = kSourceModNone;
    uint32_t resultMod = 0;             // destinations: kResultSaturate ...
    bool relative = false;              // c[index + rel]
    int relType = kRegAddr;             // kRegAddr (a0) or kRegLoop (aL)
    int relComponent = 0;               // component of a0 that addresses
    int component(int i) const { return (swizzle >> (2 * i)) & 3; }
};

struct Instruction {
    Op op = Op::Nop;
    uint32_t control = 0;  // texld: kTexldProject, kTexldBias
    bool hasDst = false;
    Operand dst;
    int srcCount = 0;
    Operand src[3];
    uint32_t imm[4] = {0, 0, 0, 0};  // def values (raw bits), dcl usage token
    size_t token = 0;                // position of the instruction token
};

struct Program {
    ShaderInfo info;
    std::vector<Instruction> code;  // dcl and def included, comments dropped
};

// Decodes and checks count tokens; false with a reason for anything refused.
bool decode(const uint32_t* tokens, size_t count, Program* out, std::string* error);

// The row count a matrix macro reads from its second source, and the destination components
// it writes (m4x3 writes xyz and reads three rows, ...); 0 for other opcodes.
int matrixRows(Op op);
int matrixColumns(Op op);

}  // namespace os::d3d9shader
