// A function prototype as the compiled-closure stream carries it: plain data with no VM
// objects in it. The compiler produces it, the stream reader and writer convert it to and
// from bytes, and the VM instantiates runtime prototypes from it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "squirrel/sqopcodes.h"

namespace sq {

// The only values a stream can hold: null, integer, float, string.
struct ProtoValue {
    enum class Kind : uint8_t { Null, Integer, Float, String };
    Kind kind = Kind::Null;
    int32_t integer = 0;
    float real = 0.0f;
    std::u16string string;

    static ProtoValue null() { return {}; }
    static ProtoValue ofInt(int32_t v) { ProtoValue p; p.kind = Kind::Integer; p.integer = v; return p; }
    static ProtoValue ofFloat(float v) { ProtoValue p; p.kind = Kind::Float; p.real = v; return p; }
    static ProtoValue ofString(std::u16string s) { ProtoValue p; p.kind = Kind::String; p.string = std::move(s); return p; }
};

// 8 bytes in the stream: arg1 (int), op, arg0, arg2, arg3.
struct Instruction {
    int32_t arg1 = 0;
    uint8_t op = 0;
    uint8_t arg0 = 0;
    uint8_t arg2 = 0;
    uint8_t arg3 = 0;
};

enum class OuterKind : uint32_t { Local = 0, Symbol = 1, Outer = 2 };

struct OuterInfo {
    OuterKind kind = OuterKind::Local;
    ProtoValue source;  // integer register / outer index, or string symbol
    ProtoValue name;
};

struct LocalVarInfo {
    std::u16string name;
    uint32_t reg = 0;
    uint32_t startOp = 0;
    uint32_t endOp = 0;
};

struct LineInfo {
    int32_t line = 0;
    int32_t op = 0;
};

struct ProtoImage {
    ProtoValue sourceName;  // string
    ProtoValue name;        // string, or null for an anonymous function
    std::vector<ProtoValue> literals;
    std::vector<ProtoValue> parameters;  // strings; the first is "this"
    std::vector<OuterInfo> outers;
    std::vector<LocalVarInfo> locals;
    std::vector<LineInfo> lines;
    std::vector<int32_t> defaultParams;  // registers of the creating frame
    std::vector<Instruction> instructions;
    std::vector<std::unique_ptr<ProtoImage>> functions;
    int32_t stackSize = 0;
    bool generator = false;
    bool varargs = false;
};

} // namespace sq

// ---- Compiled-closure stream (reading and writing) ----
#include <functional>
#include <span>
#include <string_view>

namespace sq {

// Reads a compiled-closure stream. Nothing in the bytes is trusted: on any fault the result is
// null and `error` holds the message (e.g. "invalid or corrupted closure stream").
std::unique_ptr<ProtoImage> readClosureStream(std::span<const uint8_t> bytes, std::string& error);

// Delivers up to n bytes into out and returns how many it delivered; fewer means the source
// ended or failed.
using StreamPull = std::function<size_t(uint8_t* out, size_t n)>;

// The same from a source read on demand: it is asked only for bytes the stream's structure
// needs, and never for more than maxBytes in all.
std::unique_ptr<ProtoImage> readClosureStream(const StreamPull& pull, size_t maxBytes, std::string& error);

// Writes `main` as a compiled-closure stream (the reference's byte layout).
std::vector<uint8_t> writeClosureStream(const ProtoImage& main);

// Checks every operand of `proto` and its nested functions against the function they belong
// to (registers, literals, functions, outers, jumps, opcodes). The reader calls it; the VM calls
// it before instantiating a compiler's image. Returns false and sets `error` on a fault.
bool validateProto(const ProtoImage& proto, std::string& error);

} // namespace sq
