// The cycle collector: reference counting frees most objects; this frees unreachable rings.
#pragma once
#include <vector>

#include "squirrel/sqobject.h"

namespace sq {

class Collector {
public:
    // Works in the given (empty) lists, reusing their storage.
    Collector(std::vector<Collectable*> orderList, std::vector<Collectable*> pendingList)
        : order(std::move(orderList)), pending_(std::move(pendingList)) {}
    Collector() = default;
    void mark(const Value& v) {
        if ((v.type & kRefCounted) && v.type != OT_STRING) markObject(v);
    }
    void markObject(const Value& v);
    void drain();
    std::vector<Collectable*> releasePending() { return std::move(pending_); }
    std::vector<Collectable*> order;  // marked objects, in marking order

private:
    std::vector<Collectable*> pending_;
};

// Marks from every root of the shared state and frees what is left; returns the number of
// unreachable objects visited.
int32_t collectGarbage(SharedState* ss);

// Frees every object of the VM's state and the state itself.
void closeVM(VM* vm);

} // namespace sq
