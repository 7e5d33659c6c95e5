// Call-stack inspection for error reports: frames (script and native), locals, free variables.
#include "squirrel/sqapi_internal.h"
#include "squirrel/sqfunc.h"

using sq::Frame;
using sq::FuncProto;
using sq::Value;
using sq::VM;
using namespace sqapi;

namespace {

// Level 0 is the innermost frame (natives included).
const Frame* frameAt(VM* v, SQInteger level) {
    // A level past the outermost frame gives null, so a caller can walk outward from 0 until null.
    // With three frames, level 0 is frames[2], level 2 is frames[0] and level 3 is rejected.
    if (level < 0 || size_t(level) >= v->frames.size()) return nullptr;
    return &v->frames[v->frames.size() - 1 - size_t(level)];
}

const SQChar* stringOrNull(const Value& x) { return x.type == sq::OT_STRING ? x.s->data : nullptr; }

// Index of the instruction a frame is executing (the one before its next instruction), or -1.
int64_t currentOp(const Frame& f) {
    // Only valid for script frames: f.closure is read unchecked, so sq_getlocal tests it first.
    const FuncProto* p = f.closure->proto;
    if (!f.ip) return -1;
    // With ip at code[8] the running instruction is 7; with ip still at code[0] nothing has run
    // and the result is -1 as well.
    return int64_t(f.ip - p->code.data()) - 1;
}

} // namespace

SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos* si) {
    if (!v || !si) return SQ_ERROR;
    const Frame* f = frameAt(v, level);
    if (!f) return SQ_ERROR;
    // These defaults stand for whatever the frame cannot supply. A script function without a
    // string name keeps a null funcname, while a native one reports "unknown".
    si->funcname = nullptr;
    si->source = nullptr;
    si->line = -1;
    if (f->closure) {
        const FuncProto* p = f->closure->proto;
        si->funcname = stringOrNull(p->name);
        si->source = stringOrNull(p->sourceName);
        si->line = p->lineOf(f->ip ? size_t(f->ip - p->code.data()) : 0);
    } else if (f->native) {
        const SQChar* n = stringOrNull(f->native->name);
        si->funcname = n ? n : u"unknown";
        si->source = u"NATIVE";
    }
    return SQ_OK;
}

const SQChar* sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx) {
    if (!v) return nullptr;
    // A level too large for int32_t becomes -1, which frameAt rejects, instead of wrapping round
    // to some other frame.
    const Frame* f = frameAt(v, SQInteger(level > 0x7FFFFFFFu ? -1 : int32_t(level)));
    if (!f || !f->closure) return nullptr;
    const sq::Closure* cl = f->closure;
    const FuncProto* p = cl->proto;
    // Free variables come first, then the locals live at the current instruction.
    const size_t nouter = std::min(p->outerNames.size(), cl->outers.size());
    if (idx < nouter) {
        if (!pushValue(v, cl->outers[idx])) return nullptr;
        return stringOrNull(p->outerNames[idx]);
    }
    // seq counts down over live locals only. With two free variables, idx 3 gives seq 1: the first
    // live local is passed over and the second is returned.
    size_t seq = idx - nouter;
    const int64_t op = currentOp(*f);
    for (const FuncProto::Local& l : p->locals) {
        if (!l.liveAt(op)) continue;
        if (seq-- != 0) continue;
        if (int32_t(l.reg) >= p->stackSize || size_t(f->base) + l.reg >= v->stack.size()) return nullptr;
        Value x = v->stack[size_t(f->base) + l.reg];
        if (!pushValue(v, x)) return nullptr;
        return stringOrNull(l.name);
    }
    return nullptr;
}

const SQChar* sq_getfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval) {
    if (!v) return nullptr;
    Value* x = slot(v, idx);
    if (!x) return nullptr;
    if (x->type == sq::OT_CLOSURE) {
        const sq::Closure* cl = x->cl;
        if (nval >= cl->outers.size()) return nullptr;
        Value o = cl->outers[nval];
        const SQChar* name = nval < cl->proto->outerNames.size() ? stringOrNull(cl->proto->outerNames[nval]) : nullptr;
        if (!pushValue(v, o)) return nullptr;
        // An unnamed free variable gives an empty string, because null tells the caller that
        // nothing was pushed.
        return name ? name : u"";
    }
    if (x->type == sq::OT_NATIVECLOSURE) {
        if (nval >= x->nc->outers.size()) return nullptr;
        Value o = x->nc->outers[nval];
        if (!pushValue(v, o)) return nullptr;
        return u"@NATIVE";
    }
    return nullptr;
}

void sq_setdebughook(HSQUIRRELVM v) {
    if (!v || !haveOperands(v, 1)) return;
    // The hook is copied before the pop, and it leaves the stack even when its type is then
    // refused.
    Value h = v->stack[size_t(v->top - 1)];
    v->pop();
    if (h.type == sq::OT_CLOSURE || h.type == sq::OT_NATIVECLOSURE || h.isNull())
        v->debugHook = h;
    else
        v->raise("the debug hook must be a closure or null");
}
