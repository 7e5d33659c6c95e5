// The match's registry of the live objects its scripts hold. Scripts never see an address:
// every object handed to a script gets a token here, and every token a script passes back is
// looked up here before use, so a stale token or one of another kind is refused instead of
// touching freed or foreign memory.
//
// Two sequences hand out tokens:
//   simulation  geometries, animation entries, attacks, bullet types, bullet motions. Made in
//               the same order on both peers of a network match, so both see the same tokens
//               (they reach script tables and the state hash).
//   local       sprite images, fonts, renderers, rects: what only this machine's guide makes.
//               A guide that makes other sprites on each machine cannot shift the
//               simulation's tokens.
// Two forms of token:
//   user pointer  a multiple of 8, never null: Squirrel hashes user pointers by their value
//                 shifted right by 3, so consecutive tokens fall into distinct buckets.
//                 Simulation: 8, 16, 24, ...; local: 2^62 + 8, 2^62 + 16, ...
//   integer       a positive int32, never 0 (0 means none to the natives).
//                 Simulation: 1, 2, 3, ... up to 2^30 - 1; local: 2^30 + 1 ... 2^31 - 1.
// No token is handed out twice within one match (one registry), and the two sequences never
// produce the same token. All kinds of one form share one counter per sequence, so a token of
// one kind is never also a token of another.
//
// The registry does not own the objects. An object holds its token in a HandleToken member,
// which ends the token when the object goes; a token can also be ended early while its object
// lives on (a destroyed sprite image stays alive until its last rect goes, but its token ends
// at once).
//
// A class handed to scripts declares its kind and holds its token, by these names:
//     struct Geometry {
//         static constexpr tz::HandleKind kHandleKind = tz::HandleKind::geometry;
//         tz::HandleToken token;  // token.begin(match.handles(), this) once it is live
//         ...
//     };
// One class per kind. Natives take and return such objects as tz::Handle<T>
// (game/ScriptHandle.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace tz {

enum class HandleKind : uint8_t {
    // simulation, user pointers
    geometry,
    animationEntry,
    // simulation, integers
    attack,
    bulletType,
    bulletMotion,
    // local, user pointers
    spriteImage,
    spriteFont,
    spriteRenderer,
    spriteRect,
};

enum class HandleSequence : uint8_t { simulation, local };
enum class HandleForm : uint8_t { userPointer, integer };

constexpr HandleSequence sequenceOf(HandleKind kind) {
    return kind >= HandleKind::spriteImage ? HandleSequence::local : HandleSequence::simulation;
}
constexpr HandleForm formOf(HandleKind kind) {
    return kind >= HandleKind::attack && kind <= HandleKind::bulletMotion ? HandleForm::integer
                                                                          : HandleForm::userPointer;
}

class HandleRegistry {
public:
    static constexpr uint64_t kPointerStep = 8;
    static constexpr uint64_t kLocalPointerBase = uint64_t{1} << 62;
    static constexpr uint64_t kLocalIntegerBase = uint64_t{1} << 30;

    HandleRegistry() = default;
    HandleRegistry(const HandleRegistry&) = delete;
    HandleRegistry& operator=(const HandleRegistry&) = delete;

    // A new token for a live object of that kind (object not null). 0 only when the kind's
    // sequence has handed out every token it has: reported as a fatal error.
    uint64_t add(HandleKind kind, void* object);
    // Ends a token: later look-ups give null; the object is not touched. Ending 0, an ended
    // token or a token of another kind does nothing.
    void end(HandleKind kind, uint64_t token);
    // The live object of that kind under token; null for 0, a stale token, a token of another
    // kind, or one never handed out.
    void* find(HandleKind kind, uint64_t token) const;
    template <class T>
    T* find(uint64_t token) const {
        return static_cast<T*>(find(T::kHandleKind, token));
    }

    // Tokens handed out so far by one sequence (both forms); the simulation's count is part of
    // the simulated state.
    uint64_t issued(HandleSequence sequence) const;
    // Tokens not yet ended.
    size_t liveCount() const { return pointers_.size() + integers_.size(); }

private:
    struct Entry {
        HandleKind kind;
        void* object;
    };
    using Map = std::unordered_map<uint64_t, Entry>;
    const Map& mapOf(HandleKind kind) const { return formOf(kind) == HandleForm::integer ? integers_ : pointers_; }
    Map& mapOf(HandleKind kind) { return formOf(kind) == HandleForm::integer ? integers_ : pointers_; }

    // Tokens handed out per sequence (index: HandleSequence) and form (index: HandleForm).
    uint64_t counts_[2][2] = {};
    Map pointers_;
    Map integers_;
};

// One object's token: begun once the object is live, ended by end() or by the destructor.
// The registry must outlive it. Neither copied nor moved: the registry points at the object
// that holds it.
class HandleToken {
public:
    HandleToken() = default;
    ~HandleToken() { end(); }
    HandleToken(const HandleToken&) = delete;
    HandleToken& operator=(const HandleToken&) = delete;

    // Registers object under a new token of T's kind (a token already held is ended first).
    template <class T>
    void begin(HandleRegistry& registry, T* object) {
        begin(registry, T::kHandleKind, object);
    }
    void begin(HandleRegistry& registry, HandleKind kind, void* object);
    // The object stays as it is; scripts holding the token are refused from now on.
    void end();

    // The token scripts see: a user pointer's value or an integer handle; 0 once ended.
    uint64_t value() const { return value_; }
    HandleKind kind() const { return kind_; }

private:
    HandleRegistry* registry_ = nullptr;
    uint64_t value_ = 0;
    HandleKind kind_ = HandleKind::geometry;
};

} // namespace tz
