/*
 * Keeps two maps in step, token to object and object to token, so spriteGone can go from a freed
 * object's address to its token and drop both entries; tokens count up from 1, leaving null for no
 * object.
 */
#include "game/SpriteHandles.h"

namespace tz {

void* SpriteHandles::issueOf(SpriteKind kind, void* object) {
    if (!object) return nullptr;
    const uintptr_t token = next_++;
    byToken_[token] = {kind, object};
    byObject_[object] = token;
    return reinterpret_cast<void*>(token);
}

void* SpriteHandles::findOf(SpriteKind kind, const void* token) const {
    auto it = byToken_.find(reinterpret_cast<uintptr_t>(token));
    return it != byToken_.end() && it->second.kind == kind ? it->second.object : nullptr;
}

void SpriteHandles::spriteGone(const void* object) {
    auto it = byObject_.find(object);
    if (it == byObject_.end()) return;
    byToken_.erase(it->second);
    byObject_.erase(it);
}

} // namespace tz
