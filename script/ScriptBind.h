// Binding natives by signature (included by ScriptObject.h).
//
// A native is written as an ordinary function; its parameter types say how each script
// argument is read:
//   int32_t           integer (a float is truncated toward zero)
//   float             float (an integer is converted)
//   bool              bool only
//   const char16_t*   string
//   void*, T*         user pointer (T a class type; null or any other value is an error),
//                     not for classes the match hands out by token (tz::Handle<T> reads those)
//   ScriptObject      any value, held as a handle for the length of the call
//   HSQUIRRELVM       (first parameter only) the calling VM, not read from the stack
//   const ScriptArgs& the call's argument view, not read from the stack
// and the result type how the result is pushed (void pushes nothing). The function pointer is
// stored at its full size in a userdata that is the native closure's one free variable, so
// the VM, not the host, holds the binding.
//
// Arguments are read from the last to the first, so when several are bad the highest index is
// reported first. A failed read reports its fatal message and passes the reader's fallback.
#pragma once
#include <array>
#include <cstddef>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

namespace scriptbind {

template <class T, class = void>
struct Arg {
    static_assert(sizeof(T) == 0,
                  "unsupported native parameter type: use int32_t, float, bool, const char16_t*, "
                  "a pointer, ScriptObject, HSQUIRRELVM (first) or const ScriptArgs&");
};

template <>
struct Arg<int32_t> {
    static constexpr bool fromStack = true;
    using Storage = int32_t;
    static Storage read(const ScriptArgs& a, int32_t i) { return a.getInteger(i); }
    static int32_t pass(Storage& s) { return s; }
};

template <>
struct Arg<float> {
    static constexpr bool fromStack = true;
    using Storage = float;
    static Storage read(const ScriptArgs& a, int32_t i) { return a.getFloat(i); }
    static float pass(Storage& s) { return s; }
};

template <>
struct Arg<bool> {
    static constexpr bool fromStack = true;
    using Storage = bool;
    static Storage read(const ScriptArgs& a, int32_t i) { return a.getBool(i); }
    static bool pass(Storage& s) { return s; }
};

template <>
struct Arg<const char16_t*> {
    static constexpr bool fromStack = true;
    using Storage = const char16_t*;
    static Storage read(const ScriptArgs& a, int32_t i) { return a.getString(i); }
    static const char16_t* pass(Storage& s) { return s; }
};

template <>
struct Arg<HSQUIRRELVM> {
    static constexpr bool fromStack = false;
    using Storage = HSQUIRRELVM;
    static Storage read(const ScriptArgs& a, int32_t) { return a.vm; }
    static HSQUIRRELVM pass(Storage& s) { return s; }
};

template <>
struct Arg<ScriptObject> {
    static constexpr bool fromStack = true;
    using Storage = ScriptObject;
    static Storage read(const ScriptArgs& a, int32_t i) { return a.getObject(i); }
    static const ScriptObject& pass(Storage& s) { return s; }
};

template <>
struct Arg<ScriptArgs> {
    static constexpr bool fromStack = false;
    using Storage = const ScriptArgs*;
    static Storage read(const ScriptArgs& a, int32_t) { return &a; }
    static const ScriptArgs& pass(Storage& s) { return *s; }
};

// A class that declares kHandleKind is held by scripts as a token, never as its address: its
// natives take and return tz::Handle<T> (game/ScriptHandle.h), not T*.
template <class T>
constexpr bool isHandedByToken() {
    if constexpr (std::is_class_v<T>)
        return requires { T::kHandleKind; };
    else
        return false;
}

// User pointers: void pointers and pointers to class types.
template <class T>
struct Arg<T*, std::enable_if_t<std::is_void_v<T> || std::is_class_v<T>>> {
    static_assert(!isHandedByToken<std::remove_cv_t<T>>(), "take a tz::Handle<T> for an object handed by token");
    static constexpr bool fromStack = true;
    using Storage = T*;
    static Storage read(const ScriptArgs& a, int32_t i) {
        return static_cast<T*>(a.getUserPointer(i));
    }
    static T* pass(Storage& s) { return s; }
};

// ScriptObject and ScriptArgs may be taken by value or by const reference.
template <class P>
using ArgOf = Arg<std::conditional_t<std::is_same_v<std::remove_cvref_t<P>, ScriptObject> ||
                                         std::is_same_v<std::remove_cvref_t<P>, ScriptArgs>,
                                     std::remove_cvref_t<P>, P>>;

template <class R, class = void>
struct Result {
    static_assert(sizeof(R) == 0,
                  "unsupported native result type: use void, int32_t, float, bool, const char16_t*, "
                  "a pointer or ScriptObject");
};

template <>
struct Result<void> {};

template <>
struct Result<int32_t> {
    static SQInteger push(HSQUIRRELVM vm, int32_t r) {
        sq_pushinteger(vm, r);
        return 1;
    }
};

template <>
struct Result<float> {
    static SQInteger push(HSQUIRRELVM vm, float r) {
        sq_pushfloat(vm, r);
        return 1;
    }
};

template <>
struct Result<bool> {
    static SQInteger push(HSQUIRRELVM vm, bool r) {
        sq_pushbool(vm, r ? SQTrue : SQFalse);
        return 1;
    }
};

template <>
struct Result<const char16_t*> {
    static SQInteger push(HSQUIRRELVM vm, const char16_t* r) {
        if (r)
            sq_pushstring(vm, r, -1);
        else
            sq_pushnull(vm);
        return 1;
    }
};

template <>
struct Result<ScriptObject> {
    static SQInteger push(HSQUIRRELVM vm, const ScriptObject& r) {
        sq_pushobject(vm, r.object);
        return 1;
    }
};

// A null pointer reaches the script as a user pointer whose value is null, not as null.
template <class T>
struct Result<T*, std::enable_if_t<std::is_void_v<T> || std::is_class_v<T>>> {
    static_assert(!isHandedByToken<std::remove_cv_t<T>>(), "return a tz::Handle<T> for an object handed by token");
    static SQInteger push(HSQUIRRELVM vm, T* r) {
        sq_pushuserpointer(vm, const_cast<void*>(static_cast<const void*>(r)));
        return 1;
    }
};

template <class... P>
struct Params {
    static constexpr std::size_t count = sizeof...(P);
    using Types = std::tuple<P...>;
    using Storage = std::tuple<typename ArgOf<P>::Storage...>;

    // Stack index of each parameter: script arguments from 2 on, in source order.
    static constexpr std::array<int32_t, count> indices() {
        std::array<int32_t, count> r{};
        int32_t next = 2;
        std::size_t k = 0;
        ((r[k++] = ArgOf<P>::fromStack ? next++ : 0), ...);
        return r;
    }

    static constexpr bool vmFirstOnly() {
        std::size_t k = 0;
        bool ok = true;
        ((ok = ok && (!std::is_same_v<std::remove_cv_t<P>, HSQUIRRELVM> || k == 0), ++k), ...);
        return ok;
    }
    static_assert(vmFirstOnly(), "HSQUIRRELVM may only be a native's first parameter");

    template <std::size_t I>
    static void readOne(Storage& s, const ScriptArgs& a) {
        using P_I = std::tuple_element_t<I, Types>;
        std::get<I>(s) = ArgOf<P_I>::read(a, indices()[I]);
    }

    // The last parameter is read first.
    template <std::size_t... I>
    static void readAll(Storage& s, const ScriptArgs& a, std::index_sequence<I...>) {
        (readOne<count - 1 - I>(s, a), ...);
    }

    static void read(Storage& s, const ScriptArgs& a) { readAll(s, a, std::make_index_sequence<count>{}); }

    template <class F, std::size_t... I>
    static decltype(auto) apply(F&& f, Storage& s, std::index_sequence<I...>) {
        return f(ArgOf<std::tuple_element_t<I, Types>>::pass(std::get<I>(s))...);
    }
};

template <class Sig>
struct Signature;

template <class R, class... P>
struct Signature<R(P...)> {
    using Result = R;
    using Params = scriptbind::Params<P...>;
};

template <class R, class... P>
struct Signature<R(P...) const> {
    using Result = R;
    using Params = scriptbind::Params<P...>;
};

// Reads, calls through f, pushes; 0 or 1 values left on the stack.
template <class Sig, class F>
SQInteger readCallPush(F&& f, const ScriptArgs& args) {
    using S = Signature<Sig>;
    using R = typename S::Result;
    using Ps = typename S::Params;
    typename Ps::Storage storage;
    Ps::read(storage, args);
    if constexpr (std::is_void_v<R>) {
        Ps::apply(f, storage, std::make_index_sequence<Ps::count>{});
        return 0;
    } else {
        return Result<std::remove_cvref_t<R>>::push(args.vm,
                                                    Ps::apply(f, storage, std::make_index_sequence<Ps::count>{}));
    }
}

// A class whose objects are instance user data may name the type tag its script class
// carries; its methods then refuse instances of other classes.
template <class C>
SQUserPointer classTypeTag() {
    if constexpr (requires { C::scriptTypeTag(); })
        return C::scriptTypeTag();
    else
        return nullptr;
}

} // namespace scriptbind

// The reader and caller of a plain native.
template <class Sig>
SQInteger scriptInvoke(Sig* fn, const ScriptArgs& args) {
    return scriptbind::readCallPush<Sig>([fn](auto&&... a) -> decltype(auto) { return fn(a...); }, args);
}

// The entry point Squirrel calls: the bound pointer comes from the free variable at the last
// index of the call.
template <class Sig>
SQInteger scriptDispatch(HSQUIRRELVM vm) {
    ScriptArgs args(vm);
    void* payload = args.getUserData(args.count, sizeof(Sig*));
    if (!payload) return 0;
    Sig* fn = nullptr;
    std::memcpy(&fn, payload, sizeof fn);
    return scriptInvoke<Sig>(fn, args);
}

// The reader and caller of a method: self is the instance's user data.
template <class C, class Sig>
SQInteger scriptInvokeMethod(C* self, Sig C::*fn, const ScriptArgs& args) {
    return scriptbind::readCallPush<Sig>([self, fn](auto&&... a) -> decltype(auto) { return (self->*fn)(a...); },
                                         args);
}

template <class C, class Sig>
SQInteger scriptDispatchMethod(HSQUIRRELVM vm) {
    ScriptArgs args(vm);
    auto* self = static_cast<C*>(args.getInstanceUp(1, scriptbind::classTypeTag<C>()));
    void* payload = args.getUserData(args.count, sizeof(Sig C::*));
    // Without an object or a bound method there is nothing to call.
    if (!self || !payload) return 0;
    Sig C::*fn = nullptr;
    std::memcpy(&fn, payload, sizeof fn);
    return scriptInvokeMethod<C, Sig>(self, fn, args);
}

template <class Sig>
ScriptObject& ScriptObject::bindFunction(const char16_t* name, Sig* fn) {
    static_assert(std::is_function_v<Sig>, "bindFunction takes a function");
    bindNative(name, &scriptDispatch<Sig>, &fn, sizeof fn);
    return *this;
}

template <class Sig, class C>
ScriptObject& ScriptObject::bindFunction(const char16_t* name, Sig C::*fn) {
    static_assert(std::is_function_v<Sig>, "bindFunction takes a member function");
    bindNative(name, &scriptDispatchMethod<C, Sig>, &fn, sizeof fn);
    return *this;
}
