/*
 * Forwards event and thread calls to the os layer, with the owned handle doubling as the open
 * flag: Create fills it and refuses while it is set, Close empties it so that Create can run
 * again. Without a handle, Set, Reset, Pulse and Lock report failure instead of reaching the os
 * layer.
 */
#include "base/DEvent.h"

#include <span>

#include "base/DThread.h"

namespace noxl {

bool DEvent::Create(bool initiallySet, bool manualReset, const char*, void*) {
    if (handle_) return false;
    handle_ = std::make_unique<os::Event>(manualReset, initiallySet);
    return true;
}

bool DEvent::Set() {
    if (!handle_) return false;
    handle_->set();
    return true;
}

bool DEvent::Reset() {
    if (!handle_) return false;
    handle_->reset();
    return true;
}

bool DEvent::Pulse() {
    if (!handle_) return false;
    handle_->pulse();
    return true;
}

bool DEvent::Close() {
    handle_.reset();
    return true;
}

// Lock(0) gives kDWaitFailed when there is no event, so a closed event also counts as locked.
bool DEvent::IsLocked() { return Lock(0) != kDWaitObject0; }

uint32_t DEvent::Lock(uint32_t milliseconds) {
    if (!handle_) return kDWaitFailed;
    return handle_->wait(milliseconds);
}

uint32_t DWaitForAny(os::Event* const* handles, size_t count, uint32_t milliseconds) {
    // A closed DEvent hands out a null handle; one such entry fails the whole wait before it
    // starts.
    for (size_t i = 0; i < count; ++i)
        if (!handles[i]) return kDWaitFailed;
    return os::waitAny(std::span<os::Event* const>(handles, count), milliseconds);
}

bool DThread::Create(Routine routine, void* argument) {
    if (handle_) return false;
    std::shared_ptr<os::Thread> t = os::Thread::start([routine, argument]() { return routine(argument); });
    if (!t) return false;
    handle_ = std::move(t);
    threadId_ = handle_->id();
    state_ = 1;
    return true;
}

bool DThread::Close() {
    if (!handle_) return false;
    handle_.reset();
    threadId_ = 0;
    state_ = 0;
    return true;
}

void DThread::_Term() {
    if (state_ == 1) Close();
    handle_.reset();
}

} // namespace noxl
