// Thread starter. The thread runs on its own: closing or destroying the object only drops
// the handle, it neither waits for the thread nor ends it. The handle is readable so that
// the owner can wait for the thread's end.
#pragma once
#include <cstdint>
#include <memory>

#include "base/DObject.h"
#include "os/sync/sync.h"

namespace noxl {

class DThread : public DObject {
public:
    using Routine = uint32_t (*)(void* argument);

    DThread() = default;
    ~DThread() override { _Term(); }
    DThread(const DThread&) = delete;
    DThread& operator=(const DThread&) = delete;

    // Starts routine(argument); false when a thread is already held or cannot be started.
    bool Create(Routine routine, void* argument);
    // Drops the handle without waiting; false when there is none.
    bool Close();
    void _Term();

    // The thread, for waits on its end (GetHandle()->endEvent()); null when idle.
    const std::shared_ptr<os::Thread>& GetHandle() const { return handle_; }
    os::Event* GetEndEvent() const { return handle_ ? &handle_->endEvent() : nullptr; }
    uint64_t GetThreadId() const { return threadId_; }
    bool IsStarted() const { return state_ == 1; }

private:
    std::shared_ptr<os::Thread> handle_;
    uint64_t threadId_ = 0;
    uint8_t state_ = 0;
};

} // namespace noxl
