// Arrays: a vector of values.
#pragma once
#include "squirrel/sqobject.h"

namespace sq {

struct Array : Collectable {
    std::vector<Value> values;
    Array(SharedState* s, size_t n) : Collectable(s), values(n) {}
    static Array* create(SharedState* s, size_t n = 0) { return new Array(s, n); }
    void markChildren(Collector& c) override;
    // Destroys the held values, and so their references to other objects, but leaves the Array
    // itself in place with size zero.
    void finalize() override { values.clear(); }
};

} // namespace sq
