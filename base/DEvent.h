// Events and the lockable-object interface they implement. Used by the audio streams:
// one refill thread per stream waits on "notification or control".
#pragma once
#include <cstdint>
#include <memory>

#include "base/DObject.h"
#include "os/sync/sync.h"

namespace noxl {

inline constexpr uint32_t kDWaitObject0 = os::kWaitObject0;
inline constexpr uint32_t kDWaitTimeout = os::kWaitTimeout;
inline constexpr uint32_t kDWaitFailed = os::kWaitFailed;
inline constexpr uint32_t kDInfinite = os::kInfinite;

class DLockObject : public DObject {
public:
    virtual bool Close() = 0;
    virtual bool IsLocked() = 0;
    virtual uint32_t Lock(uint32_t milliseconds) = 0;
    virtual bool Unlock() = 0;
};

class DEvent : public DLockObject {
public:
    DEvent() = default;
    ~DEvent() override { handle_.reset(); }
    DEvent(const DEvent&) = delete;
    DEvent& operator=(const DEvent&) = delete;

    // False when the event already exists. Names and security attributes have no meaning
    // here (events are never shared between processes) and are ignored.
    virtual bool Create(bool initiallySet, bool manualReset, const char* name = nullptr, void* security = nullptr);
    virtual bool Set();
    virtual bool Reset();
    virtual bool Pulse();
    bool Close() override;
    // True when the event is not signalled (the test consumes an auto-reset signal).
    bool IsLocked() override;
    // Waits: kDWaitObject0 when signalled, kDWaitTimeout, or kDWaitFailed without an event.
    uint32_t Lock(uint32_t milliseconds) override;
    // Sets the event.
    bool Unlock() override { return Set(); }

    // The event to pass to os::waitAny (null when closed).
    os::Event* GetHandle() const { return handle_.get(); }

private:
    std::unique_ptr<os::Event> handle_;
};

// Waits on several handles (events, thread ends): kDWaitObject0 + index, or kDWaitTimeout.
uint32_t DWaitForAny(os::Event* const* handles, size_t count, uint32_t milliseconds);

} // namespace noxl
