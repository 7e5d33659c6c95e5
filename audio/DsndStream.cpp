#include "audio/DsndStream.h"

#include <cstring>

#include "audio/DsndManager.h"

namespace noxl {

namespace {

os::sound::PcmFormat pcmOf(const WAVEFORMATEX& f) {
    return {f.nChannels, f.nSamplesPerSec, f.wBitsPerSample};
}

} // namespace

DsndStream::~DsndStream() { Close(); }

uint32_t DsndStream::GetControl() {
    DSectionLock hold(lock_);
    return control_;
}

uint32_t DsndStream::GetRefills() {
    DSectionLock hold(lock_);
    return refills_;
}

bool DsndStream::Open(DsndManager* manager, const rcptr<DsndList>& playlist) {
    if (manager_ || !manager || !playlist || playlist->GetCount() == 0) return false;
    manager_ = manager;
    playlist_ = playlist;
    const WAVEFORMATEX format = playlist_->GetFirst()->wave.GetFormat();
    os::sound::Device* device = manager->GetDevice();
    const uint32_t half = format.nAvgBytesPerSec;
    silence_ = format.wBitsPerSample == 8 ? 0x80 : 0;
    if (device && half != 0 && half <= os::sound::kMaxBufferBytes / 2)
        buffer_ = device->createBuffer(kBufferFlags, 2 * half, pcmOf(format));
    if (!buffer_) {
        Close();
        return false;
    }
    stagingSize_ = half;
    staging_.Create(half);
    notifyEvent_.Create(false, false);
    const os::sound::Notification marks[2] = {{0, notifyEvent_.GetHandle()}, {half, notifyEvent_.GetHandle()}};
    if (!buffer_->setNotificationPositions(marks, 2)) {
        Close();
        return false;
    }
    control_ = kIdle;
    controlEvent_.Create(false, false);
    ackEvent_.Create(false, false);
    return true;
}

bool DsndStream::Close() {
    if (!manager_) return false;
    // The manager's list may hold the last handle: keep this object alive until we return.
    rcptr<DsndStream> self = DList<DsndStream>::GetValue(node_);
    Stop();
    // The thread lets go of the lock just before it returns; free nothing under it.
    if (os::Event* end = thread_.GetEndEvent()) end->wait(kDInfinite);
    DsndManager* manager = manager_;
    manager->_RemoveStream(this);
    node_ = nullptr;
    staging_ = nullptr;
    stagingSize_ = 0;
    buffer_.reset();
    notifyEvent_.Close();
    controlEvent_.Close();
    ackEvent_.Close();
    thread_.Close();
    manager_ = nullptr;
    playlist_ = nullptr;
    return true;
}

void DsndStream::Play() {
    bool started = false;
    {
        DSectionLock hold(lock_);
        if (!manager_ || control_ != kIdle) return;
        playlist_->Reset();
        refills_ = 0;
        thread_.Close();
        // A signal left from an earlier thread's end must not stand for this thread's start.
        ackEvent_.Reset();
        started = thread_.Create(&DsndStream::_ThreadEntry, this);
        // The thread sets the control word itself, but a Stop right after Play must see it.
        if (started) control_ = kRunning;
    }
    if (started) ackEvent_.Lock(kDInfinite);
}

void DsndStream::Stop() {
    os::Event* end = nullptr;
    {
        DSectionLock hold(lock_);
        if (control_ == kIdle) return;
        control_ |= kStopRequested;
        controlEvent_.Set();
        end = thread_.GetEndEvent();
    }
    if (end) end->wait(kDInfinite);
}

uint32_t DsndStream::_ThreadEntry(void* stream) { return static_cast<DsndStream*>(stream)->_ThreadProc(); }

void DsndStream::_EndDecodeCurrent() {
    const rcptr<DsndList::_DATA>& current = playlist_->GetCurrent();
    if (current && current->wave.IsDecoding()) current->wave.EndDecode();
}

bool DsndStream::_Write(uint32_t offset, uint32_t flags) {
    void* p = nullptr;
    uint32_t n = 0;
    const uint32_t bytes = flags & os::sound::kLockEntireBuffer ? 0 : stagingSize_;
    if (!buffer_->lock(offset, bytes, &p, &n, nullptr, nullptr, flags)) {
        buffer_->restore();
        if (!buffer_->lock(offset, bytes, &p, &n, nullptr, nullptr, flags)) return false;
    }
    std::memcpy(p, staging_.get(), n < stagingSize_ ? n : stagingSize_);
    return buffer_->unlock(p, n, nullptr, 0);
}

uint32_t DsndStream::_ThreadProc() {
    lock_.Lock();
    control_ |= kRunning;
    controlEvent_.Reset();
    notifyEvent_.Reset();
    bool acknowledged = false;
    if (const rcptr<DsndList::_DATA>& current = playlist_->GetCurrent()) current->wave.BeginDecode();
    entryGiven_ = 0;
    buffer_->setCurrentPosition(0);
    // The first second goes to the first half with the whole-buffer lock; the second second is
    // staged for the first notification.
    uint32_t ends = _Fill() ? 1 : 0;
    bool ok = _Write(0, os::sound::kLockEntireBuffer);
    if (ok) {
        if (_Fill()) ++ends;
        ok = buffer_->play(os::sound::kPlayLooping);
    }
    if (ok) {
        ackEvent_.Set();
        acknowledged = true;
        uint32_t write = stagingSize_;
        os::Event* const waits[2] = {notifyEvent_.GetHandle(), controlEvent_.GetHandle()};
        for (;;) {
            lock_.Unlock();
            const uint32_t which = DWaitForAny(waits, 2, kDInfinite);
            lock_.Lock();
            if (which == kDWaitObject0 + 1) {
                if (control_ & kStopRequested) break;
                continue;
            }
            if (which != kDWaitObject0) break;
            if (ends >= 3) break;
            if (!_Write(write, 0)) break;
            write = write == 0 ? stagingSize_ : 0;
            ++refills_;
            if (_Fill()) ++ends;
        }
    }
    _EndDecodeCurrent();
    buffer_->stop();
    control_ = kIdle;
    // Play waits for this when the thread ended before it started playing; otherwise nobody
    // does, and Play resets it before the next start.
    if (!acknowledged) ackEvent_.Set();
    lock_.Unlock();
    return 1;
}

bool DsndStream::_Fill() {
    uint8_t* staging = staging_.get();
    const rcptr<DsndList::_DATA>* current = &playlist_->GetCurrent();
    if (!*current) {
        std::memset(staging, silence_, stagingSize_);
        return true;
    }
    uint32_t filled = 0;
    while (filled < stagingSize_) {
        DWave& wave = (*current)->wave;
        int32_t got = wave.Read(staging + filled, stagingSize_ - filled);
        if (got <= 0) got = wave.Read(staging + filled, stagingSize_ - filled);
        if (got > 0) {
            filled += uint32_t(got) < stagingSize_ - filled ? uint32_t(got) : stagingSize_ - filled;
            entryGiven_ += uint32_t(got);
            continue;
        }
        wave.EndDecode();
        // An entry that gave nothing in a whole pass is not repeated, so a silent looping
        // entry cannot spin here with the lock held.
        const bool more = entryGiven_ == 0 ? playlist_->Skip() : playlist_->Next();
        current = &playlist_->GetCurrent();
        if (!more || !*current) {
            std::memset(staging + filled, silence_, stagingSize_ - filled);
            return true;
        }
        (*current)->wave.Rewind();
        (*current)->wave.BeginDecode();
        entryGiven_ = 0;
    }
    return false;
}

} // namespace noxl
