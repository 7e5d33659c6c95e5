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

    Node* find(const Value& key) const;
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

uint32_t hashKey(const Value& key);

inline bool keysEqual(const Value& a, const Value& b) { return a.type == b.type && a.raw == b.raw; }

} // namespace sq
