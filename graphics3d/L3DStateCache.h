// The device's cache of render, sampler and texture-stage states and stage textures. Callers
// set what they want; a flush sends only the cells whose wanted value differs from the value
// last sent, and a reset returns only the cells that differ from the engine's defaults. Each
// group keeps two intrusive lists through its cells: dirty (wanted != applied) and changed
// (wanted != default); new members go in at the head. No allocation after set-up.
#pragma once
#include <cstdint>

namespace l3d {

enum : uint32_t {
    kCellKnown = 1,   // the state is cached
    kCellDirty = 2,   // wanted != applied: in the dirty list
    kCellChanged = 4, // wanted != default: in the changed list
};

template <class V>
struct L3DStateCell {
    uint32_t flags = 0;
    uint32_t unit = 0; // sampler or stage number (0 for render states)
    uint32_t type = 0; // state number within its group
    V wanted{};
    V applied{};
    V def{};
    L3DStateCell* dirtyPrev = nullptr;
    L3DStateCell* dirtyNext = nullptr;
    L3DStateCell* changedPrev = nullptr;
    L3DStateCell* changedNext = nullptr;
};

// The heads of one group's two lists, and the group's cells.
template <class V, uint32_t N>
struct L3DStateGroup {
    using Cell = L3DStateCell<V>;
    static constexpr uint32_t kCount = N;
    Cell cells[N];
    Cell* dirty = nullptr;
    Cell* changed = nullptr;

    // Wants the value for the cell (which must be known) and keeps both lists exact.
    void Set(Cell& c, V value) {
        if (c.wanted == value) return;
        c.wanted = value;
        if (c.wanted == c.applied) {
            if (c.flags & kCellDirty) unlink(c, kCellDirty, dirty, &Cell::dirtyPrev, &Cell::dirtyNext);
        } else if (!(c.flags & kCellDirty)) {
            link(c, kCellDirty, dirty, &Cell::dirtyPrev, &Cell::dirtyNext);
        }
        if (c.wanted == c.def) {
            if (c.flags & kCellChanged) unlink(c, kCellChanged, changed, &Cell::changedPrev, &Cell::changedNext);
        } else if (!(c.flags & kCellChanged)) {
            link(c, kCellChanged, changed, &Cell::changedPrev, &Cell::changedNext);
        }
    }

    // Sends every dirty cell, most recently dirtied first; the list ends empty. The links
    // of flushed cells are left as they are: they are rewritten on the next insertion.
    template <class Send>
    void Flush(Send&& send) {
        for (Cell* c = dirty; c; c = c->dirtyNext) {
            send(*c);
            c->applied = c->wanted;
            c->flags &= ~kCellDirty;
        }
        dirty = nullptr;
    }

    // Every changed cell back to its default (no device call).
    void Reset() {
        while (changed) Set(*changed, changed->def);
    }

    // Every known cell: wanted = applied = default, sent in index order; both lists empty.
    template <class Send>
    void ApplyDefaults(Send&& send) {
        for (Cell& c : cells) {
            if (!(c.flags & kCellKnown)) continue;
            c.wanted = c.applied = c.def;
            c.flags = kCellKnown;
            send(c);
        }
        dirty = changed = nullptr;
    }

    // All cells unknown and empty, both heads null.
    void Clear() {
        for (Cell& c : cells) c = Cell();
        dirty = changed = nullptr;
    }

    void Know(uint32_t index, uint32_t unit, uint32_t type, V def) {
        Cell& c = cells[index];
        c.flags = kCellKnown;
        c.unit = unit;
        c.type = type;
        c.wanted = c.applied = c.def = def;
    }

    uint32_t CountList(bool dirtyList) const {
        uint32_t n = 0;
        for (const Cell* c = dirtyList ? dirty : changed; c; c = dirtyList ? c->dirtyNext : c->changedNext) ++n;
        return n;
    }

private:
    static void link(Cell& c, uint32_t bit, Cell*& head, Cell* Cell::*prev, Cell* Cell::*next) {
        c.flags |= bit;
        c.*prev = nullptr;
        c.*next = head;
        if (head) head->*prev = &c;
        head = &c;
    }
    static void unlink(Cell& c, uint32_t bit, Cell*& head, Cell* Cell::*prev, Cell* Cell::*next) {
        c.flags &= ~bit;
        if (c.*prev) (c.*prev)->*next = c.*next;
        else head = c.*next;
        if (c.*next) (c.*next)->*prev = c.*prev;
    }
};

} // namespace l3d
