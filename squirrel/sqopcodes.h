// The Squirrel 2.2 instruction set: the one list the compiler, the VM, the stream
// reader and the disassembler all use. Numbers are fixed by the compiled-closure format.
#pragma once
#include <cstdint>

#define SQ_OPCODE_LIST(X) \
    X(LINE, 0x00) X(LOAD, 0x01) X(LOADINT, 0x02) X(LOADFLOAT, 0x03) X(DLOAD, 0x04) \
    X(TAILCALL, 0x05) X(CALL, 0x06) X(PREPCALL, 0x07) X(PREPCALLK, 0x08) X(GETK, 0x09) \
    X(MOVE, 0x0A) X(NEWSLOT, 0x0B) X(DELETE, 0x0C) X(SET, 0x0D) X(GET, 0x0E) X(EQ, 0x0F) \
    X(NE, 0x10) X(ARITH, 0x11) X(BITW, 0x12) X(RETURN, 0x13) X(LOADNULLS, 0x14) \
    X(LOADROOTTABLE, 0x15) X(LOADBOOL, 0x16) X(DMOVE, 0x17) X(JMP, 0x18) X(JNZ, 0x19) \
    X(JZ, 0x1A) X(LOADFREEVAR, 0x1B) X(VARGC, 0x1C) X(GETVARGV, 0x1D) X(NEWTABLE, 0x1E) \
    X(NEWARRAY, 0x1F) X(APPENDARRAY, 0x20) X(GETPARENT, 0x21) X(COMPARITH, 0x22) \
    X(COMPARITHL, 0x23) X(INC, 0x24) X(INCL, 0x25) X(PINC, 0x26) X(PINCL, 0x27) X(CMP, 0x28) \
    X(EXISTS, 0x29) X(INSTANCEOF, 0x2A) X(AND, 0x2B) X(OR, 0x2C) X(NEG, 0x2D) X(NOT, 0x2E) \
    X(BWNOT, 0x2F) X(CLOSURE, 0x30) X(YIELD, 0x31) X(RESUME, 0x32) X(FOREACH, 0x33) \
    X(POSTFOREACH, 0x34) X(DELEGATE, 0x35) X(CLONE, 0x36) X(TYPEOF, 0x37) X(PUSHTRAP, 0x38) \
    X(POPTRAP, 0x39) X(THROW, 0x3A) X(CLASS, 0x3B) X(NEWSLOTA, 0x3C)

namespace sq {

enum class Op : uint8_t {
#define SQ_OP_ENUM(name, value) name = value,
    SQ_OPCODE_LIST(SQ_OP_ENUM)
#undef SQ_OP_ENUM
};

constexpr int kOpCount = 0x3D;

// Name of an opcode for disassembly and errors, or nullptr when the byte is no opcode.
const char* opName(uint8_t op);

// Operand constants of ARITH/COMPARITH/COMPARITHL (arg3).
enum ArithOp : uint8_t { kAdd = '+', kSub = '-', kMul = '*', kDiv = '/', kMod = '%' };
// BITW arg3.
enum BitwOp : uint8_t { kBwAnd = 0, kBwOr = 2, kBwXor = 3, kShl = 4, kShr = 5, kUShr = 6 };
// CMP arg3.
enum CmpOp : uint8_t { kCmpG = 0, kCmpGE = 2, kCmpL = 3, kCmpLE = 4 };
// NEWSLOTA arg0 bits.
enum NewSlotAFlags : uint8_t { kNewSlotAttributes = 1, kNewSlotStatic = 2 };

} // namespace sq
