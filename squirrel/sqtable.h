// Tables with Squirrel 2.2's node layout: a power-of-two node array with chained collisions and
// a free position that only moves down, so insertion and iteration order match the reference.
#pragma once
#include "squirrel/sqobject.h"

namespace sq {

struct Table : Collectable {
    struct Node {
        Value key;
        Value val;
        Node* next = nullptr;
    };
    Node* nodes = nullptr;
    uint32_t size = 0;
    uint32_t count = 0;
    Node* firstFree = nullptr;
    Value delegate;  // a table or null

    Table(SharedState* s, uint32_t slots);
    ~Table() override;
    static Table* create(SharedState* s, uint32_t slots = 0);

    inline Node* find(const Value& key) const;
    bool get(const Value& key, Value& out) const {
        if (Node* n = find(key)) {
            out = n->val;
            return true;
        }
        return false;
    }
    // Sets an existing slot; false when the key is missing.
    bool set(const Value& key, const Value& val) {
        if (Node* n = find(key)) {
            n->val = val;
            return true;
        }
        return false;
    }
    // Creates or overwrites a slot. The key must not be null.
    void newSlot(const Value& key, const Value& val);
    bool remove(const Value& key);
    void clear();
    // Iteration: from index `pos`, the next used node; returns the position after it or -1.
    int32_t next(int32_t pos, Value& key, Value& val) const;
    Table* clone() const;

    void markChildren(Collector& c) override;
    void finalize() override;

private:
    void allocNodes(uint32_t n);
    void rehash(bool force);
    Node* mainPosition(const Value& key) const;
};

inline bool keysEqual(const Value& a, const Value& b) { return a.type == b.type && a.raw == b.raw; }

inline uint32_t hashKey(const Value& key) {
    switch (key.type) {
    case OT_STRING: return key.s->hash;
    case OT_INTEGER: return uint32_t(key.i);
    case OT_BOOL: return key.b ? 1u : 0u;
    case OT_FLOAT: return uint32_t(floatToInt(key.f));
    case OT_USERPOINTER: return uint32_t(reinterpret_cast<uintptr_t>(key.up) >> 3);
    default: return key.isRef() ? key.rc->serial : 0u;
    }
}

inline Table::Node* Table::find(const Value& key) const {
    if (key.type == OT_NULL) return nullptr;
    for (Node* n = nodes + (hashKey(key) & (size - 1)); n; n = n->next)
        if (keysEqual(n->key, key)) return n;
    return nullptr;
}

} // namespace sq
