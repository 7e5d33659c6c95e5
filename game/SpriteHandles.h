// What the guide's script holds of its sprite objects: tokens of this machine's own sequence
// (the two machines of a network match may make different sprites), never addresses. A token
// is looked up among the live objects of the kind a native wants, so a stale token or one of
// another kind is refused; a token ends when its object is freed.
#pragma once
#include <cstdint>
#include <unordered_map>

#include "game/Sprite.h"

namespace tz {

enum class SpriteKind : uint8_t { Image, Font, Renderer, Rect };

template <class T> struct SpriteKindOf;
template <> struct SpriteKindOf<SpriteImage> { static constexpr SpriteKind value = SpriteKind::Image; };
template <> struct SpriteKindOf<SpriteFont> { static constexpr SpriteKind value = SpriteKind::Font; };
template <> struct SpriteKindOf<SpriteRenderer> { static constexpr SpriteKind value = SpriteKind::Renderer; };
template <> struct SpriteKindOf<SpriteRect> { static constexpr SpriteKind value = SpriteKind::Rect; };

class SpriteHandles : public SpriteWatcher {
public:
    // The token of a new object (null for none).
    template <class T>
    void* issue(T* object) {
        return issueOf(SpriteKindOf<T>::value, object);
    }
    // The live object of the kind behind a token, or null.
    template <class T>
    T* find(const void* token) const {
        return static_cast<T*>(findOf(SpriteKindOf<T>::value, token));
    }
    void spriteGone(const void* object) override;
    size_t live() const { return byToken_.size(); }

private:
    void* issueOf(SpriteKind kind, void* object);
    void* findOf(SpriteKind kind, const void* token) const;
    struct Entry {
        SpriteKind kind;
        void* object;
    };
    uintptr_t next_ = 1;
    std::unordered_map<uintptr_t, Entry> byToken_;
    std::unordered_map<const void*, uintptr_t> byObject_;
};

} // namespace tz
