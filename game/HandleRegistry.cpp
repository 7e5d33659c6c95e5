/*
 * Hands out the tokens by which scripts name native objects and resolves them again. add counts up
 * in the sequence and form of the object's kind and files the object in the map of that form; find
 * and end look there and also compare the kind. HandleToken ties one such entry to the life of its
 * object.
 */
#include "game/HandleRegistry.h"

#include "game/MatchMessages.h"
#include "platform/brkLog.h"

namespace tz {

namespace {

struct Layout {
    uint64_t base, step, capacity;  // tokens base + step x n, n from 1 to capacity
};

// Each sequence's range ends below the next one's base, so no token is in two ranges.
constexpr Layout layoutOf(HandleSequence sequence, HandleForm form) {
    const bool local = sequence == HandleSequence::local;
    if (form == HandleForm::userPointer)
        return {local ? HandleRegistry::kLocalPointerBase : 0, HandleRegistry::kPointerStep,
                (HandleRegistry::kLocalPointerBase / HandleRegistry::kPointerStep) - 1};
    return {local ? HandleRegistry::kLocalIntegerBase : 0, 1, HandleRegistry::kLocalIntegerBase - 1};
}

static_assert(layoutOf(HandleSequence::simulation, HandleForm::userPointer).capacity * HandleRegistry::kPointerStep <
              HandleRegistry::kLocalPointerBase);
// The last local pointer token is 2^62 + (2^59 - 1) x 8 = 2^63 - 8, which keeps the top bit clear.
static_assert(HandleRegistry::kLocalPointerBase +
                  layoutOf(HandleSequence::local, HandleForm::userPointer).capacity * HandleRegistry::kPointerStep <
              uint64_t{1} << 63);
static_assert(HandleRegistry::kLocalIntegerBase + layoutOf(HandleSequence::local, HandleForm::integer).capacity ==
              uint64_t{INT32_MAX});

} // namespace

uint64_t HandleRegistry::add(HandleKind kind, void* object) {
    if (!object) return 0;
    const HandleSequence sequence = sequenceOf(kind);
    const HandleForm form = formOf(kind);
    uint64_t& count = counts_[static_cast<int>(sequence)][static_cast<int>(form)];
    const Layout layout = layoutOf(sequence, form);
    // Tested before the count goes up, so a spent sequence stays at its capacity and keeps
    // refusing.
    if (count >= layout.capacity) {
        brkLogf(BRENK_LOG_ERR, msg::kHandlesSpent, "tz::HandleRegistry::add");
        return 0;
    }
    // Raised first, so n starts at 1 and token 0 stays free to mean none: the first geometry gets
    // 0 + 8 x 1 = 8.
    ++count;
    const uint64_t token = layout.base + layout.step * count;
    mapOf(kind).emplace(token, Entry{kind, object});
    return token;
}

void HandleRegistry::end(HandleKind kind, uint64_t token) {
    Map& map = mapOf(kind);
    auto it = map.find(token);
    if (it != map.end() && it->second.kind == kind) map.erase(it);
}

void* HandleRegistry::find(HandleKind kind, uint64_t token) const {
    const Map& map = mapOf(kind);
    auto it = map.find(token);
    return it != map.end() && it->second.kind == kind ? it->second.object : nullptr;
}

uint64_t HandleRegistry::issued(HandleSequence sequence) const {
    const uint64_t* row = counts_[static_cast<int>(sequence)];
    return row[0] + row[1];
}

void HandleToken::begin(HandleRegistry& registry, HandleKind kind, void* object) {
    end();
    value_ = registry.add(kind, object);
    // A refused add leaves registry_ null, so the later end() does nothing.
    registry_ = value_ ? &registry : nullptr;
    kind_ = kind;
}

// Clearing registry_ makes a second call do nothing, such as the destructor's after an early end.
void HandleToken::end() {
    if (registry_) registry_->end(kind_, value_);
    registry_ = nullptr;
    value_ = 0;
}

} // namespace tz
