// Objects of the match as native arguments and results: tz::Handle<T> is the one binding
// type for every object a script holds by token (game/HandleRegistry.h).
//
// A native names the kind it wants by its parameter type and returns an object the same way:
//
//     void playerSetCurrentAnimation(HSQUIRRELVM vm, tz::Handle<tz::AnimationEntry> entry) {
//         if (!entry) return;                 // refused (already reported): do nothing
//         ... entry->geometry ...
//     }
//     tz::Handle<tz::Geometry> playerLoadGeometry(HSQUIRRELVM vm, const char16_t* name) {
//         tz::Geometry* g = ...;
//         return g;                           // the script receives g's token
//     }
//     void playerSetAttackDefine(HSQUIRRELVM vm, tz::HandleOrNone<tz::AttackDefinition> a);
//
// and is bound with ScriptObject::bindFunction like any other; the script-side signature
// stays p (user pointer) or i (integer), as the kind's form says. Take handles by value.
// The registry only says that the object is live and of that kind; whose it is (an attack of
// the calling player, a geometry of this object) the native checks itself.
//
// Reading (the argument's stack index i):
//   - the value must have the kind's form: a user pointer, or an integer (a float is
//     truncated, as for any integer argument). Anything else, or a missing argument, is the
//     reader's fatal "get user pointer from stack(i)" / "get integer from stack(i)".
//   - 0 (the null user pointer, or integer 0) means none. Handle<T> refuses it with the same
//     message; HandleOrNone<T> reads it as null without a report.
//   - any other value is looked up in the registry of the VM's match (the VM's owner A, which
//     must be the Engine its script host serves). A token that was ended, one of another
//     kind, one never handed out, or any token in a VM that belongs to no match (tests, the
//     configuration script, a script's own thread) is refused with the same message.
//   - a refused read passes null on, as every reader passes its fallback, so a native always
//     checks its handle before use.
// Returning: a Handle<T> pushes its object's token in the kind's form (user pointer or
// integer); null, or an object whose token has ended, pushes 0 in that form.
#pragma once
#include <cstdint>
#include <type_traits>

#include "game/HandleRegistry.h"
#include "script/ScriptObject.h"

namespace tz {

enum class HandleNone : uint8_t { refused, allowed };

template <class T, HandleNone None = HandleNone::refused>
class Handle {
public:
    Handle() = default;
    // Implicit, so that a native returns its object as it is.
    Handle(T* object) : object_(object) {}

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // The token the script sees: 0 for none or an ended token.
    uint64_t token() const {
        static_assert(std::is_same_v<std::remove_cv_t<decltype(T::kHandleKind)>, HandleKind>,
                      "T declares static constexpr tz::HandleKind kHandleKind");
        static_assert(std::is_same_v<decltype(T::token), HandleToken>, "T holds its token as tz::HandleToken token");
        return object_ ? object_->token.value() : 0;
    }

private:
    T* object_ = nullptr;
};

template <class T>
using HandleOrNone = Handle<T, HandleNone::allowed>;

// The registry of the match that vm belongs to, or null when the VM serves no match.
HandleRegistry* handleRegistryOf(HSQUIRRELVM vm);
// The argument reader and the result pusher behind Handle (see the top of this file).
void* readHandle(const ScriptArgs& args, int32_t index, HandleKind kind, bool noneAllowed);
// The reader's refusal of the argument at stack index, for a native that refuses a live token
// of the right kind that is not its own (an attack of the other player).
void reportRefusedHandle(HandleKind kind, int32_t index);
void pushHandle(HSQUIRRELVM vm, HandleKind kind, uint64_t token);

} // namespace tz

namespace scriptbind {

template <class T, tz::HandleNone None>
struct Arg<tz::Handle<T, None>> {
    static constexpr bool fromStack = true;
    using Storage = tz::Handle<T, None>;
    static Storage read(const ScriptArgs& a, int32_t i) {
        return static_cast<T*>(tz::readHandle(a, i, T::kHandleKind, None == tz::HandleNone::allowed));
    }
    static Storage pass(Storage& s) { return s; }
};

template <class T, tz::HandleNone None>
struct Result<tz::Handle<T, None>> {
    static SQInteger push(HSQUIRRELVM vm, const tz::Handle<T, None>& r) {
        tz::pushHandle(vm, T::kHandleKind, r.token());
        return 1;
    }
};

} // namespace scriptbind
