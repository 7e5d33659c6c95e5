/*
 * Runs the life of one playable voice: it takes ownership of a device buffer, starts it, chooses
 * which buffer to reuse and tells whether it still sounds. data_ doubles as the bound mark: Create
 * sets it, Release clears it, and a second Release returns false. Release also takes the voice off
 * its sound's list and, when that sound has no voices left, has the manager drop the sound.
 */
#include "audio/DsndBuffer.h"

#include "audio/DsndData.h"
#include "audio/DsndManager.h"

namespace noxl {

DsndBuffer::~DsndBuffer() { Release(); }

bool DsndBuffer::Create(DsndData* data, std::unique_ptr<os::sound::Buffer> buffer, uint32_t flags, uint32_t priority) {
    if (data_ || !data || !buffer) return false;
    data_ = data;
    voiceCount_ = 1;
    buffers_.Create(1);
    buffers_[0] = std::move(buffer);
    flags_ = flags;
    priority_ = priority;
    playFlags_.Allocate(1);
    playFlags_[0] = 0;
    states_.Allocate(1);
    states_[0] = kStateIdle;
    return true;
}

bool DsndBuffer::Release() {
    if (!data_) return false;
    DsndData* data = data_;
    // The voice list may hold the last reference to this voice.
    rcptr<DsndBuffer> self = DList<DsndBuffer>::GetValue(node_);
    // Cleared early, so that the Release in the destructor finds nothing left to do.
    data_ = nullptr;
    if (node_) data->GetVoices().Erase(node_);
    node_.Release();
    // This may destroy the sound, so data is not touched after it.
    if (data->GetVoices().GetCount() == 0 && data->GetManager()) data->GetManager()->_RemoveData(data);
    buffers_.Release();
    playFlags_.Release();
    states_.Release();
    voiceCount_ = 0;
    return true;
}

void DsndBuffer::PlayVoice(uint32_t i) {
    if (i >= voiceCount_ || !buffers_[i]) return;
    buffers_[i]->play(playFlags_[i] & os::sound::kPlayLooping);
    states_[i] = kStateStarted;
}

// A buffer whose status or cursor can't be read is passed over, and on false *index is left as it
// was. With two playing buffers at cursors 4000 and 9000 the second wins; equal cursors keep the
// lower index.
bool DsndBuffer::_PickVoice(uint32_t* index) {
    bool found = false;
    uint32_t best = 0, bestCursor = 0;
    for (uint32_t i = 0; i < voiceCount_; ++i) {
        uint32_t status = 0;
        os::sound::Buffer* b = buffers_[i].get();
        if (!b || !b->getStatus(&status) || (status & os::sound::kStatusLooping)) continue;
        if (!(status & os::sound::kStatusPlaying)) {
            *index = i;
            return true;
        }
        uint32_t cursor = 0;
        if (!b->getCurrentPosition(&cursor, nullptr)) continue;
        if (!found || cursor > bestCursor) {
            found = true;
            best = i;
            bestCursor = cursor;
        }
    }
    if (found) *index = best;
    return found;
}

bool DsndBuffer::IsPlaying() {
    for (uint32_t i = 0; i < voiceCount_; ++i) {
        uint32_t status = 0;
        if (buffers_[i] && buffers_[i]->getStatus(&status) &&
            (status & (os::sound::kStatusPlaying | os::sound::kStatusLooping)))
            return true;
    }
    return false;
}

void DsndBuffer::SetPosition(float, float, float) {}
void DsndBuffer::SetVelocity(float, float, float) {}

} // namespace noxl
