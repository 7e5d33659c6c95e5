// Cycle collection: mark from the roots, then finalize every unmarked object in list order.
#include "squirrel/sqgc.h"

#include "squirrel/sqclass.h"
#include "squirrel/sqvm.h"

namespace sq {

void Collector::markObject(const Value& v) {
    Collectable* o = nullptr;
    switch (v.type) {
    case OT_TABLE:
    case OT_ARRAY:
    case OT_USERDATA:
    case OT_CLOSURE:
    case OT_NATIVECLOSURE:
    case OT_GENERATOR:
    case OT_THREAD:
    case OT_CLASS:
    case OT_INSTANCE: o = static_cast<Collectable*>(v.rc); break;
    default: return;
    }
    if (o->marked) return;
    o->marked = true;
    order.push_back(o);
    pending_.push_back(o);
}

void Collector::drain() {
    while (!pending_.empty()) {
        Collectable* o = pending_.back();
        pending_.pop_back();
        o->markChildren(*this);
    }
}

int32_t collectGarbage(SharedState* ss) {
    Collector c(std::move(ss->gcOrder), std::move(ss->gcPending));
    if (ss->rootVM) c.mark(Value::object(OT_THREAD, ss->rootVM));
    c.mark(ss->constTable);
    c.mark(ss->registry);
    for (const Value* d : {&ss->tableDelegate, &ss->arrayDelegate, &ss->stringDelegate, &ss->numberDelegate,
                           &ss->closureDelegate, &ss->generatorDelegate, &ss->threadDelegate,
                           &ss->classDelegate, &ss->instanceDelegate, &ss->weakrefDelegate})
        c.mark(*d);
    c.drain();
    int32_t count = 0;
    // Objects still held from outside the roots (C++ temporaries) survive their finalization;
    // they are kept here, held, until the end, since a later finalization may free them.
    std::vector<Collectable*>& held = ss->gcHeld;
    held.clear();
    Collectable* o = ss->gcHead;
    while (o) {
        if (o->marked) {
            o = o->gcNext;
            continue;
        }
        o->refs++;  // keep it alive while it drops its references
        o->finalize();
        count++;
        Collectable* next = o->gcNext;
        if (o->refs > 1)
            held.push_back(o);
        else
            releaseRef(o);
        o = next;
    }
    // Survivors are listed again in marking order, the last marked first; the unreachable ones
    // still held from outside come after them, in their old order.
    size_t kept = 0;
    for (Collectable* r : held) {
        if (r->refs > 1) held[kept++] = r;
        releaseRef(r);
    }
    held.resize(kept);
    ss->gcHead = nullptr;
    for (auto it = held.rbegin(); it != held.rend(); ++it) ss->link(*it);
    for (Collectable* m : c.order) {
        m->marked = false;
        ss->link(m);
    }
    held.clear();
    c.order.clear();
    ss->gcOrder = std::move(c.order);
    ss->gcPending = c.releasePending();
    return count;
}

} // namespace sq

namespace sq {

void closeVM(VM* vm) {
    SharedState* ss = vm->shared();
    ss->closing = true;
    for (Value* v : {&ss->tableDelegate, &ss->arrayDelegate, &ss->stringDelegate, &ss->numberDelegate,
                     &ss->closureDelegate, &ss->generatorDelegate, &ss->threadDelegate, &ss->classDelegate,
                     &ss->instanceDelegate, &ss->weakrefDelegate, &ss->constTable, &ss->registry})
        v->setNull();
    // Every object drops its references first, then each is freed once nobody holds it.
    std::vector<Collectable*> all;
    for (Collectable* o = ss->gcHead; o; o = o->gcNext) {
        o->refs++;
        all.push_back(o);
    }
    for (Collectable* o : all) o->finalize();
    releaseRef(vm);  // the state's own reference
    for (Collectable* o : all) releaseRef(o);
    for (Value& v : ss->metaNames) v.setNull();
    ss->constructorName.setNull();
    delete ss;
}

} // namespace sq
