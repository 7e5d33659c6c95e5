// A recursive critical section. The lock needs no run-time set-up, so sections work in
// static objects whatever order the initialisers run in.
#pragma once
#include "base/DObject.h"
#include "os/sync/sync.h"

namespace noxl {

class DSection : public DObject {
public:
    DSection() = default;
    ~DSection() override = default;
    DSection(const DSection&) = delete;
    DSection& operator=(const DSection&) = delete;

    void Lock() { m_.lock(); }
    void Unlock() { m_.unlock(); }
    // For std::lock_guard and friends.
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }

private:
    os::RecursiveMutex m_;
};

// Holds a section for a scope.
class DSectionLock {
public:
    explicit DSectionLock(DSection& s) : s_(s) { s_.Lock(); }
    ~DSectionLock() { s_.Unlock(); }
    DSectionLock(const DSectionLock&) = delete;
    DSectionLock& operator=(const DSectionLock&) = delete;

private:
    DSection& s_;
};

} // namespace noxl
