// Function prototypes as the VM runs them, closures of script functions and native closures.
#pragma once
#include <memory>

#include "squirrel/sqobject.h"
#include "squirrel/sqproto.h"

namespace sq {

struct FuncProto : RefCounted {
    Value sourceName;
    Value name;
    std::vector<Value> literals;
    std::vector<Value> parameters;
    std::vector<OuterInfo> outers;
    std::vector<Value> outerSymbols;  // interned symbol names for kind-1 outers (null otherwise)
    std::vector<Value> outerNames;
    struct Local {
        Value name;
        uint32_t reg, startOp, endOp;
        // Live while instruction `op` runs: from the instruction after its initialiser on.
        bool liveAt(int64_t op) const { return int64_t(startOp) <= op && op <= int64_t(endOp); }
    };
    std::vector<Local> locals;
    std::vector<LineInfo> lines;
    std::vector<int32_t> defaultParams;
    std::vector<Instruction> code;  // ends with an extra RETURN null the stream does not carry
    size_t codeSize = 0;            // instructions of the stream
    std::vector<FuncProto*> functions;
    int32_t stackSize = 0;
    bool generator = false;
    bool varargs = false;
    ~FuncProto() override;
    int32_t lineOf(size_t pc) const;
    // Builds the runtime prototype of an image already validated.
    static FuncProto* fromImage(SharedState* ss, const ProtoImage& img);
    std::unique_ptr<ProtoImage> toImage() const;
};

struct Closure : Collectable {
    FuncProto* proto;
    std::vector<Value> outers;
    std::vector<Value> defaults;
    Value env;  // a weak reference to the bound environment, or null
    Closure(SharedState* s, FuncProto* p);
    ~Closure() override;
    void markChildren(Collector& c) override;
    void finalize() override;
};

// Native function: returns 1 with the result at the top of the stack, 0 for null, or a negative
// value after setting the VM's error.
using NativeFn = int32_t (*)(VM* vm);

struct NativeClosure : Collectable {
    NativeFn fn;
    std::vector<Value> outers;
    int32_t paramsCheck = 0;
    std::vector<uint32_t> typeCheck;  // per argument kind masks (0xFFFFFFFF for any)
    Value name;
    Value env;
    NativeClosure(SharedState* s, NativeFn f) : Collectable(s), fn(f) {}
    void markChildren(Collector& c) override;
    void finalize() override {
        outers.clear();
        env.setNull();
    }
};

// Parses a type mask ("n|b", "tss"...) into per-argument kind masks; false when invalid.
bool compileTypeMask(std::string_view mask, std::vector<uint32_t>& out);

} // namespace sq
