// One voice of a loaded sound: a software sound buffer sharing the sound memory of its
// DsndData. Played, positioned and tested by the sound-effect manager.
#pragma once
#include <cstdint>
#include <memory>

#include "base/DList.h"
#include "base/DObject.h"
#include "base/rcptr.h"
#include "os/sound/sound.h"

namespace noxl {

class DsndData;

class DsndBuffer : public DObject {
public:
    // Per-voice states.
    static constexpr uint32_t kStateIdle = 0, kStateStarted = 3;

    DsndBuffer() = default;
    ~DsndBuffer() override;
    DsndBuffer(const DsndBuffer&) = delete;
    DsndBuffer& operator=(const DsndBuffer&) = delete;

    // Binds the buffer as voice 0; false when already bound (the buffer is then dropped).
    bool Create(DsndData* data, std::unique_ptr<os::sound::Buffer> buffer, uint32_t flags, uint32_t priority);
    // Leaves the sound's voice list and releases every buffer; false when not bound.
    bool Release();
    // Starts voice i from its current position, looping when bit 0 of its play flags is set.
    void PlayVoice(uint32_t i);
    // The voice to (re)use: the first stopped one, else the playing one furthest along;
    // looping voices are never taken.
    bool _PickVoice(uint32_t* index);
    bool IsPlaying();
    // Without 3D buffers these do nothing.
    void SetPosition(float x, float y, float z);
    void SetVelocity(float x, float y, float z);

    DsndData* GetData() const { return data_; }
    uint32_t GetVoiceCount() const { return voiceCount_; }
    uint32_t GetFlags() const { return flags_; }
    os::sound::Buffer* GetVoice(uint32_t i) const { return i < voiceCount_ ? buffers_[i].get() : nullptr; }
    uint32_t& PlayFlags(uint32_t i) { return playFlags_[i]; }
    uint32_t& State(uint32_t i) { return states_[i]; }
    void _SetNode(const DList<DsndBuffer>::iterator& node) { node_ = node; }

private:
    DsndData* data_ = nullptr;
    uint32_t voiceCount_ = 0;
    rcptr<std::unique_ptr<os::sound::Buffer>> buffers_;
    uint32_t flags_ = 0;
    uint32_t priority_ = 0;
    rcptr<uint32_t> playFlags_;
    rcptr<uint32_t> states_;
    DList<DsndBuffer>::iterator node_;
};

} // namespace noxl
