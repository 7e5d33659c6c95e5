/*
 * Loads a wave and hands out voices that play it. Open has to succeed before CreateBuffer can give
 * anything, since the device is reached through manager_, which also marks the sound as open. A
 * first voice gets a new buffer filled from the wave, and later ones duplicate the head of the
 * voice list. Closing the sound and releasing its last voice both take it off the manager's list.
 */
#include "audio/DsndData.h"

#include <cstdio>

#include "audio/DsndManager.h"
#include "base/DDebug.h"
#include "base/DString.h"

namespace noxl {

DsndData::~DsndData() { Close(); }

bool DsndData::Open(DData& stream, const char* name, DsndManager* manager) {
    if (manager_ || !manager) return false;
    // Set before the wave is read, because Close does nothing without it and the failure path
    // below relies on Close.
    manager_ = manager;
    DStrCopyN(name_, name ? name : "", sizeof(name_));
    if (!wave_.Open(stream)) {
        char line[320];
        std::snprintf(line, sizeof(line), "[DsndData] Can't read wave data \"%s\"\r\n", stream.GetName());
        DDebug::Write(line);
        Close();
        return false;
    }
    return true;
}

bool DsndData::Close() {
    if (!manager_) return false;
    DsndManager* manager = manager_;
    // Releasing the last voice unlists this sound; the manager's list may hold its last
    // reference, so keep one until the work here is done.
    rcptr<DsndData> self = manager->_HoldData(this);
    while (voices_.GetCount() != 0) {
        rcptr<DsndBuffer> voice = voices_.GetHead();
        // A bound voice erases itself from the list in Release; an unbound one is erased here, so
        // the loop keeps shrinking the list.
        if (!voice->Release()) voices_.Erase(voices_.Begin());
    }
    voices_.Clear();
    wave_.Close();
    name_[0] = 0;
    manager_ = nullptr;
    // Needed for a sound without voices; if its last voice has already unlisted it, this finds
    // nothing.
    manager->_RemoveData(this);
    return true;
}

rcptr<DsndBuffer> DsndData::CreateBuffer(uint32_t flags, uint32_t priority) {
    os::sound::Device* device = manager_ ? manager_->GetDevice() : nullptr;
    if (!device) return nullptr;
    if (voices_.GetCount() != 0) {
        rcptr<DsndBuffer> first = voices_.GetHead();
        if (first->GetVoice(0)) {
            std::unique_ptr<os::sound::Buffer> copy = device->duplicate(*first->GetVoice(0));
            if (copy) {
                rcptr<DsndBuffer> voice = rcptr<DsndBuffer>::Make();
                if (voice->Create(this, std::move(copy), flags, priority)) {
                    voice->_SetNode(voices_.AddTail(voice));
                    return voice;
                }
            }
        }
    }
    // Also reached when duplication fails; the new voice then gets memory of its own and its own
    // decoded copy.
    const WAVEFORMATEX& f = wave_.GetFormat();
    const os::sound::PcmFormat format{f.nChannels, f.nSamplesPerSec, f.wBitsPerSample};
    std::unique_ptr<os::sound::Buffer> buffer = device->createBuffer(
        os::sound::kGetCurrentPosition2 | os::sound::kGlobalFocus | os::sound::kLocSoftware, wave_.GetSize(), format);
    if (!buffer) return nullptr;
    // Taken before the move below empties the unique_ptr; the buffer object itself stays where it
    // is.
    os::sound::Buffer& memory = *buffer;
    rcptr<DsndBuffer> voice = rcptr<DsndBuffer>::Make();
    if (!voice->Create(this, std::move(buffer), flags, priority)) return nullptr;
    voice->_SetNode(voices_.AddTail(voice));
    _FillBuffer(memory);
    return voice;
}

void DsndData::_FillBuffer(os::sound::Buffer& buffer) {
    void* p = nullptr;
    uint32_t n = 0;
    if (!buffer.lock(0, 0, &p, &n, nullptr, nullptr, os::sound::kLockEntireBuffer)) return;
    wave_.Rewind();
    wave_.BeginDecode();
    wave_.Read(p, n);
    wave_.EndDecode();
    buffer.unlock(p, n, nullptr, 0);
}

} // namespace noxl
