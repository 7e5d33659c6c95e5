// Operations on values: slot access with delegates and metamethods, arithmetic, comparison,
// conversion to text, typeof, clone, foreach steps.
#include <cmath>

#include "squirrel/sqclass.h"
#include "squirrel/sqvm.h"

namespace sq {

namespace {
// Slots may hold weak references, which are resolved on reading. One whose object has died gives
// null.
Value deref(const Value& v) { return v.type == OT_WEAKREF ? v.wr->get() : v; }

bool isDelegable(const Value& v) { return v.type == OT_TABLE || v.type == OT_INSTANCE || v.type == OT_USERDATA; }

std::string utf8Prefix(const String* s, size_t maxUnits) {
    return toUtf8(s->view().substr(0, std::min(size_t(s->len), maxUnits)));
}

// Calls a `_set` or `_newslot` metamethod with (key, value); its result is not used.
bool callWithKeyValue(VM& vm, const Value& mm, const Value& self, const Value& key, const Value& val) {
    Value args[2] = {key, val}, ignored;
    return vm.callMeta(mm, self, args, 2, ignored);
}
} // namespace

std::string VM::keyText(const Value& k) {
    switch (k.type) {
    case OT_STRING: return utf8Prefix(k.s, 50);
    case OT_INTEGER: return std::to_string(k.i);
    case OT_FLOAT: return formatFloat(k.f, 14);
    default: return typeName(k.type);
    }
}

bool VM::indexError(const Value& k) { return raise("the index '" + keyText(k) + "' does not exist"); }

// Tables and userdata look in their immediate delegate table, without stepping on to that table's
// own delegate; instances use the metamethod array of their class, indexed by m. Returns false
// when there is none, which callers treat as a normal case.
bool VM::getMetaMethod(const Value& self, MetaMethod m, Value& fn) {
    switch (self.type) {
    case OT_TABLE:
    case OT_USERDATA: {
        const Value& d = self.type == OT_TABLE ? self.t->delegate : self.ud->delegate;
        if (d.type != OT_TABLE) return false;
        return d.t->get(ss->metaNames[m], fn);
    }
    case OT_INSTANCE:
        fn = self.in->klass()->meta[m];
        return !fn.isNull();
    default: return false;
    }
}

bool VM::getDefaultDelegate(const Value& self, const Value& key, Value& dest) {
    const Value* d = nullptr;
    switch (self.type) {
    case OT_TABLE: d = &ss->tableDelegate; break;
    case OT_ARRAY: d = &ss->arrayDelegate; break;
    case OT_STRING: d = &ss->stringDelegate; break;
    case OT_INTEGER:
    case OT_FLOAT:
    case OT_BOOL: d = &ss->numberDelegate; break;
    case OT_CLOSURE:
    case OT_NATIVECLOSURE: d = &ss->closureDelegate; break;
    case OT_GENERATOR: d = &ss->generatorDelegate; break;
    case OT_THREAD: d = &ss->threadDelegate; break;
    case OT_CLASS: d = &ss->classDelegate; break;
    case OT_INSTANCE: d = &ss->instanceDelegate; break;
    case OT_WEAKREF: d = &ss->weakrefDelegate; break;
    default: return false;
    }
    return d->type == OT_TABLE && d->t->get(key, dest);
}

// Asks the object itself only, with no delegates, metamethods or root table. A found slot can
// still give null, when it holds a weak reference to a dead object.
bool VM::rawGet(const Value& self, const Value& key, Value& dest) {
    bool found = false;
    switch (self.type) {
    case OT_TABLE: found = self.t->get(key, dest); break;
    case OT_INSTANCE: found = self.in->get(key, dest); break;
    case OT_CLASS: found = self.c->getMember(key, dest); break;
    case OT_ARRAY:
        if (key.isNumber()) {
            int32_t i = key.toInt();
            found = i >= 0 && size_t(i) < self.a->values.size();
            if (found) dest = self.a->values[size_t(i)];
        }
        break;
    default: break;
    }
    if (found && dest.type == OT_WEAKREF) dest = deref(dest);
    return found;
}

// Tries the object's own slots, then its delegate chain, the MT_GET metamethod and the type's
// default delegate, as far as the type has them, and last the root table if rootFallback is set.
// With raw, metamethods and default delegates are skipped but delegate tables are still followed.
// A metamethod call that fails counts as not found and the search goes on. Returns false without
// raising an index error; callers such as incOp do that.
bool VM::get(const Value& self, const Value& key, Value& dest, bool raw, bool rootFallback) {
    switch (self.type) {
    case OT_TABLE: {
        if (self.t->get(key, dest)) {
            if (dest.type == OT_WEAKREF) dest = deref(dest);
            return true;
        }
        const Value& d = self.t->delegate;
        if (d.type == OT_TABLE) {
            Value dv = d;
            if (raw) {
                if (get(dv, key, dest, true, false)) return true;
            } else {
                // This recursion also tries the default table delegate for dv, so a name found
                // there wins over the MT_GET metamethod below. Root fallback is off because the
                // outermost call does it once.
                if (get(dv, key, dest, false, false)) return true;
                Value mm;
                if (dv.t->get(ss->metaNames[MT_GET], mm)) {
                    Value sv = self;
                    if (callMeta(mm, sv, &key, 1, dest)) return true;
                }
            }
        }
        if (!raw && getDefaultDelegate(self, key, dest)) return true;
        break;
    }
    case OT_INSTANCE: {
        if (self.in->get(key, dest)) {
            if (dest.type == OT_WEAKREF) dest = deref(dest);
            return true;
        }
        if (!raw) {
            Value mm = self.in->klass()->meta[MT_GET];
            if (!mm.isNull()) {
                Value sv = self;
                if (callMeta(mm, sv, &key, 1, dest)) return true;
            }
            if (getDefaultDelegate(self, key, dest)) return true;
        }
        break;
    }
    case OT_CLASS:
        if (self.c->getMember(key, dest)) {
            if (dest.type == OT_WEAKREF) dest = deref(dest);
            return true;
        }
        break;
    case OT_ARRAY:
        if (key.isNumber()) {
            int32_t i = key.toInt();
            if (i >= 0 && size_t(i) < self.a->values.size()) {
                dest = deref(self.a->values[size_t(i)]);
                return true;
            }
            break;
        }
        if (!raw && getDefaultDelegate(self, key, dest)) return true;
        break;
    case OT_STRING:
        if (key.isNumber()) {
            int32_t i = key.toInt();
            if (i >= 0 && i < self.s->len) {
                // Indexing a string gives the code unit as an integer, so "abc"[1] is 98. The
                // uint16_t cast keeps units from 0x8000 up positive.
                dest = Value::integer(int32_t(uint16_t(self.s->data[i])));
                return true;
            }
            break;
        }
        if (!raw && getDefaultDelegate(self, key, dest)) return true;
        break;
    case OT_USERDATA: {
        const Value& d = self.ud->delegate;
        if (d.type == OT_TABLE) {
            Value dv = d;
            if (get(dv, key, dest, raw, false)) return true;
            Value mm;
            if (!raw && dv.t->get(ss->metaNames[MT_GET], mm)) {
                Value sv = self;
                if (callMeta(mm, sv, &key, 1, dest)) return true;
            }
        }
        break;
    }
    default:
        if (!raw && getDefaultDelegate(self, key, dest)) return true;
        break;
    }
    // sameAs avoids searching the root table twice, and passing false for rootFallback keeps the
    // nested call from coming back here.
    if (rootFallback && roottable.type == OT_TABLE && !self.sameAs(roottable)) {
        Value rt = roottable;
        return get(rt, key, dest, false, false);
    }
    return false;
}

// Changes an existing slot and does not create one; newSlot does that. lastError is cleared first,
// so that after a false result a null lastError means the slot was not found, a difference incOp
// relies on.
bool VM::set(const Value& self, const Value& key, const Value& val, bool rootFallback) {
    lastError.setNull();
    switch (self.type) {
    case OT_TABLE: {
        if (self.t->set(key, val)) return true;
        // An existing slot somewhere in the delegate chain is changed there.
        for (Value d = self.t->delegate; d.type == OT_TABLE; d = Value(d.t->delegate)) {
            if (d.t->set(key, val)) return true;
        }
        Value mm;
        if (getMetaMethod(self, MT_SET, mm)) {
            // If the metamethod fails, its error is dropped and the key is treated as not found,
            // so the root table may still take the write.
            if (callWithKeyValue(*this, mm, self, key, val)) return true;
            lastError.setNull();
        }
        break;
    }
    case OT_INSTANCE: {
        if (self.in->set(key, val)) return true;
        Value mm = self.in->klass()->meta[MT_SET];
        if (!mm.isNull()) {
            if (callWithKeyValue(*this, mm, self, key, val)) return true;
            lastError.setNull();
        }
        break;
    }
    case OT_ARRAY:
        if (key.isNumber()) {
            int32_t i = key.toInt();
            // Assignment cannot grow an array: an index outside 0 to size - 1 fails. Float keys
            // truncate, so 1.9 addresses element 1.
            if (i >= 0 && size_t(i) < self.a->values.size()) {
                self.a->values[size_t(i)] = val;
                return true;
            }
        }
        break;
    case OT_USERDATA: {
        Value mm;
        if (getMetaMethod(self, MT_SET, mm)) {
            if (callWithKeyValue(*this, mm, self, key, val)) return true;
            lastError.setNull();
        }
        break;
    }
    default: break;
    }
    if (rootFallback && (self.type == OT_TABLE || self.type == OT_INSTANCE) && roottable.type == OT_TABLE &&
        !self.sameAs(roottable)) {
        if (roottable.t->set(key, val)) return true;
    }
    return false;
}

bool VM::newSlot(const Value& self, const Value& key, const Value& val, bool raw) {
    if (key.isNull()) return raise("null cannot be used as index");
    switch (self.type) {
    case OT_TABLE: {
        // The metamethod is asked only for keys the table does not hold yet; an existing key is
        // written directly. With raw set it is bypassed. Unlike in set, its failure is passed on
        // to the caller.
        if (!raw && self.t->delegate.type == OT_TABLE && !self.t->find(key)) {
            Value mm;
            if (self.t->delegate.t->get(ss->metaNames[MT_NEWSLOT], mm)) {
                return callWithKeyValue(*this, mm, self, key, val);
            }
        }
        self.t->newSlot(key, val);
        return true;
    }
    case OT_INSTANCE: {
        Value mm = self.in->klass()->meta[MT_NEWSLOT];
        if (!mm.isNull()) {
            return callWithKeyValue(*this, mm, self, key, val);
        }
        return raise("class instances do not support the new slot operator");
    }
    case OT_CLASS:
        if (self.c->locked) return raise("trying to modify a class that has already been instantiated");
        self.c->newMember(key, val, Value(), false);
        return true;
    case OT_USERDATA: {
        Value mm;
        if (getMetaMethod(self, MT_NEWSLOT, mm)) {
            return callWithKeyValue(*this, mm, self, key, val);
        }
        break;
    }
    default: break;
    }
    return raise(std::string("indexing ") + typeName(self.type) + " with " + typeName(key.type));
}

bool VM::deleteSlot(const Value& self, const Value& key, Value& out) {
    switch (self.type) {
    case OT_TABLE:
    case OT_INSTANCE:
    case OT_USERDATA: {
        Value mm;
        // A metamethod takes over the deletion completely: its result becomes out and the slot
        // itself is not touched here. Without one, only tables can lose a slot.
        if (getMetaMethod(self, MT_DELSLOT, mm)) return callMeta(mm, self, &key, 1, out);
        if (self.type == OT_TABLE) {
            Table::Node* n = self.t->find(key);
            if (!n) return indexError(key);
            out = n->val;
            self.t->remove(key);
            return true;
        }
        return raise(std::string("cannot delete a slot from ") + typeName(self.type));
    }
    default: return raise(std::string("attempt to delete a slot from a ") + typeName(self.type));
    }
}

bool VM::concat(const Value& a, const Value& b, Value& dest) {
    if (a.type == OT_STRING && b.type == OT_STRING) {
        dest = Value(ss->concat(a.s->view(), b.s->view()));
        return true;
    }
    Value sa, sb;
    if (!toString(a, sa) || !toString(b, sb)) return false;
    dest = Value(ss->concat(sa.s->view(), sb.s->view()));
    return true;
}

// Two numbers are computed directly; after that, + with a string on either side concatenates, then
// the left operand's metamethod is tried, and what is left is an error. The order matters: a table
// plus a string is joined as text without asking for MT_ADD, and a number plus a table fails
// because the right operand's metamethods are not consulted.
bool VM::arith(uint8_t op, const Value& a, const Value& b, Value& dest) {
    if (a.isNumber() && b.isNumber()) {
        if (a.type == OT_INTEGER && b.type == OT_INTEGER) {
            const int32_t x = a.i, y = b.i;
            switch (op) {
            // Going through uint32_t makes overflow wrap, since signed overflow is undefined:
            // 2147483647 + 1 gives -2147483648.
            case kAdd: dest = Value::integer(int32_t(uint32_t(x) + uint32_t(y))); return true;
            case kSub: dest = Value::integer(int32_t(uint32_t(x) - uint32_t(y))); return true;
            case kMul: dest = Value::integer(int32_t(uint32_t(x) * uint32_t(y))); return true;
            case kDiv:
                if (y == 0) return raise("division by zero");
                // INT32_MIN / -1 has no 32-bit result and traps on some processors, so it is
                // answered without dividing. Other quotients truncate toward zero: -7 / 2 is -3.
                dest = Value::integer((x == INT32_MIN && y == -1) ? INT32_MIN : x / y);
                return true;
            case kMod:
                if (y == 0) return raise("division by zero");
                dest = Value::integer((y == -1) ? 0 : x % y);
                return true;
            default: break;
            }
        } else {
            // One float operand makes the whole operation float. Division by zero then gives
            // infinity or NaN instead of an error, and integers beyond 2^24 may lose their low
            // digits.
            const float x = a.toFloat(), y = b.toFloat();
            switch (op) {
            case kAdd: dest = Value::real(x + y); return true;
            case kSub: dest = Value::real(x - y); return true;
            case kMul: dest = Value::real(x * y); return true;
            case kDiv: dest = Value::real(x / y); return true;
            case kMod: dest = Value::real(float(std::fmod(double(x), double(y)))); return true;
            default: break;
            }
        }
    }
    if (op == kAdd && (a.type == OT_STRING || b.type == OT_STRING)) return concat(a, b, dest);
    if (isDelegable(a)) {
        MetaMethod m = MT_ADD;
        switch (op) {
        case kAdd: m = MT_ADD; break;
        case kSub: m = MT_SUB; break;
        case kMul: m = MT_MUL; break;
        case kDiv: m = MT_DIV; break;
        case kMod: m = MT_MODULO; break;
        default: break;
        }
        Value mm;
        if (getMetaMethod(a, m, mm) && callMeta(mm, a, &b, 1, dest)) return true;
    }
    return raise(std::string("arith op ") + char(op) + " on between '" + typeName(a.type) + "' and '" +
                 typeName(b.type) + "'");
}

// Reads the slot, adds step and writes it back; a decrement is a step of -1. With a slot of 5 and
// step 1 the slot becomes 6, and dest is 5 for postfix or 6 otherwise. dest is written last, so a
// failure leaves it unchanged.
bool VM::incOp(const Value& self, const Value& key, int32_t step, Value& dest, bool postfix, bool rootFallback) {
    Value cur;
    if (!get(self, key, cur, false, rootFallback)) return indexError(key);
    Value res;
    if (!arith(kAdd, cur, Value::integer(step), res)) return false;
    if (!set(self, key, res, rootFallback)) {
        // set can fail without an error of its own, when the slot is missing; only then is the
        // index error raised.
        if (lastError.isNull()) indexError(key);
        return false;
    }
    dest = postfix ? cur : res;
    return true;
}

namespace {
// Equal bits count as equal, so a NaN matches an identical NaN. Otherwise 0.0 and -0.0 differ, and
// a pair for which x < y does not hold gives 1.
int floatCompare(float x, float y) {
    uint32_t bx, by;
    std::memcpy(&bx, &x, 4);
    std::memcpy(&by, &y, 4);
    if (bx == by) return 0;
    return x < y ? -1 : 1;
}

int stringCompare(const String* a, const String* b) {
    // Like wcscmp: stops at U+0000.
    const SQChar* p = a->data;
    const SQChar* q = b->data;
    while (*p && *p == *q) ++p, ++q;
    if (*p == *q) return 0;
    return uint16_t(*p) < uint16_t(*q) ? -1 : 1;
}
} // namespace

// Sets result to -1, 0 or 1 and returns false only on error. The left operand's MT_CMP metamethod
// comes first, then values of the same type, then mixed numbers; null sorts below other types, and
// remaining pairs cannot be compared.
bool VM::compare(const Value& a, const Value& b, int32_t& result) {
    auto cmpError = [&]() {
        auto text = [&](const Value& v) -> std::string {
            switch (v.type) {
            case OT_STRING: return utf8Prefix(v.s, 1 << 20);
            case OT_INTEGER: return std::to_string(v.i);
            case OT_FLOAT: return formatFloat(v.f, 14);
            default: return typeName(v.type);
            }
        };
        return raise("comparsion between '" + text(a) + "' and '" + text(b) + "'");
    };
    if (isDelegable(a)) {
        Value mm;
        if (getMetaMethod(a, MT_CMP, mm)) {
            Value r;
            // Once a metamethod exists there is no fallback: a failed call or a non-integer result
            // is an error. The result is reduced to its sign, so 42 becomes 1.
            if (callMeta(mm, a, &b, 1, r) && r.type == OT_INTEGER) {
                result = r.i > 0 ? 1 : (r.i < 0 ? -1 : 0);
                return true;
            }
            return cmpError();
        }
    }
    if (a.type == b.type) {
        switch (a.type) {
        case OT_INTEGER: {
            int32_t d = int32_t(uint32_t(a.i) - uint32_t(b.i));
            result = d > 0 ? 1 : (d < 0 ? -1 : 0);
            return true;
        }
        case OT_FLOAT: result = floatCompare(a.f, b.f); return true;
        case OT_STRING: result = stringCompare(a.s, b.s); return true;
        case OT_BOOL: result = int32_t(a.b) - int32_t(b.b); return true;
        case OT_NULL: result = 0; return true;
        case OT_USERPOINTER:
            result = a.up == b.up ? 0 : (a.up < b.up ? -1 : 1);
            return true;
        default:
            if (a.rc == b.rc) {
                result = 0;
            } else {
                result = a.rc->serial < b.rc->serial ? -1 : 1;
            }
            return true;
        }
    }
    if (a.isNumber() && b.isNumber()) {
        result = floatCompare(a.toFloat(), b.toFloat());
        return true;
    }
    if (a.isNull()) {
        result = -1;
        return true;
    }
    if (b.isNull()) {
        result = 1;
        return true;
    }
    return cmpError();
}

bool VM::cmpOp(uint8_t op, const Value& a, const Value& b, Value& dest) {
    int32_t r;
    if (!compare(a, b, r)) return false;
    bool v = false;
    switch (op) {
    case kCmpG: v = r > 0; break;
    case kCmpGE: v = r >= 0; break;
    case kCmpL: v = r < 0; break;
    case kCmpLE: v = r <= 0; break;
    default: break;
    }
    dest = Value::boolean(v);
    return true;
}

bool VM::equal(const Value& a, const Value& b) {
    if (a.type == b.type) {
        if (a.type == OT_FLOAT) return floatCompare(a.f, b.f) == 0;
        // Strings are interned, so comparing pointers compares texts. Integers and bools fill only
        // part of raw, so this relies on the rest being zeroed first, as the Value factories and
        // setters do.
        return a.raw == b.raw;
    }
    // Mixed integer and float compare as numbers (so 0 == -0.0).
    if (a.isNumber() && b.isNumber()) return a.toFloat() == b.toFloat();
    return false;
}

// Returns true in each case; a metamethod that fails or returns something other than a string is
// ignored in favour of the default text.
bool VM::toString(const Value& v, Value& dest) {
    char buf[64];
    switch (v.type) {
    case OT_STRING: dest = v; return true;
    case OT_INTEGER: dest = ss->str(std::to_string(v.i).c_str()); return true;
    case OT_FLOAT: dest = ss->str(formatFloat(v.f).c_str()); return true;
    case OT_BOOL: dest = ss->str(v.b ? "true" : "false"); return true;
    case OT_NULL: dest = ss->str("(null : 0x00000000)"); return true;
    case OT_TABLE:
    case OT_INSTANCE:
    case OT_USERDATA: {
        Value mm;
        if (getMetaMethod(v, MT_TOSTRING, mm)) {
            Value r;
            if (callMeta(mm, v, nullptr, 0, r) && r.type == OT_STRING) {
                dest = r;
                return true;
            }
        }
        break;
    }
    default: break;
    }
    uint32_t addr = v.type == OT_USERPOINTER ? uint32_t(reinterpret_cast<uintptr_t>(v.up))
                                              : uint32_t(reinterpret_cast<uintptr_t>(v.rc));
    std::snprintf(buf, sizeof buf, "(%s : 0x%08X)", typeName(v.type), addr);
    dest = ss->str(buf);
    return true;
}

bool VM::typeOf(const Value& v, Value& dest) {
    if (isDelegable(v)) {
        Value mm;
        if (getMetaMethod(v, MT_TYPEOF, mm)) {
            if (callMeta(mm, v, nullptr, 0, dest)) return true;
        }
    }
    dest = ss->str(typeName(v.type));
    return true;
}

// Instances and arrays are copied one level deep, so contained objects are shared with the
// original. For tables and instances the MT_CLONED metamethod then runs on the new object with the
// original as its argument, and its failure fails the clone.
bool VM::clone(const Value& v, Value& dest) {
    switch (v.type) {
    case OT_TABLE: {
        dest = Value(v.t->clone());
        Value mm;
        if (getMetaMethod(dest, MT_CLONED, mm)) {
            Value ignored;
            if (!callMeta(mm, dest, &v, 1, ignored)) return false;
        }
        return true;
    }
    case OT_INSTANCE: {
        Instance* n = createInstance(v.in->klass());
        dest = Value(n);
        for (size_t i = 0; i < n->valueCount && i < v.in->valueCount; ++i) n->values[i] = v.in->values[i];
        Value mm = v.in->klass()->meta[MT_CLONED];
        if (!mm.isNull()) {
            Value ignored;
            if (!callMeta(mm, dest, &v, 1, ignored)) return false;
        }
        return true;
    }
    case OT_ARRAY: {
        Array* a = Array::create(ss);
        a->values = v.a->values;
        dest = Value(a);
        return true;
    }
    default: return raise(std::string("cloning a ") + typeName(v.type));
    }
}

// Uses a raw get, so delegate tables count but metamethods, default delegates and the root table
// do not. Types not listed answer false instead of raising an error.
bool VM::exists(const Value& c, const Value& key, bool& found) {
    Value tmp;
    switch (c.type) {
    case OT_TABLE:
    case OT_INSTANCE:
    case OT_CLASS:
    case OT_ARRAY:
    case OT_STRING:
    case OT_USERDATA: found = get(c, key, tmp, true, false); return true;
    default: found = false; return true;
    }
}

bool VM::instanceOf(const Value& cls, const Value& obj, bool& result) {
    if (cls.type != OT_CLASS || obj.type != OT_INSTANCE)
        return raise(std::string("cannot apply instanceof between a ") + typeName(cls.type) + " and a " +
                     typeName(obj.type));
    result = false;
    // Walks from the object's class up through its bases and compares by identity, so an instance
    // of a derived class also matches the base.
    for (Class* k = obj.in->klass(); k; k = k->base.isNull() ? nullptr : k->base.c)
        if (k == cls.c) {
            result = true;
            break;
        }
    return true;
}

bool VM::setDelegate(const Value& self, const Value& del) {
    if (self.type != OT_TABLE && self.type != OT_USERDATA)
        return raise(std::string("delegating a '") + typeName(self.type) + "'");
    if (del.type != OT_TABLE && del.type != OT_NULL)
        return raise(std::string("using '") + typeName(del.type) + "' as delegate");
    if (self.type == OT_TABLE) {
        // The walk starts at del itself, so a table cannot become its own delegate directly or
        // through a chain. A cycle would make get recurse and set loop without end. Userdata needs
        // no check, as delegates must be tables.
        for (Value d = del; d.type == OT_TABLE; d = Value(d.t->delegate))
            if (d.t == self.t) return raise("delegate cycle detected");
        self.t->delegate = del;
    } else {
        self.ud->delegate = del;
    }
    return true;
}

// Runs one loop step. Three consecutive registers from arg2 hold the key, the value and the
// iteration state; a null state means the start. jump reports that the container is exhausted,
// produced that key and value are filled in, and a false return is an error.
bool VM::foreachStep(const Instruction& in, int32_t base, bool& produced, bool& jump) {
    Value* R = &stack[size_t(base)];
    // A copy, so the container stays alive and reachable even if its register is overwritten or
    // the stack moves.
    Value c = R[in.arg0];
    Value& key = R[in.arg2];
    Value& val = R[in.arg2 + 1];
    Value& state = R[in.arg2 + 2];
    produced = jump = false;
    switch (c.type) {
    case OT_TABLE: {
        int32_t pos = state.isNull() ? 0 : state.toInt();
        Value k, v;
        int32_t np = c.t->next(pos, k, v);
        if (np < 0) {
            jump = true;
            return true;
        }
        key = k;
        val = deref(v);
        state.setInt(np);
        produced = true;
        return true;
    }
    case OT_ARRAY: {
        int32_t pos = state.isNull() ? 0 : state.toInt();
        // The size is checked at each step, so changes made in the loop body are seen. For [10,
        // 20] the steps give 0 and 10, then 1 and 20; at state 2 the loop ends.
        if (pos < 0 || size_t(pos) >= c.a->values.size()) {
            jump = true;
            return true;
        }
        key.setInt(pos);
        val = deref(c.a->values[size_t(pos)]);
        state.setInt(pos + 1);
        produced = true;
        return true;
    }
    case OT_STRING: {
        int32_t pos = state.isNull() ? 0 : state.toInt();
        if (pos < 0 || pos >= c.s->len) {
            jump = true;
            return true;
        }
        key.setInt(pos);
        val.setInt(int32_t(uint16_t(c.s->data[pos])));
        state.setInt(pos + 1);
        produced = true;
        return true;
    }
    case OT_CLASS: {
        int32_t pos = state.isNull() ? 0 : state.toInt();
        Value k, h;
        int32_t np = c.c->members.t->next(pos, k, h);
        if (np < 0) {
            jump = true;
            return true;
        }
        Value v;
        c.c->getMember(k, v);
        key = k;
        val = deref(v);
        state.setInt(np);
        produced = true;
        return true;
    }
    case OT_INSTANCE:
    case OT_USERDATA: {
        Value mm;
        if (!getMetaMethod(c, MT_NEXTI, mm)) return raise("_nexti failed");
        // prev is a copy because its address is passed into a call that may move the stack. The
        // metamethod gets null on the first step and its own last key afterwards, and ends the
        // loop by returning null.
        Value prev = state, nk;
        if (!callMeta(mm, c, &prev, 1, nk)) return raise("_nexti failed");
        // R is taken again after each call that can run script, since the stack may have been
        // reallocated; key, val and state are stale from here on and are not used.
        R = &stack[size_t(base)];
        if (nk.isNull()) {
            jump = true;
            return true;
        }
        Value v;
        if (!get(c, nk, v, false, false)) return raise("_nexti returned an invalid idx");
        R = &stack[size_t(base)];
        R[in.arg2] = nk;
        R[in.arg2 + 1] = v;
        R[in.arg2 + 2] = nk;
        produced = true;
        return true;
    }
    case OT_GENERATOR: {
        Generator* g = c.g;
        if (g->state == Generator::Dead) {
            jump = true;
            return true;
        }
        if (g->state == Generator::Running) return raise("cannot iterate generator");
        int32_t idx = state.isNull() ? 0 : state.toInt();
        // The state only numbers the values. It is stored before resuming, while the references
        // into the stack still hold. The resume call is given the stack index of the value
        // register, and both flags stay false on this path.
        key.setInt(idx);
        state.setInt(idx + 1);
        return resumeGenerator(g, base + in.arg2 + 1);
    }
    default: return raise(std::string("cannot iterate ") + typeName(c.type));
    }
}

} // namespace sq
