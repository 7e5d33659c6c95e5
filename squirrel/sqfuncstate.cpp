/*
 * Collects what the compiler produces for one function and hands it over as a prototype image.
 * Registers are modelled as a stack of slots whose index is the register number, and a second
 * stack records which registers hold pending expression results. Each new instruction may be
 * folded into the previous one instead of being appended. Outer names are resolved against the
 * parent's current registers and outers, so the parent must still have the name in scope. Local
 * ranges are recorded only when setStackTop drops the slots, which therefore has to happen before
 * build.
 */
#include "squirrel/sqfuncstate.h"

#include <cstring>

namespace sq {

FuncState::FuncState(FuncState* parent, const Lexer& lexer) : parent_(parent), lexer_(lexer) {}

// Runs after a slot is added, so 256 slots pass and the 257th fails. stackSize_ keeps the highest
// count reached and does not shrink when slots are released.
void FuncState::grow() {
    if (int(vlocals_.size()) > kMaxRegisters) lexer_.fail(u"internal compiler error: too many locals");
    if (int(vlocals_.size()) > stackSize_) stackSize_ = int(vlocals_.size());
}

int FuncState::allocStackPos() {
    int reg = int(vlocals_.size());
    vlocals_.push_back(Slot{});
    grow();
    return reg;
}

// A negative reg allocates a temporary; an existing register, such as a local's, becomes the
// target without taking a new slot.
int FuncState::pushTarget(int reg) {
    if (reg < 0) reg = allocStackPos();
    targets_.push_back(reg);
    return reg;
}

// Needs a pending target. With locals in 0 and 1 and a temporary in 2, popping target 2 frees its
// slot, while popping target 1 changes only the target stack.
int FuncState::popTarget() {
    int reg = targets_.back();
    targets_.pop_back();
    // Only a temporary on top of the register stack is released; locals stay.
    if (!vlocals_.empty() && reg < int(vlocals_.size()) && !vlocals_[size_t(reg)].named &&
        reg == int(vlocals_.size()) - 1)
        vlocals_.pop_back();
    return reg;
}

int FuncState::topTarget() const { return targets_.back(); }

bool FuncState::isLocal(int reg) const {
    return reg >= 0 && reg < int(vlocals_.size()) && vlocals_[size_t(reg)].named;
}

void FuncState::setStackTop(int n) {
    while (int(vlocals_.size()) > n) {
        Slot& s = vlocals_.back();
        if (s.named) {
            LocalVarInfo info;
            info.name = s.name;
            // The slot is still on the stack here, so the last index is its register; popping
            // first would record the wrong one.
            info.reg = uint32_t(vlocals_.size() - 1);
            info.startOp = uint32_t(s.startOp);
            info.endOp = uint32_t(pos());
            localInfos_.push_back(std::move(info));
        }
        vlocals_.pop_back();
    }
}

int FuncState::pushLocal(const std::u16string& name) {
    int reg = int(vlocals_.size());
    Slot s;
    s.name = name;
    s.named = true;
    // This is the index of the next instruction to be emitted. A local pushed when 5 instructions
    // exist and dropped when 10 exist gets the range 5 to 9.
    s.startOp = pos() + 1;
    vlocals_.push_back(std::move(s));
    grow();
    return reg;
}

int FuncState::findLocal(const std::u16string& name) const {
    // Searches from the top so that an inner declaration hides an earlier one of the same name.
    for (size_t i = vlocals_.size(); i-- > 0;)
        if (vlocals_[i].named && vlocals_[i].name == name) return int(i);
    return -1;
}

int FuncState::findOuter(const std::u16string& name) const {
    for (size_t i = 0; i < outers_.size(); ++i)
        if (outers_[i].name.string == name) return int(i);
    return -1;
}

// Looks only one level up: a name from a grandparent must already be among the parent's outers, or
// it is recorded as a symbol. Duplicates are not checked, so callers use findOuter first.
void FuncState::addOuter(const std::u16string& name) {
    OuterInfo o;
    o.name = ProtoValue::ofString(name);
    int reg = parent_ ? parent_->findLocal(name) : -1;
    if (reg >= 0) {
        o.kind = OuterKind::Local;
        o.source = ProtoValue::ofInt(reg);
    } else if (int outer = parent_ ? parent_->findOuter(name) : -1; outer >= 0) {
        o.kind = OuterKind::Outer;
        o.source = ProtoValue::ofInt(outer);
    } else {
        o.kind = OuterKind::Symbol;
        o.source = ProtoValue::ofString(name);
    }
    outers_.push_back(std::move(o));
}

// Parameters take the next free registers, so they must be added before anything else to occupy
// registers from 0 up.
void FuncState::addParameter(const std::u16string& name) {
    pushLocal(name);
    parameters_.push_back(name);
}

// Returns the index of an equal literal if there is one, otherwise appends it. The maps are
// separate by kind, so integer 1 and float 1.0 get different slots.
int FuncState::literal(const ProtoValue& value) {
    int* slot = nullptr;
    switch (value.kind) {
    case ProtoValue::Kind::String: {
        auto [it, added] = stringLiterals_.emplace(value.string, int(literals_.size()));
        if (!added) return it->second;
        slot = &it->second;
        break;
    }
    case ProtoValue::Kind::Integer: {
        auto [it, added] = intLiterals_.emplace(value.integer, int(literals_.size()));
        if (!added) return it->second;
        slot = &it->second;
        break;
    }
    case ProtoValue::Kind::Float: {
        // Keyed by bit pattern, which keeps 0.0 and -0.0 apart and gives NaN a usable ordering in
        // the map.
        uint32_t bits;
        std::memcpy(&bits, &value.real, 4);
        auto [it, added] = floatLiterals_.emplace(bits, int(literals_.size()));
        if (!added) return it->second;
        slot = &it->second;
        break;
    }
    case ProtoValue::Kind::Null:
        if (nullLiteral_ >= 0) return nullLiteral_;
        nullLiteral_ = int(literals_.size());
        slot = &nullLiteral_;
        break;
    }
    literals_.push_back(value);
    return *slot;
}

// Only a1 keeps 32 bits; the other operands are cut to a byte, so -1 becomes 255.
void FuncState::emit(Op op, int a0, int a1, int a2, int a3) {
    Instruction i;
    i.op = uint8_t(op);
    i.arg0 = uint8_t(a0);
    i.arg1 = int32_t(a1);
    i.arg2 = uint8_t(a2);
    i.arg3 = uint8_t(a3);
    emit(i);
}

// Folding is skipped for one appended instruction after snoozeOpt, then enabled again. A case that
// returns has absorbed the new instruction into the previous one, so pos() does not advance.
void FuncState::emit(const Instruction& i) {
    if (!code_.empty() && optimization_) {
        Instruction& pi = code_.back();
        const Op op = Op(i.op);
        const Op pop = Op(pi.op);
        switch (op) {
        case Op::RETURN:
            // Only the CALL is rewritten; the RETURN is still appended. It applies in nested
            // functions when a value is returned and the call lies past returnExp.
            if (parent_ && i.arg0 != 0xFF && pop == Op::CALL && returnExp < pos()) pi.op = uint8_t(Op::TAILCALL);
            break;
        case Op::GET:
            // LOAD 3 7 then GET 3 1 3 becomes GETK 3 7 1: the literal index stays in arg1 and the
            // object register moves to arg2. A load into a named local must remain, since later
            // code can read that local.
            if (pop == Op::LOAD && pi.arg0 == i.arg2 && !isLocal(pi.arg0)) {
                pi.op = uint8_t(Op::GETK);
                pi.arg2 = uint8_t(i.arg1);
                pi.arg0 = i.arg0;
                return;
            }
            break;
        case Op::PREPCALL:
            if (pop == Op::LOAD && pi.arg0 == i.arg1 && !isLocal(pi.arg0)) {
                pi.op = uint8_t(Op::PREPCALLK);
                pi.arg0 = i.arg0;
                pi.arg2 = i.arg2;
                pi.arg3 = i.arg3;
                return;
            }
            break;
        case Op::APPENDARRAY:
            if (pop == Op::LOAD && pi.arg0 == i.arg1 && !isLocal(pi.arg0)) {
                pi.op = uint8_t(Op::APPENDARRAY);
                pi.arg0 = i.arg0;
                pi.arg2 = 0xFF;
                pi.arg3 = 0xFF;
                return;
            }
            break;
        case Op::MOVE:
            // The result goes straight to the move's destination, and the next instruction is kept
            // from folding into this one.
            if ((pop == Op::GET || pop == Op::ARITH || pop == Op::BITW) && pi.arg0 == i.arg1) {
                pi.arg0 = i.arg0;
                optimization_ = false;
                return;
            }
            // MOVE 1 5 then MOVE 2 6 becomes DMOVE 1 5 2 6. A third move no longer matches, so at
            // most two are packed.
            if (pop == Op::MOVE) {
                pi.op = uint8_t(Op::DMOVE);
                pi.arg2 = i.arg0;
                pi.arg3 = uint8_t(i.arg1);
                return;
            }
            break;
        case Op::LOAD:
            // The second literal index has to fit the byte-sized arg3; the first keeps the wide
            // arg1 and has no such limit.
            if (pop == Op::LOAD && i.arg1 < 256) {
                pi.op = uint8_t(Op::DLOAD);
                pi.arg2 = i.arg0;
                pi.arg3 = uint8_t(i.arg1);
                return;
            }
            break;
        case Op::EQ:
        case Op::NE:
            if (pop == Op::LOAD && pi.arg0 == i.arg1 && !isLocal(pi.arg0)) {
                pi.op = i.op;
                pi.arg0 = i.arg0;
                pi.arg2 = i.arg2;
                pi.arg3 = 0xFF;
                return;
            }
            break;
        case Op::LOADNULLS:
            // Extends a run of registers: start 3 with count 2, followed by a start of 5, becomes
            // count 3. The new instruction is taken to cover one register.
            if (pop == Op::LOADNULLS && pi.arg0 + pi.arg1 == i.arg0) {
                pi.arg1 += 1;
                return;
            }
            break;
        case Op::LINE:
            // The earlier LINE has no code after it, so it goes together with its table entry, and
            // the new one is appended below.
            if (pop == Op::LINE) {
                code_.pop_back();
                lines_.pop_back();
            }
            break;
        default:
            break;
        }
    }
    optimization_ = true;
    code_.push_back(i);
}

void FuncState::addLineInfo(int line, bool lineOp, bool force) {
    if (lastLine_ == line && !force) return;
    LineInfo li;
    li.line = line;
    li.op = pos() + 1;
    // Must come before the push to lines_, because emit may remove the last entry there, which has
    // to be the previous line's and not this one.
    if (lineOp) emit(Op::LINE, 0, line);
    lines_.push_back(li);
    lastLine_ = line;
}

// Moves the tables out, so it can be called only once, when the function is complete.
std::unique_ptr<ProtoImage> FuncState::build(const std::u16string& sourceName, ProtoValue name) {
    auto p = std::make_unique<ProtoImage>();
    p->sourceName = ProtoValue::ofString(sourceName);
    p->name = std::move(name);
    p->literals = std::move(literals_);
    for (const auto& n : parameters_) p->parameters.push_back(ProtoValue::ofString(n));
    p->outers = std::move(outers_);
    p->locals = std::move(localInfos_);
    p->lines = std::move(lines_);
    p->defaultParams = std::move(defaultParams_);
    p->instructions = std::move(code_);
    p->functions = std::move(functions);
    p->stackSize = stackSize_;
    p->generator = generator;
    p->varargs = varargs;
    return p;
}

} // namespace sq
