// Per-function compilation state: registers and locals, literals, outer values, the instruction
// list with its two-instruction shortcuts, line and local-variable tables.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "squirrel/sqlexer.h"
#include "squirrel/sqopcodes.h"
#include "squirrel/sqproto.h"

namespace sq {

// The register file holds at most this many slots (registers 0..255; 255 in a register operand
// of some instructions means "none").
constexpr int kMaxRegisters = 256;

class FuncState {
public:
    FuncState(FuncState* parent, const Lexer& lexer);

    // Registers. A target is a register holding an expression's value; temporaries are
    // allocated above the locals and released in stack order.
    int pushTarget(int reg = -1);
    int popTarget();
    int topTarget() const;
    int stackTop() const { return int(vlocals_.size()); }
    void setStackTop(int n);  // drops locals and temporaries above n, closing local ranges
    bool isLocal(int reg) const;

    int pushLocal(const std::u16string& name);
    int findLocal(const std::u16string& name) const;  // register or -1
    int findOuter(const std::u16string& name) const;  // outer index or -1
    void addOuter(const std::u16string& name);
    void addParameter(const std::u16string& name);
    void addDefaultParam(int reg) { defaultParams_.push_back(reg); }

    int literal(const ProtoValue& value);

    // Instructions. `pos()` is the index of the last instruction (-1 when empty).
    int pos() const { return int(code_.size()) - 1; }
    int size() const { return int(code_.size()); }
    void emit(Op op, int a0 = 0, int a1 = 0, int a2 = 0, int a3 = 0);
    void emit(const Instruction& ins);
    Instruction& at(int index) { return code_[size_t(index)]; }
    void popInstructions(int n) { code_.resize(code_.size() - size_t(n)); }
    void snoozeOpt() { optimization_ = false; }

    void addLineInfo(int line, bool lineOp, bool force);

    std::unique_ptr<ProtoImage> build(const std::u16string& sourceName, ProtoValue name);

    FuncState* parent() const { return parent_; }

    std::vector<std::unique_ptr<ProtoImage>> functions;
    bool generator = false;
    bool varargs = false;
    int traps = 0;
    int returnExp = -1;
    // Per enclosing loop or switch: the number of try blocks entered inside it.
    std::vector<int> breakTargets;
    std::vector<int> continueTargets;
    std::vector<int> unresolvedBreaks;
    std::vector<int> unresolvedContinues;

private:
    struct Slot {
        std::u16string name;
        bool named = false;
        int startOp = 0;
    };

    int allocStackPos();
    void grow();

    FuncState* parent_;
    const Lexer& lexer_;
    std::vector<Slot> vlocals_;
    std::vector<int> targets_;
    std::vector<Instruction> code_;
    std::vector<ProtoValue> literals_;
    std::map<std::u16string, int> stringLiterals_;
    std::map<int32_t, int> intLiterals_;
    std::map<uint32_t, int> floatLiterals_;
    int nullLiteral_ = -1;
    std::vector<std::u16string> parameters_;
    std::vector<OuterInfo> outers_;
    std::vector<LocalVarInfo> localInfos_;
    std::vector<LineInfo> lines_;
    std::vector<int32_t> defaultParams_;
    int stackSize_ = 0;
    int lastLine_ = 0;
    bool optimization_ = true;
};

} // namespace sq
