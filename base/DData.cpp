/*
 * Gives one read, write and seek interface over a disk file, a memory block or an override back
 * end. Open, OpenMemory and OpenOverride start a family with a new lock; OpenSub and OpenView add
 * views that share its back end and lock. Each view has its own window, base_ and limit_, and its
 * own position_ counted from base_. The public calls that reach the back end take the lock and
 * leave the work to helpers that expect it to be held. Failed reads, writes and seeks go through
 * _ThrowError.
 */
#include "base/DData.h"

#include <cstring>

#include "base/DPath.h"
#include "base/DString.h"
#include "os/file/file.h"

namespace noxl {

// Sits behind a counted handle, which lets several views share one open file.
struct DDataFile {
    os::File file;
};

namespace {
// Offsets beyond this are refused, so base + offset + size never overflows.
constexpr int64_t kMaxOffset = int64_t(1) << 62;
} // namespace

DData::~DData() { Close(); }

bool DData::IsOpen() const { return file_ || memory_ || override_; }

bool DData::Open(const char* path) {
    if (IsOpen() || !path) return false;
    rcptr<DDataFile> f;
    f.Create();
    if (!f->file.openRead(DPathToNative(path))) {
        Close();
        return false;
    }
    file_ = std::move(f);
    position_ = 0;
    base_ = 0;
    limit_ = kUnlimited;
    SetName(path);
    lock_.Create();
    return true;
}

bool DData::OpenOverride(const char* name, const rcptr<DDataOverride>& backend) {
    if (IsOpen() || !backend) return false;
    position_ = 0;
    base_ = 0;
    limit_ = kUnlimited;
    SetName(name ? name : "(override)");
    memorySize_ = 0;
    access_ = 0;
    override_ = backend;
    lock_.Create();
    return true;
}

// Keeps a handle to the block rather than a copy of its bytes. The size is taken as given and must
// not exceed the block; access holds the kMemRead and kMemWrite bits that transfer tests.
bool DData::OpenMemory(const char* name, const rcptr<unsigned char>& block, int64_t size, uint32_t access) {
    if (IsOpen() || !block || size < 0) return false;
    position_ = 0;
    base_ = 0;
    limit_ = kUnlimited;
    SetName(name ? name : "(memory)");
    memory_ = block;
    memorySize_ = size;
    access_ = access;
    lock_.Create();
    return true;
}

// A negative offset means the parent's current position, a negative size everything up to the
// parent's end. The new window never reaches past a limited parent: with parent base 100 and limit
// 50, offset 30 and size 40 give base 130 and limit 20.
bool DData::OpenSub(DData& parent, int64_t offset, int64_t size) {
    if (IsOpen() || !parent.IsOpen()) return false;
    // The family's shared handles are counted only under the family's lock: views of one
    // stream may live on different threads.
    DSectionLock lk(*parent.lock_);
    if (offset < 0) offset = parent.position_;
    if (parent.limit_ != kUnlimited && offset > parent.limit_) offset = parent.limit_; // empty view
    // Subtracting from the maximum tests the sum without forming it, as the sum itself could
    // overflow.
    if (offset > kMaxOffset - parent.base_) return false;
    base_ = parent.base_ + offset;
    if (size < 0) size = kUnlimited;
    if (parent.limit_ == kUnlimited) {
        limit_ = size;
    } else {
        const int64_t r = parent.limit_ - offset;
        limit_ = (size != kUnlimited && r >= size) ? size : r;
    }
    // A refusal here has already changed base_ and limit_, but no handle has been taken, so the
    // stream still counts as closed.
    if (limit_ != kUnlimited && limit_ > kMaxOffset) return false;
    position_ = 0;
    file_ = parent.file_;
    memory_ = parent.memory_;
    memorySize_ = parent.memorySize_;
    access_ = parent.access_;
    override_ = parent.override_;
    lock_ = parent.lock_;
    throw_ = parent.throw_;
    std::memcpy(name_, parent.name_, sizeof(name_));
    return true;
}

// Closes this stream first, so it ends up closed if the parent is not open. A stream cannot view
// itself, because that Close would drop the back end it is about to share.
bool DData::OpenView(DData& parent) {
    if (&parent == this) return false;
    Close();
    return OpenSub(parent, 0, kUnlimited);
}

bool DData::Close() {
    if (!IsOpen()) return false;
    throw_ = false;
    rcptr<DSection> lock = std::move(lock_);
    DSection* section = lock.get();
    if (section) section->Lock();
    file_.Release(); // the file closes with its last stream
    memory_.Release();
    override_.Release();
    if (!section) return true;
    // The shared count has to change while the section is held. The raw pointer stays good for
    // Unlock because another stream must take the section before it can drop its own handle.
    if (lock.UseCount() > 1) {
        lock.Release(); // the other streams of the family keep the section alive
        section->Unlock();
    } else {
        section->Unlock(); // nobody else holds it: it goes with our handle
    }
    return true;
}

void DData::SetName(const char* text) { DStrCopyN(name_, text ? text : "", sizeof(name_)); }

// Takes a position in the whole back end, not in the view, and leaves position_ to the caller.
// Memory has no position of its own, so it only gets a range check, in which the end itself is
// allowed.
bool DData::moveBackend(int64_t absolute) {
    if (absolute < 0) return false;
    if (override_) return override_->Seek(absolute, kDSeekBegin);
    if (file_) return file_->file.seek(absolute, os::SeekFrom::Begin) == absolute;
    if (memory_) return absolute <= memorySize_;
    return false;
}

int64_t DData::backendTell() {
    if (override_) return override_->Tell();
    if (file_) return file_->file.tell();
    return -1;
}

int64_t DData::backendSize() {
    if (override_) return override_->GetSize();
    if (file_) return file_->file.size();
    if (memory_) return memorySize_;
    return -1;
}

// Shortens a request that crosses the end of the window or the memory block, and returns -1 once
// the position is at that end, even for zero bytes. With limit 100 and position 90, a request for
// 20 moves 10 and the next one returns -1.
int64_t DData::transfer(bool write, int64_t n, void* buffer) {
    if (!IsOpen() || n < 0 || (!buffer && n > 0)) return -1;
    if (limit_ != kUnlimited) {
        if (position_ >= limit_) return -1;
        if (n > limit_ - position_) n = limit_ - position_;
    }
    if (memory_) {
        if (!(access_ & (write ? kMemWrite : kMemRead))) return -1;
        const int64_t at = base_ + position_;
        if (at >= memorySize_) return -1;
        if (n > memorySize_ - at) n = memorySize_ - at;
        if (write) std::memcpy(memory_.get() + at, buffer, static_cast<size_t>(n));
        else std::memcpy(buffer, memory_.get() + at, static_cast<size_t>(n));
        position_ += n;
        return n;
    }
    // Views of one back end share one file position: move it to ours first.
    if (!moveBackend(base_ + position_)) return -1;
    int64_t r;
    if (override_) r = write ? override_->Write(buffer, n) : override_->Read(buffer, n);
    else r = write ? file_->file.write(buffer, n) : file_->file.read(buffer, n);
    if (r > n) r = n; // a back end never advances us past what we asked for
    if (r > 0) position_ += r;
    return r < 0 ? -1 : r;
}

int64_t DData::Read(int64_t n, void* buffer) {
    int64_t r = -1;
    if (IsOpen()) {
        DSectionLock lk(*lock_);
        r = transfer(false, n, buffer);
    }
    if (r < 0) _ThrowError();
    return r;
}

int64_t DData::Write(int64_t n, const void* buffer) {
    int64_t r = -1;
    if (IsOpen() && !file_) { // disk files are opened for reading only
        DSectionLock lk(*lock_);
        r = transfer(true, n, const_cast<void*>(buffer));
    }
    if (r < 0) _ThrowError();
    return r;
}

// Going past a limit or before the start moves the position to that edge and still returns false:
// with limit 100, seeking to 120 leaves the position at 100.
bool DData::seekLocked(int64_t offset, int mode) {
    const bool limited = limit_ != kUnlimited;
    // Failure paths put the back end back at our position (or at the clamp).
    auto clampTo = [&](int64_t pos) {
        position_ = pos;
        // The result can be ignored, since transfer positions a file or override again before
        // using it.
        moveBackend(base_ + pos);
        return false;
    };
    switch (mode) {
    case kDSeekBegin:
        if (offset < 0) return clampTo(0);
        if (limited && offset > limit_) return clampTo(limit_);
        if (offset > kMaxOffset) return false;
        if (memory_ && base_ + offset > memorySize_) return clampTo(memorySize_ > base_ ? memorySize_ - base_ : 0);
        if (!moveBackend(base_ + offset)) {
            moveBackend(base_ + position_);
            return false;
        }
        position_ = offset;
        return true;
    case kDSeekCurrent:
        // Compares with the room left instead of adding, so a huge offset cannot overflow.
        if (limited && offset >= 0 && offset > limit_ - position_) return clampTo(limit_);
        if (offset < 0 && -offset > position_) return clampTo(0);
        if (offset > kMaxOffset - position_) return false;
        if (memory_ && base_ + position_ + offset > memorySize_)
            return clampTo(memorySize_ > base_ ? memorySize_ - base_ : 0);
        if (!moveBackend(base_ + position_ + offset)) {
            moveBackend(base_ + position_);
            return false;
        }
        position_ += offset;
        return true;
    case kDSeekEnd: {
        // Any target beyond the end fails and parks the position at the end, which for an
        // unlimited view is the back end's size less base_.
        if (offset > 0) {
            int64_t end = limit_;
            if (!limited) {
                const int64_t size = backendSize();
                end = size > base_ ? size - base_ : 0;
            }
            return clampTo(end);
        }
        if (limited && limit_ < -offset) return clampTo(0);
        int64_t absolute;
        if (limited) {
            // The end meant here is the window's, not the back end's: base 100, limit 50 and
            // offset -10 give 140, so position 40.
            absolute = base_ + limit_ + offset;
            if (!moveBackend(absolute)) {
                moveBackend(base_ + position_);
                return false;
            }
        } else if (memory_) {
            absolute = memorySize_ + offset;
        } else {
            bool ok = override_ ? override_->Seek(offset, kDSeekEnd)
                                : file_->file.seek(offset, os::SeekFrom::End) >= 0;
            absolute = ok ? backendTell() : -1;
            if (!ok || absolute < 0) {
                moveBackend(base_ + position_);
                return false;
            }
        }
        // An unlimited view whose base lies past the data's end has nothing to seek back into.
        if (absolute < base_) return clampTo(0);
        position_ = absolute - base_;
        return true;
    }
    default:
        return false;
    }
}

bool DData::Seek(int64_t offset, int mode) {
    bool ok = false;
    if (IsOpen()) {
        DSectionLock lk(*lock_);
        ok = seekLocked(offset, mode);
    }
    if (!ok) _ThrowError();
    return ok;
}

// Answers from position_ alone, because another view may have moved the back end's own position.
int64_t DData::Tell() {
    int64_t p = IsOpen() ? position_ : -1;
    if (p < 0) _ThrowError();
    return p;
}

int64_t DData::GetSize() {
    int64_t r = -1;
    if (IsOpen()) {
        DSectionLock lk(*lock_);
        // A limited view reports its limit without comparing it with the back end's size.
        if (limit_ != kUnlimited) {
            r = limit_;
        } else {
            const int64_t size = backendSize();
            r = size < 0 ? -1 : size > base_ ? size - base_ : 0;
        }
    }
    if (r < 0) _ThrowError();
    return r;
}

bool DData::Flush() {
    bool ok = false;
    if (IsOpen()) {
        DSectionLock lk(*lock_);
        ok = override_ ? override_->Flush() : true; // disk files are read-only, memory needs none
    }
    if (!ok) _ThrowError();
    return ok;
}

} // namespace noxl
