// A streamed sound: plays a playlist through one looping buffer of two seconds that a refill
// thread of its own fills one second at a time. The thread holds the stream's lock for all its
// work and lets go only while it waits for the buffer's notification or the control event.
#pragma once
#include <cstdint>
#include <memory>

#include "audio/DsndList.h"
#include "base/DEvent.h"
#include "base/DList.h"
#include "base/DObject.h"
#include "base/DSection.h"
#include "base/DThread.h"
#include "base/rcptr.h"
#include "os/sound/sound.h"

namespace noxl {

class DsndManager;

class DsndStream : public DObject {
public:
    // Control word.
    static constexpr uint32_t kIdle = 0, kRunning = 1, kStopRequested = 2;
    // Buffer flags: global focus, position notifications, software mixing.
    static constexpr uint32_t kBufferFlags = 0x8108;

    DsndStream() = default;
    ~DsndStream() override;
    DsndStream(const DsndStream&) = delete;
    DsndStream& operator=(const DsndStream&) = delete;

    // Creates the buffer, its notifications at 0 and at the half, the staging block and the
    // events; false when open already, or when the playlist is null or empty.
    bool Open(DsndManager* manager, const rcptr<DsndList>& playlist);
    // Stops, leaves the manager's list and releases everything; false when not open.
    bool Close();
    // When idle: rewinds the playlist and starts the refill thread, returning once it plays.
    void Play();
    // When running: asks the thread to stop and waits for its end.
    void Stop();

    bool IsOpen() const { return manager_ != nullptr; }
    // Under the lock: kIdle, kRunning, or kRunning | kStopRequested.
    uint32_t GetControl();
    // Halves refilled since the last Play, under the lock (progress for the log and tests).
    uint32_t GetRefills();
    os::sound::Buffer* GetBuffer() const { return buffer_.get(); }
    const rcptr<DsndList>& GetPlaylist() const { return playlist_; }

    void _SetNode(const DList<DsndStream>::iterator& node) { node_ = node; }
    const DList<DsndStream>::iterator& _GetNode() const { return node_; }

    static uint32_t _ThreadEntry(void* stream);

private:
    uint32_t _ThreadProc();
    // Fills the staging block with the next second; true when the playlist has run out.
    bool _Fill();
    // Copies the staging block to `offset`, restoring the buffer once when the lock fails.
    bool _Write(uint32_t offset, uint32_t flags);
    void _EndDecodeCurrent();

    DsndManager* manager_ = nullptr;
    rcptr<DsndList> playlist_;
    std::unique_ptr<os::sound::Buffer> buffer_;
    DSection lock_;
    DEvent notifyEvent_;
    DEvent controlEvent_;
    DEvent ackEvent_;
    DThread thread_;
    uint32_t control_ = kIdle;
    rcptr<uint8_t> staging_;
    uint32_t stagingSize_ = 0;
    uint8_t silence_ = 0;
    uint32_t entryGiven_ = 0;
    uint32_t refills_ = 0;  // bytes the current entry gave since it began decoding
    DList<DsndStream>::iterator node_;
};

} // namespace noxl
