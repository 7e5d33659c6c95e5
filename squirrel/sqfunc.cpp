/*
 * Converts function prototypes between their serializable image and the form the VM runs, manages
 * what closures own, and parses the argument type masks of native functions. Prototypes are held
 * through raw pointers with hand-kept counts: a parent prototype and each closure add a reference
 * when they store one and release it in their destructor. The values a closure holds are dropped
 * earlier, in finalize, so that the collector can break reference rings before objects are freed.
 */
#include "squirrel/sqfunc.h"

#include "squirrel/sqgc.h"
#include "squirrel/sqstate.h"

namespace sq {

namespace {
Value fromProtoValue(SharedState* ss, const ProtoValue& v) {
    switch (v.kind) {
    case ProtoValue::Kind::Integer: return Value::integer(v.integer);
    case ProtoValue::Kind::Float: return Value::real(v.real);
    case ProtoValue::Kind::String: return ss->str(v.string);
    default: return Value();
    }
}

// Inverse of fromProtoValue for integers, floats and strings; a value of another type comes out as
// null. String text is copied, so the image does not depend on the runtime string.
ProtoValue toProtoValue(const Value& v) {
    switch (v.type) {
    case OT_INTEGER: return ProtoValue::ofInt(v.i);
    case OT_FLOAT: return ProtoValue::ofFloat(v.f);
    case OT_STRING: return ProtoValue::ofString(std::u16string(v.s->view()));
    default: return ProtoValue::null();
    }
}
} // namespace

FuncProto::~FuncProto() {
    for (FuncProto* f : functions) releaseRef(f);
}

// Adds no reference for the caller: whoever stores the result must count it, as the recursion
// below and the Closure constructor do. The serial is taken before the children are built, so a
// parent's number precedes those of its nested functions.
FuncProto* FuncProto::fromImage(SharedState* ss, const ProtoImage& img) {
    FuncProto* p = new FuncProto();
    p->serial = ss->nextSerial++;
    p->sourceName = fromProtoValue(ss, img.sourceName);
    p->name = fromProtoValue(ss, img.name);
    for (const ProtoValue& v : img.literals) p->literals.push_back(fromProtoValue(ss, v));
    for (const ProtoValue& v : img.parameters) p->parameters.push_back(fromProtoValue(ss, v));
    p->outers = img.outers;
    for (const OuterInfo& o : img.outers) {
        // A null is pushed for the other kinds so that outers, outerSymbols and outerNames stay
        // the same length and share one index.
        p->outerSymbols.push_back(o.kind == OuterKind::Symbol ? fromProtoValue(ss, o.source) : Value());
        p->outerNames.push_back(fromProtoValue(ss, o.name));
    }
    for (const LocalVarInfo& l : img.locals)
        p->locals.push_back({ss->str(l.name), l.reg, l.startOp, l.endOp});
    p->lines = img.lines;
    p->defaultParams = img.defaultParams;
    p->code = img.instructions;
    // Must be taken before the extra RETURN is appended: an image of 5 instructions gives codeSize
    // 5 and code.size() 6. toImage relies on it to leave the extra one out.
    p->codeSize = p->code.size();
    Instruction ret;
    ret.op = uint8_t(Op::RETURN);
    ret.arg0 = 255;
    p->code.push_back(ret);
    for (const auto& f : img.functions) {
        FuncProto* c = fromImage(ss, *f);
        c->refs++;
        p->functions.push_back(c);
    }
    p->stackSize = img.stackSize;
    p->generator = img.generator;
    p->varargs = img.varargs;
    return p;
}

std::unique_ptr<ProtoImage> FuncProto::toImage() const {
    auto img = std::make_unique<ProtoImage>();
    img->sourceName = toProtoValue(sourceName);
    img->name = toProtoValue(name);
    for (const Value& v : literals) img->literals.push_back(toProtoValue(v));
    for (const Value& v : parameters) img->parameters.push_back(toProtoValue(v));
    img->outers = outers;
    // Reads the name as a string without checking its type, which holds because fromImage creates
    // each local's name with ss->str.
    for (const Local& l : locals) img->locals.push_back({std::u16string(l.name.s->view()), l.reg, l.startOp, l.endOp});
    img->lines = lines;
    img->defaultParams = defaultParams;
    img->instructions.assign(code.begin(), code.begin() + long(codeSize));
    for (const FuncProto* f : functions) img->functions.push_back(f->toImage());
    img->stackSize = stackSize;
    img->generator = generator;
    img->varargs = varargs;
    return img;
}

int32_t FuncProto::lineOf(size_t pc) const {
    if (lines.empty()) return 0;
    int32_t line = lines[0].line;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].op >= int32_t(pc)) return line;
        line = lines[i].line;
    }
    return line;
}

Closure::Closure(SharedState* s, FuncProto* p) : Collectable(s), proto(p) { p->refs++; }

Closure::~Closure() { releaseRef(proto); }

// The weak env is left out because it must not keep its target alive. The prototype needs no
// marking either, since fromImage fills it only with nulls, numbers and strings, which the
// collector does not trace.
void Closure::markChildren(Collector& c) {
    for (const Value& v : outers) c.mark(v);
    for (const Value& v : defaults) c.mark(v);
}

// The object itself stays allocated and keeps its prototype until the destructor runs.
void Closure::finalize() {
    outers.clear();
    defaults.clear();
    env.setNull();
}

void NativeClosure::markChildren(Collector& c) {
    for (const Value& v : outers) c.mark(v);
}

// Gathers the kinds of one argument in cur; a letter with no bar before it closes that argument
// and starts the next. "tn|b" gives two masks, table and then integer, float or bool. On failure,
// out keeps the masks completed before the error.
bool compileTypeMask(std::string_view mask, std::vector<uint32_t>& out) {
    out.clear();
    uint32_t cur = 0;
    bool pendingOr = false;
    for (size_t i = 0; i < mask.size(); ++i) {
        char ch = mask[i];
        if (ch == ' ') continue;
        if (ch == '|') {
            if (cur == 0) return false;
            pendingOr = true;
            continue;
        }
        uint32_t bit;
        switch (ch) {
        case 'o': bit = OT_NULL & kTypeMask; break;
        case 'i': bit = OT_INTEGER & kTypeMask; break;
        case 'f': bit = OT_FLOAT & kTypeMask; break;
        case 'n': bit = (OT_INTEGER | OT_FLOAT) & kTypeMask; break;
        case 's': bit = OT_STRING & kTypeMask; break;
        case 't': bit = OT_TABLE & kTypeMask; break;
        case 'a': bit = OT_ARRAY & kTypeMask; break;
        case 'u': bit = OT_USERDATA & kTypeMask; break;
        case 'c': bit = (OT_CLOSURE | OT_NATIVECLOSURE) & kTypeMask; break;
        case 'b': bit = OT_BOOL & kTypeMask; break;
        case 'g': bit = OT_GENERATOR & kTypeMask; break;
        case 'p': bit = OT_USERPOINTER & kTypeMask; break;
        case 'v': bit = OT_THREAD & kTypeMask; break;
        case 'x': bit = OT_INSTANCE & kTypeMask; break;
        case 'y': bit = OT_CLASS & kTypeMask; break;
        case 'r': bit = OT_WEAKREF & kTypeMask; break;
        case '.': bit = 0xFFFFFFFFu; break;
        default: return false;
        }
        if (pendingOr) {
            cur |= bit;
            pendingOr = false;
        } else {
            if (cur) out.push_back(cur);
            cur = bit;
        }
    }
    // A bar needs a kind on both sides, so "n|" fails here just as "|n" fails in the loop.
    if (pendingOr) return false;
    // No later letter closes the last argument, so it is stored here; an empty mask yields an
    // empty list and true.
    if (cur) out.push_back(cur);
    return true;
}

} // namespace sq
