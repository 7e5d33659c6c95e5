// The default delegates: the methods every table, array, string, number, function, generator,
// thread, class, instance and weak reference answers.
#include <algorithm>

#include "squirrel/sqbaselib.h"
#include "squirrel/sqclass.h"

namespace sq {

namespace {

// Values that are not reference counted are returned unchanged. An object remembers its weak
// reference in rc->weak, so asking again gives the same WeakRef instead of a second one.
Value makeWeakRef(SharedState*, const Value& o) {
    if (!o.isRef()) return o;
    if (o.rc->weak) return Value(o.rc->weak);
    WeakRef* w = new WeakRef();
    w->objType = o.type;
    w->obj = o.rc;
    o.rc->weak = w;
    return Value(w);
}

int32_t d_weakref(VM* v) { return nativeReturn(v, makeWeakRef(v->shared(), v->arg(0))); }

int32_t d_tostring(VM* v) {
    Value s;
    // A result of -1 tells the caller that the native failed; natives with nothing to return give
    // 0.
    if (!v->toString(v->arg(0), s)) return -1;
    return nativeReturn(v, s);
}

// ---- table ----
int32_t t_len(VM* v) { return nativeReturn(v, Value::integer(int32_t(v->arg(0).t->count))); }
// Own slots only: tables without their delegates, classes and instances by their members.
bool rawLookup(VM* v, const Value& self, const Value& key, Value& out) {
    if (self.type == OT_TABLE || self.type == OT_CLASS || self.type == OT_INSTANCE) return VM::rawGet(self, key, out);
    return v->get(self, key, out, true, false);
}
int32_t t_rawget(VM* v) {
    Value out;
    if (!rawLookup(v, v->arg(0), v->arg(1), out)) return v->nativeError("the index doesn't exist");
    return nativeReturn(v, out);
}
int32_t t_rawset(VM* v) {
    // A null key is refused here, before the table is touched. The store goes straight to the
    // table's own slots, without asking a delegate.
    if (v->arg(1).isNull()) return v->nativeError("null key");
    v->arg(0).t->newSlot(v->arg(1), v->arg(2));
    return 0;
}
int32_t t_rawdelete(VM* v) {
    Table* t = v->arg(0).t;
    Table::Node* n = t->find(v->arg(1));
    if (!n) return 0;
    // The value is copied out first, because the node cannot be relied on once remove has run. A
    // missing key is no error and simply returns nothing.
    Value old = n->val;
    t->remove(v->arg(1));
    return nativeReturn(v, old);
}
int32_t t_rawin(VM* v) {
    Value out;
    // Only the success of the lookup counts; the value found is dropped.
    return nativeReturn(v, Value::boolean(rawLookup(v, v->arg(0), v->arg(1), out)));
}
int32_t t_clear(VM* v) {
    // Shared by the table and array delegates, hence the branch on the type. Other types are left
    // as they are.
    const Value& o = v->arg(0);
    if (o.type == OT_TABLE)
        o.t->clear();
    else if (o.type == OT_ARRAY)
        o.a->values.clear();
    return 0;
}

// ---- array ----
std::vector<Value>& arr(VM* v) { return v->arg(0).a->values; }
int32_t a_len(VM* v) { return nativeReturn(v, Value::integer(int32_t(arr(v).size()))); }
int32_t a_append(VM* v) {
    arr(v).push_back(v->arg(1));
    return 0;
}
int32_t a_extend(VM* v) {
    // The source is copied first because an array may be extended with itself, and inserting a
    // vector's own range into it is not allowed. With [1, 2] extended by itself the result is [1,
    // 2, 1, 2].
    std::vector<Value> src = v->arg(1).a->values;
    auto& d = arr(v);
    d.insert(d.end(), src.begin(), src.end());
    return 0;
}
int32_t a_pop(VM* v) {
    auto& a = arr(v);
    if (a.empty()) return v->nativeError("empty array");
    // The element is moved out before pop_back destroys its slot.
    Value x = std::move(a.back());
    a.pop_back();
    return nativeReturn(v, x);
}
int32_t a_top(VM* v) {
    auto& a = arr(v);
    if (a.empty()) return v->nativeError("top() on a empty array");
    return nativeReturn(v, a.back());
}
int32_t a_insert(VM* v) {
    auto& a = arr(v);
    int32_t i = v->arg(1).toInt();
    // An index equal to the size is accepted and appends: with three elements, 3 is valid and 4 is
    // an error. Removal below is stricter and needs an existing element.
    if (i < 0 || size_t(i) > a.size()) return v->nativeError("index out of range");
    a.insert(a.begin() + i, v->arg(2));
    return 0;
}
int32_t a_remove(VM* v) {
    auto& a = arr(v);
    int32_t i = v->arg(1).toInt();
    if (i < 0 || size_t(i) >= a.size()) return v->nativeError("idx out of range");
    // Erasing shifts the later elements down over this slot, so the result is copied beforehand.
    Value x = a[size_t(i)];
    a.erase(a.begin() + i);
    return nativeReturn(v, x);
}
int32_t a_resize(VM* v) {
    // nargs() counts the receiver, so a fill value is present only from three arguments on;
    // without one the new slots are filled with null. The check on the size is left to
    // resizeArray.
    return resizeArray(v, v->arg(0).a, v->arg(1).toInt(), v->nargs() > 2 ? v->arg(2) : Value());
}
int32_t a_reverse(VM* v) {
    auto& a = arr(v);
    std::reverse(a.begin(), a.end());
    return 0;
}
int32_t a_slice(VM* v) {
    auto& a = arr(v);
    int32_t len = int32_t(a.size());
    int32_t s = v->nargs() > 1 ? v->arg(1).toInt() : 0;
    int32_t e = v->nargs() > 2 ? v->arg(2).toInt() : len;
    // Negative bounds count from the end. With five elements, slice(-3, -1) becomes s = 2 and e =
    // 4 and copies elements 2 and 3. Both bounds are checked after this step, since a value such
    // as -6 is still negative then.
    if (s < 0) s += len;
    if (e < 0) e += len;
    if (s < 0 || s > len) return v->nativeError("slice out of range");
    if (e < s) return v->nativeError("wrong indexes");
    if (e > len) return v->nativeError("slice out of range");
    Array* r = Array::create(v->shared());
    // A Value takes hold of the new array at once, so that it has an owner while it is filled and
    // returned.
    Value rv(r);
    r->values.assign(a.begin() + s, a.begin() + e);
    return nativeReturn(v, rv);
}

struct SortCtx {
    VM* v;
    Value cmp;
    bool failed = false;
};

// Puts the order of a and b into r: positive when a belongs after b. A false return means an
// error, not an order, and r must not be used then. Without a comparison function the VM's own
// ordering decides.
bool sortCompare(SortCtx& c, const Value& a, const Value& b, int32_t& r) {
    if (c.cmp.isNull()) return c.v->compare(a, b, r);
    Value args[2] = {a, b};
    Value res;
    if (!c.v->callWith(c.cmp, c.v->roottable, args, 2, res, false)) {
        // An error that is not a string is replaced with a general message; a string error from
        // the comparison function is kept.
        if (c.v->lastError.type != OT_STRING) c.v->raise("compare func failed");
        return false;
    }
    // A float result is truncated, as an integer read of it would.
    if (res.type != OT_INTEGER && res.type != OT_FLOAT)
        return c.v->raise("numeric value expected as return value of the compare function");
    // Because of the truncation, a result of 0.5 or -0.5 becomes 0 and counts as equal.
    r = res.toInt();
    return true;
}

// Sorts the closed range l to r in place, with its first element as pivot. The index i looks
// rightwards for an element greater than the pivot and j looks leftwards for one that is not; such
// pairs are swapped until the indexes meet. For [2, 3, 1] the pivot is 2: 3 and 1 are swapped,
// giving [2, 1, 3], then j stops at 1 and the pivot is swapped there, giving [1, 2, 3].
bool quickSort(SortCtx& c, Array* arr, int32_t l, int32_t r) {
    if (l >= r) return true;
    // This refers to the vector itself, not to its elements, so it stays valid when a comparison
    // function makes the array reallocate.
    auto& a = arr->values;
    // The pivot is a copy, so it keeps its value whatever the comparison function does to the
    // array.
    Value pivot = a[size_t(l)];
    int32_t i = l, j = r + 1;
    int32_t cr;
    for (;;) {
        for (;;) {
            ++i;
            if (i > r) break;
            // The comparison function is script code and can shorten the array, so the size is
            // read afresh before this element is.
            if (size_t(i) >= a.size()) return c.v->raise("array changed while sorting");
            if (!sortCompare(c, a[size_t(i)], pivot, cr)) return false;
            if (cr > 0) break;
        }
        for (;;) {
            --j;
            // With a consistent order j stops at l at the latest, because the pivot is not greater
            // than itself. A comparison function that always answers 1 would drive j below zero,
            // and this turns that into an error.
            if (j < 0) return c.v->raise("Invalid qsort, probably compare function defect");
            if (size_t(j) >= a.size()) return c.v->raise("array changed while sorting");
            if (!sortCompare(c, a[size_t(j)], pivot, cr)) return false;
            if (cr <= 0) break;
        }
        if (i >= j) break;
        std::swap(a[size_t(i)], a[size_t(j)]);
    }
    if (size_t(j) >= a.size()) return c.v->raise("array changed while sorting");
    // Everything right of j is now greater than the pivot, so j is the pivot's final place and
    // both recursive calls leave it out.
    std::swap(a[size_t(l)], a[size_t(j)]);
    return quickSort(c, arr, l, j - 1) && quickSort(c, arr, j + 1, r);
}

int32_t a_sort(VM* v) {
    // Holding the array in a Value keeps it alive while the comparison function runs.
    Value self = v->arg(0);
    SortCtx c{v, v->nargs() > 1 ? v->arg(1) : Value()};
    // The range is fixed here, so elements appended during the sort are not sorted. If the sort
    // fails, swaps already made remain.
    int32_t n = int32_t(self.a->values.size());
    if (n > 1 && !quickSort(c, self.a, 0, n - 1)) return -1;
    return 0;
}

// ---- string ----
String* str(VM* v) { return v->arg(0).s; }
int32_t s_len(VM* v) { return nativeReturn(v, Value::integer(str(v)->len)); }
int32_t s_tointeger(VM* v) {
    Value out;
    // Integer and float conversion share parseNumber and differ only in its flag; text it rejects
    // raises an error instead of giving a default.
    if (!parseNumber(str(v)->view(), false, out)) return v->nativeError("cannot convert the string");
    return nativeReturn(v, out);
}
int32_t s_tofloat(VM* v) {
    Value out;
    if (!parseNumber(str(v)->view(), true, out)) return v->nativeError("cannot convert the string");
    return nativeReturn(v, out);
}
int32_t s_slice(VM* v) {
    String* s = str(v);
    int32_t len = s->len;
    int32_t b = v->nargs() > 1 ? v->arg(1).toInt() : 0;
    int32_t e = v->nargs() > 2 ? v->arg(2).toInt() : len;
    if (b < 0) b += len;
    if (e < 0) e += len;
    // A start beyond the end has no check of its own but is caught by the next two. With length 3,
    // slice(5) has e = 3 and reports wrong indexes, while slice(5, 6) passes that check and is
    // refused as out of range. The array version reports such a start as out of range at once.
    if (b < 0) return v->nativeError("slice out of range");
    if (e < b) return v->nativeError("wrong indexes");
    if (e > len) return v->nativeError("slice out of range");
    return nativeReturn(v, v->makeString(s->view().substr(size_t(b), size_t(e - b))));
}
int32_t s_find(VM* v) {
    String* s = str(v);
    String* sub = v->arg(1).s;
    int32_t start = v->nargs() > 2 ? v->arg(2).toInt() : 0;
    // A start outside the text returns nothing instead of raising an error. This test comes before
    // the one for an empty needle, so an empty text contains no match at all.
    if (start < 0 || start >= s->len) return 0;
    // The search stops at U+0000 in either string, like the C library's, and looks no further
    // into the text than the match (or its end).
    const SQChar* needle = sub->data;
    const SQChar* hay = s->data;
    if (needle[0] == 0) return nativeReturn(v, Value::integer(start));
    for (const SQChar* p = hay + start; *p; ++p) {
        if (*p != needle[0]) continue;
        size_t k = 1;
        while (needle[k] && p[k] == needle[k]) ++k;
        // Reaching the needle's terminator means that all of it matched. The inner loop cannot run
        // past the text, because its terminator differs from any needle character still to be
        // compared. The result counts from the beginning of the text, not from start: "na" in
        // "banana" from 3 gives 4.
        if (!needle[k]) return nativeReturn(v, Value::integer(int32_t(p - hay)));
    }
    return 0;
}
int32_t s_case(VM* v, bool upper) {
    // Works on a copy, leaving the receiver unchanged. Only the ASCII letters are shifted, by 32,
    // so other letters stay as they are and the length does not change.
    std::u16string s(str(v)->view());
    for (char16_t& c : s) {
        if (upper && c >= 'a' && c <= 'z') c = char16_t(c - 32);
        if (!upper && c >= 'A' && c <= 'Z') c = char16_t(c + 32);
    }
    return nativeReturn(v, v->makeString(s));
}
int32_t s_tolower(VM* v) { return s_case(v, false); }
int32_t s_toupper(VM* v) { return s_case(v, true); }

// ---- numbers ----
int32_t n_tointeger(VM* v) {
    const Value& x = v->arg(0);
    // Booleans reach this method too, since the number delegate admits them, and are mapped to 1
    // or 0 without toInt.
    if (x.type == OT_BOOL) return nativeReturn(v, Value::integer(x.b ? 1 : 0));
    return nativeReturn(v, Value::integer(x.toInt()));
}
int32_t n_tofloat(VM* v) {
    const Value& x = v->arg(0);
    if (x.type == OT_BOOL) return nativeReturn(v, Value::real(x.b ? 1.0f : 0.0f));
    return nativeReturn(v, Value::real(x.toFloat()));
}
int32_t n_tochar(VM* v) {
    const Value& x = v->arg(0);
    int32_t n = x.type == OT_BOOL ? (x.b ? 1 : 0) : x.toInt();
    // Only the low 16 bits are kept, so 65601 (65536 + 65) gives "A", as 65 does. The explicit
    // length of 1 below lets 0 yield a one-character string rather than an empty one.
    char16_t c = char16_t(uint16_t(n));
    return nativeReturn(v, v->makeString(std::u16string_view(&c, 1)));
}

// ---- functions ----
int32_t f_call(VM* v) {
    Value fn = v->arg(0), res;
    // The argument count includes the receiver, which here is the function to call, so one is
    // subtracted. In f.call(env, 1, 2) nargs() is 4 and three values are passed, the first of them
    // as the callee's environment.
    if (!v->call(fn, v->nargs() - 1, res, true)) return -1;
    return nativeReturn(v, res);
}
int32_t f_pcall(VM* v) {
    Value fn = v->arg(0), res;
    // Differs from call only in the last flag, which acallImpl names report. A failure is still
    // passed on to the caller as -1.
    if (!v->call(fn, v->nargs() - 1, res, false)) return -1;
    return nativeReturn(v, res);
}
int32_t acallImpl(VM* v, bool report) {
    Value fn = v->arg(0);
    // A copy, because the callee may change the array while its elements are in use as arguments.
    std::vector<Value> items = v->arg(1).a->values;
    if (items.empty()) return v->nativeError("wrong number of parameters");
    Value res;
    // The first element is the environment and the rest are the arguments: [env, 1, 2] calls with
    // env and two arguments. An empty array has no environment to offer and was refused above.
    if (!v->callWith(fn, items[0], items.data() + 1, int32_t(items.size() - 1), res, report)) return -1;
    return nativeReturn(v, res);
}
int32_t f_acall(VM* v) { return acallImpl(v, true); }
int32_t f_pacall(VM* v) { return acallImpl(v, false); }
int32_t f_bindenv(VM* v) {
    const Value& fn = v->arg(0);
    // The environment is stored as a weak reference, so the binding alone does not keep a table,
    // class or instance alive.
    Value env = makeWeakRef(v->shared(), v->arg(1));
    if (fn.type == OT_CLOSURE) {
        // The original closure is left alone; a new one gets the same prototype, outer values and
        // default arguments, and differs in its environment.
        Closure* c = new Closure(v->shared(), fn.cl->proto);
        Value cv(c);
        c->outers = fn.cl->outers;
        c->defaults = fn.cl->defaults;
        c->env = env;
        return nativeReturn(v, cv);
    }
    // Everything that is not a script closure is taken as a native one, which relies on the type
    // mask given at registration. The parameter and type checks must be copied too, or the bound
    // function would accept arguments that the original refuses.
    NativeClosure* n = new NativeClosure(v->shared(), fn.nc->fn);
    Value nv(n);
    n->outers = fn.nc->outers;
    n->paramsCheck = fn.nc->paramsCheck;
    n->typeCheck = fn.nc->typeCheck;
    n->name = fn.nc->name;
    n->env = env;
    return nativeReturn(v, nv);
}
int32_t f_getinfos(VM* v) {
    SharedState* ss = v->shared();
    const Value& fn = v->arg(0);
    Table* t = Table::create(ss);
    Value tv(t);
    if (fn.type == OT_CLOSURE) {
        FuncProto* p = fn.cl->proto;
        t->newSlot(ss->str("native"), Value::boolean(false));
        t->newSlot(ss->str("name"), p->name);
        t->newSlot(ss->str("src"), p->sourceName);
        Array* params = Array::create(ss);
        Value pv(params);
        params->values = p->parameters;
        // A variadic function shows an extra "..." entry after its named parameters. It is added
        // to the copied list, not to the prototype.
        if (p->varargs) params->values.push_back(ss->str("..."));
        t->newSlot(ss->str("parameters"), pv);
        t->newSlot(ss->str("varargs"), Value::boolean(p->varargs));
    } else {
        NativeClosure* n = fn.nc;
        t->newSlot(ss->str("native"), Value::boolean(true));
        t->newSlot(ss->str("name"), n->name);
        t->newSlot(ss->str("paramscheck"), Value::integer(n->paramsCheck));
        // Stays null when the native has no type masks, so scripts can tell that apart from a
        // list. In the list, a mask with all bits set appears as -1.
        Value tc;
        if (!n->typeCheck.empty()) {
            Array* a = Array::create(ss);
            tc = Value(a);
            for (uint32_t m : n->typeCheck) a->values.push_back(Value::integer(int32_t(m == 0xFFFFFFFFu ? -1 : int32_t(m))));
        }
        t->newSlot(ss->str("typecheck"), tc);
    }
    return nativeReturn(v, tv);
}

// ---- generators ----
int32_t g_getstatus(VM* v) {
    // The state serves as the index, so these names must stay in the order of the generator's
    // state values.
    static const char* const names[] = {"suspended", "running", "dead"};
    return nativeReturn(v, v->makeString(names[v->arg(0).g->state]));
}

// ---- threads ----
// After a thread's call or wake-up: the suspend's value, or the result, or the thread's error
// passed on to the caller; a thread that did not suspend is idle again.
int32_t threadOutcome(VM* v, VM* t, bool ok, const Value& res) {
    // Tested before ok, because a suspended thread has not finished and neither a result nor an
    // error applies yet.
    if (t->suspended) {
        t->state = VM::ThreadState::Suspended;
        Value sv = t->suspendValue;
        // The value is handed over and cleared, so the thread does not keep it alive while it
        // waits.
        t->suspendValue.setNull();
        return nativeReturn(v, sv);
    }
    t->state = VM::ThreadState::Idle;
    // An idle thread keeps only its function at the bottom of its stack, and the result of its
    // last call until the next one (or its collection).
    while (t->top > 1) t->stack[size_t(--t->top)].setNull();
    t->top = 1;
    if (!ok) {
        // Each VM has its own lastError, so the thread's error must be copied for the caller to
        // see it.
        v->lastError = t->lastError;
        return -1;
    }
    t->retval = res;
    return nativeReturn(v, res);
}
int32_t th_call(VM* v) {
    VM* t = v->arg(0).th;
    // Only an idle thread has its function in the bottom slot and nothing else in progress. A
    // suspended one has to be continued with wakeup instead.
    if (t->state != VM::ThreadState::Idle) return v->nativeError("wrong thread state");
    Value fn = t->stack[0];
    if (fn.type != OT_CLOSURE) return v->nativeError("wrong thread state");
    int32_t n = v->nargs();
    // Slot 0 keeps the function, and the call's values go above it: the caller's root table as
    // environment, then the arguments. The loop starts at 1 because argument 0 is the thread
    // object. For t.call(7, 8) n is 3, which matches the three pushed values: root table, 7 and 8.
    t->top = 1;
    t->push(v->roottable);
    for (int32_t i = 1; i < n; ++i) t->push(v->arg(i));
    // Set before the call so that code running inside the thread cannot call or wake the same
    // thread again.
    t->state = VM::ThreadState::Running;
    Value res;
    bool ok = t->call(fn, n, res, false);
    return threadOutcome(v, t, ok, res);
}
int32_t th_wakeup(VM* v) {
    VM* t = v->arg(0).th;
    if (t->state == VM::ThreadState::Idle) return v->nativeError("cannot wakeup a idle thread");
    if (t->state == VM::ThreadState::Running) return v->nativeError("cannot wakeup a running thread");
    // Without an argument the thread is woken with null. Only a suspended thread gets this far, as
    // the two other states were refused above.
    Value wake = v->nargs() > 1 ? v->arg(1) : Value();
    t->state = VM::ThreadState::Running;
    Value res;
    bool ok = t->wakeup(wake, res, false);
    return threadOutcome(v, t, ok, res);
}
int32_t th_getstatus(VM* v) {
    // Indexed by the numeric thread state, so the order must match the ThreadState values.
    static const char* const names[] = {"idle", "running", "suspended"};
    return nativeReturn(v, v->makeString(names[int(v->arg(0).th->state)]));
}

// ---- classes and instances ----
int32_t c_getattributes(VM* v) {
    Class* c = v->arg(0).c;
    const Value& k = v->arg(1);
    // A null key stands for the class itself, so its own attributes are returned instead of a
    // member's.
    if (k.isNull()) return nativeReturn(v, c->attributes);
    ClassMember* m = c->findMember(k);
    if (!m) return v->nativeError("wrong index");
    return nativeReturn(v, m->attrs);
}
int32_t c_setattributes(VM* v) {
    Class* c = v->arg(0).c;
    const Value& k = v->arg(1);
    Value old;
    if (k.isNull()) {
        old = c->attributes;
        c->attributes = v->arg(2);
        return nativeReturn(v, old);
    }
    ClassMember* m = c->findMember(k);
    if (!m) return v->nativeError("wrong index");
    // The old attributes are saved before being overwritten because they are the return value. A
    // derived class has its own copies of inherited entries, so a change made here does not reach
    // the base.
    old = m->attrs;
    m->attrs = v->arg(2);
    return nativeReturn(v, old);
}
int32_t c_instance(VM* v) {
    Instance* i = v->createInstance(v->arg(0).c);
    return nativeReturn(v, Value(i));
}
int32_t i_getclass(VM* v) { return nativeReturn(v, v->arg(0).in->cls); }

// ---- weak references ----
int32_t w_ref(VM* v) { return nativeReturn(v, v->arg(0).wr->get()); }

// Builds one delegate table from name, function, parameter count and type mask. The table is put
// in a Value before anything is registered, so it has an owner throughout.
Value newDelegate(SharedState* ss, std::initializer_list<std::tuple<const char*, NativeFn, int32_t, const char*>> fns) {
    Table* t = Table::create(ss);
    Value tv(t);
    for (const auto& [name, fn, n, mask] : fns) registerNative(ss, t, name, fn, n, mask);
    return tv;
}

} // namespace

// A positive parameter count is exact and a negative one is a minimum, both including the
// receiver: -2 for resize means the array and a size, with an optional fill. The masks matter for
// correctness, since most natives read a union member such as arg(0).t without testing the type. A
// mask wider than its function expects would let it read the wrong member.
void registerDelegates(SharedState* ss) {
    ss->tableDelegate = newDelegate(ss, {{"len", t_len, 1, "t"},
                                         {"rawget", t_rawget, 2, "t"},
                                         {"rawset", t_rawset, 3, "t"},
                                         {"rawdelete", t_rawdelete, 2, "t"},
                                         {"rawin", t_rawin, 2, "t"},
                                         {"weakref", d_weakref, 1, nullptr},
                                         {"tostring", d_tostring, 1, "."},
                                         {"clear", t_clear, 1, "."}});
    // The names append and push lead to the same function, so a change to a_append affects both.
    // The entries with a count of -1 or -2 are the ones whose code looks at nargs() for optional
    // arguments.
    ss->arrayDelegate = newDelegate(ss, {{"len", a_len, 1, "a"},
                                         {"append", a_append, 2, "a"},
                                         {"extend", a_extend, 2, "aa"},
                                         {"push", a_append, 2, "a"},
                                         {"pop", a_pop, 1, "a"},
                                         {"top", a_top, 1, "a"},
                                         {"insert", a_insert, 3, "an"},
                                         {"remove", a_remove, 2, "an"},
                                         {"resize", a_resize, -2, "an"},
                                         {"reverse", a_reverse, 1, "a"},
                                         {"sort", a_sort, -1, "ac"},
                                         {"slice", a_slice, -1, "ann"},
                                         {"weakref", d_weakref, 1, nullptr},
                                         {"tostring", d_tostring, 1, "."},
                                         {"clear", t_clear, 1, "."}});
    // For find, the minimum of two guarantees that the needle read from arg(1) is there; only the
    // start position is optional.
    ss->stringDelegate = newDelegate(ss, {{"len", s_len, 1, "s"},
                                          {"tointeger", s_tointeger, 1, "s"},
                                          {"tofloat", s_tofloat, 1, "s"},
                                          {"tostring", d_tostring, 1, "."},
                                          {"slice", s_slice, -1, " s n  n"},
                                          {"find", s_find, -2, "s s n "},
                                          {"tolower", s_tolower, 1, "s"},
                                          {"toupper", s_toupper, 1, "s"},
                                          {"weakref", d_weakref, 1, nullptr}});
    // The conversions admit booleans as well as numbers, which is why each of them has a branch
    // for OT_BOOL.
    ss->numberDelegate = newDelegate(ss, {{"tointeger", n_tointeger, 1, "n|b"},
                                          {"tofloat", n_tofloat, 1, "n|b"},
                                          {"tostring", d_tostring, 1, "."},
                                          {"tochar", n_tochar, 1, "n|b"},
                                          {"weakref", d_weakref, 1, nullptr}});
    // The array in the masks of acall and pacall is what lets acallImpl read arg(1).a unchecked.
    ss->closureDelegate = newDelegate(ss, {{"call", f_call, -1, "c"},
                                           {"pcall", f_pcall, -1, "c"},
                                           {"acall", f_acall, 2, "ca"},
                                           {"pacall", f_pacall, 2, "ca"},
                                           {"weakref", d_weakref, 1, nullptr},
                                           {"tostring", d_tostring, 1, "."},
                                           {"bindenv", f_bindenv, 2, "c x|y|t"},
                                           {"getinfos", f_getinfos, 1, "c"}});
    ss->generatorDelegate = newDelegate(ss, {{"getstatus", g_getstatus, 1, "g"},
                                             {"weakref", d_weakref, 1, nullptr},
                                             {"tostring", d_tostring, 1, "."}});
    ss->threadDelegate = newDelegate(ss, {{"call", th_call, -1, "v"},
                                          {"wakeup", th_wakeup, -1, "v"},
                                          {"getstatus", th_getstatus, 1, "v"},
                                          {"weakref", d_weakref, 1, nullptr},
                                          {"tostring", d_tostring, 1, "."}});
    // Classes and instances reuse the table's rawin, which works because rawLookup handles all
    // three types. The other raw methods go directly to arg(0).t or are registered for tables
    // only.
    ss->classDelegate = newDelegate(ss, {{"getattributes", c_getattributes, 2, "y."},
                                         {"setattributes", c_setattributes, 3, "y.."},
                                         {"rawin", t_rawin, 2, "y"},
                                         {"weakref", d_weakref, 1, nullptr},
                                         {"tostring", d_tostring, 1, "."},
                                         {"instance", c_instance, 1, "y"}});
    ss->instanceDelegate = newDelegate(ss, {{"getclass", i_getclass, 1, "x"},
                                            {"rawin", t_rawin, 2, "x"},
                                            {"weakref", d_weakref, 1, nullptr},
                                            {"tostring", d_tostring, 1, "."}});
    ss->weakrefDelegate = newDelegate(ss, {{"ref", w_ref, 1, "r"},
                                           {"weakref", d_weakref, 1, nullptr},
                                           {"tostring", d_tostring, 1, "."}});
}

} // namespace sq
