/*
 * Keeps a queue of opened waves and a position in it, for a player that asks what to read next.
 * Reset has to come before the first Next or Skip, since both return false while current_ is null.
 * Neither of them rewinds the entry it lands on; that is left to the caller.
 */
#include "audio/DsndList.h"

namespace noxl {

namespace {

bool sameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
    return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
           a.nAvgBytesPerSec == b.nAvgBytesPerSec && a.nBlockAlign == b.nBlockAlign &&
           a.wBitsPerSample == b.wBitsPerSample;
}

} // namespace

DsndList::~DsndList() {
    current_ = nullptr;
    position_ = nullptr;
    entries_.Reset();
}

bool DsndList::Add(DData& stream, int32_t loopCount) {
    rcptr<_DATA> entry = rcptr<_DATA>::Make();
    if (!entry->wave.Open(stream)) return false;
    entry->loopCount = loopCount;
    // The format is known only once the wave is open; a rejected entry goes away with its handle.
    if (entries_.GetCount() != 0 && !sameFormat(entry->wave.GetFormat(), entries_.GetHead()->wave.GetFormat()))
        return false;
    entries_.AddTail(entry);
    return true;
}

void DsndList::Reset() {
    current_ = nullptr;
    position_ = nullptr;
    if (entries_.GetCount() == 0) return;
    for (auto it = entries_.Begin(); !entries_.IsEnd(it); it = DList<_DATA>::GetNext(it))
        DList<_DATA>::GetValue(it)->wave.Rewind();
    position_ = entries_.Begin();
    current_ = DList<_DATA>::GetValue(position_);
}

void DsndList::advance() {
    position_ = DList<_DATA>::GetNext(position_);
    if (!position_ || entries_.IsEnd(position_)) {
        position_ = entries_.End();
        current_ = nullptr;
    } else {
        current_ = DList<_DATA>::GetValue(position_);
    }
}

bool DsndList::Next() {
    if (!current_) return false;
    if (current_->loopCount == 0) {
        advance();
        return current_ != nullptr;
    }
    // A count of 2 gives three plays: 2 to 1, 1 to 0, then advance. Reset does not restore the
    // count, and a negative one is left alone, so it repeats forever.
    if (current_->loopCount > 0) --current_->loopCount;
    return true;
}

bool DsndList::Skip() {
    if (!current_) return false;
    advance();
    return current_ != nullptr;
}

} // namespace noxl
