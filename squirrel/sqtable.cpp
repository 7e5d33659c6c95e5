/*
 * Stores key and value pairs in a power-of-two node array, chaining colliding keys through next
 * links and taking spare nodes from firstFree as it moves down. Insertion rebuilds the array
 * through rehash when no spare node is left, and rehash in turn reinserts through newSlot. Node
 * pointers must not be kept across newSlot, remove or clear, since these can move entries or
 * replace the array.
 */
#include "squirrel/sqtable.h"

#include "squirrel/sqgc.h"

namespace sq {

Table::Table(SharedState* s, uint32_t slots) : Collectable(s) {
    // Doubling from 4 keeps the size a power of two, which the mask in mainPosition needs: 5 slots
    // give 8 nodes.
    uint32_t n = 4;
    while (n < slots && n < (1u << 24)) n <<= 1;
    allocNodes(n);
}

Table::~Table() { delete[] nodes; }

void Table::allocNodes(uint32_t n) {
    // The previous array is not freed here; rehash still reads it and clone deletes it beforehand.
    nodes = new Node[n];
    size = n;
    count = 0;
    firstFree = nodes + n - 1;
}

Table::Node* Table::mainPosition(const Value& key) const { return nodes + (hashKey(key) & (size - 1)); }

void Table::newSlot(const Value& key, const Value& val) {
    if (Node* n = find(key)) {
        n->val = val;
        return;
    }
    Node* mp = mainPosition(key);
    if (!mp->key.isNull()) {
        Node* e = firstFree;
        Node* other = mainPosition(mp->key);
        if (mp > e && other != mp) {
            // The occupant is out of its main position: move it to the free node.
            while (other->next != mp) other = other->next;
            other->next = e;
            e->key = std::move(mp->key);
            e->val = std::move(mp->val);
            e->next = mp->next;
            mp->next = nullptr;
            mp->val.setNull();
        } else {
            // The occupant stays, and the new key takes the free node, linked directly behind it.
            e->next = mp->next;
            mp->next = e;
            mp = e;
        }
    }
    mp->key = key;
    for (;;) {
        // One wholly unused node must remain after each insertion, ready for the next collision. A
        // removed node that still has a next link does not qualify. The fourth key in a 4-node
        // table finds none, and count 3 then makes rehash double to 8.
        if (firstFree->key.isNull() && firstFree->next == nullptr) {
            mp->val = val;
            count++;
            return;
        }
        if (firstFree == nodes) break;
        firstFree--;
    }
    // Full: rebuild (the new key goes along with a null value) and store the value there.
    rehash(true);
    Node* n = find(key);
    n->val = val;
}

void Table::rehash(bool force) {
    // With 8 nodes, a count of 6 or more doubles the array and 2 or less halves it; 3 to 5
    // rebuilds at the same size only when forced.
    uint32_t s = size, c = count;
    uint32_t ns;
    if (c >= s - s / 4)
        ns = s * 2;
    else if (c <= s / 4 && s > 4)
        ns = s / 2;
    else if (force)
        ns = s;
    else
        return;
    Node* old = nodes;
    allocNodes(ns);
    for (uint32_t i = 0; i < s; ++i) {
        if (!old[i].key.isNull()) newSlot(old[i].key, old[i].val);
    }
    delete[] old;
}

bool Table::remove(const Value& key) {
    Node* n = find(key);
    if (!n) return false;
    // The next link stays, because keys further down the chain are reached through this node.
    n->key.setNull();
    n->val.setNull();
    count--;
    rehash(false);
    return true;
}

void Table::clear() {
    for (uint32_t i = 0; i < size; ++i) {
        nodes[i].key.setNull();
        nodes[i].val.setNull();
    }
    count = 0;
    rehash(true);
}

int32_t Table::next(int32_t pos, Value& key, Value& val) const {
    for (uint32_t i = uint32_t(pos < 0 ? 0 : pos); i < size; ++i) {
        if (!nodes[i].key.isNull()) {
            key = nodes[i].key;
            val = nodes[i].val;
            return int32_t(i + 1);
        }
    }
    return -1;
}

Table* Table::create(SharedState* s, uint32_t slots) { return new Table(s, slots); }

Table* Table::clone() const {
    Table* t = new Table(ss, 0);
    // An equal node count leaves room to reinsert the entries without a rebuild.
    if (t->size != size) {
        delete[] t->nodes;
        t->allocNodes(size);
    }
    for (uint32_t i = 0; i < size; ++i)
        if (!nodes[i].key.isNull()) t->newSlot(nodes[i].key, nodes[i].val);
    t->delegate = delegate;
    return t;
}

void Table::markChildren(Collector& c) {
    for (uint32_t i = 0; i < size; ++i) {
        c.mark(nodes[i].key);
        c.mark(nodes[i].val);
    }
    c.mark(delegate);
}

void Table::finalize() {
    delegate.setNull();
    for (uint32_t i = 0; i < size; ++i) {
        nodes[i].key.setNull();
        nodes[i].val.setNull();
        nodes[i].next = nullptr;
    }
    count = 0;
    firstFree = nodes + size - 1;
}

} // namespace sq
