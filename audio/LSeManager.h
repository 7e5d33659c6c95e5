// The game's sound effects. A group ("prp" text file) lists numbered slots, each naming a
// WAVE file and how many voices it gets; a play takes a free voice of the slot or steals the
// oldest. Voices started under an owner key can be detached from their emitters or stopped
// together. Main thread only.
#pragma once
#include <cstdint>

#include "audio/DsndBuffer.h"
#include "audio/DsndManager.h"
#include "base/DBuffer.h"
#include "base/DList.h"
#include "base/rcptr.h"

class LSeManager {
public:
    // Slot flags.
    static constexpr uint32_t kFlag3d = 1, kFlagVoice = 2, kFlagSlave = 4, kFlagStop = 8;
    // Caps on what a group file may ask for.
    static constexpr uint32_t kMaxSlots = 4096;
    static constexpr int32_t kMaxVoices = 256;
    static constexpr uint32_t kMaxKeys = 0xFFFFFFFEu;

    struct _GROUPINFO;
    struct _SEINFO;

    struct _VOICEINFO {
        _VOICEINFO() = default;
        _VOICEINFO(const _VOICEINFO&) = delete;
        _VOICEINFO& operator=(const _VOICEINFO&) = delete;
        // The sound's voice list holds the sound voice too: it is released here, so that a
        // sound whose last voice goes leaves the sound manager.
        ~_VOICEINFO() {
            if (buffer) buffer->Release();
        }

        uint32_t state = 0;  // bit 0 active
        _SEINFO* slot = nullptr;
        noxl::rcptr<noxl::DsndBuffer> buffer;
        uint32_t age = 0;
        const float* emitter = nullptr;  // nine floats: position 0-2, velocity 6-8 (per frame)
        float position[3] = {};
        float velocity[3] = {};
        _VOICEINFO* activePrev = nullptr;
        _VOICEINFO* activeNext = nullptr;
        int32_t key = -1;
        _VOICEINFO* keyPrev = nullptr;
        _VOICEINFO* keyNext = nullptr;
    };

    struct _SEINFO {
        _GROUPINFO* group = nullptr;
        uint32_t flags = 0;
        uint32_t priority = 0;
        uint32_t count = 0;
        noxl::rcptr<_VOICEINFO> voices;
        char name[264] = {};
    };

    struct _GROUPINFO : noxl::DObject {
        int pack = 0;
        char name[264] = {};
        uint32_t references = 0;
        uint32_t slotCount = 0;
        noxl::rcptr<_SEINFO> slots;
        noxl::DList<_GROUPINFO>::iterator node;
    };

    struct _KEYINFO {
        const void* owner = nullptr;
        _VOICEINFO* first = nullptr;
    };

    struct _GROUPLIST {
        uint32_t count = 0;
        noxl::rcptr<_GROUPINFO*> groups;
    };

    LSeManager() = default;
    ~LSeManager();
    LSeManager(const LSeManager&) = delete;
    LSeManager& operator=(const LSeManager&) = delete;

    // Filled by the renderer right after construction.
    void SetSoundManager(const noxl::rcptr<noxl::DsndManager>& manager) { sound_ = manager; }
    void SetVelocityFactor(float factor) { velocityFactor_ = factor; }
    // The pack the groups load from (the one registered at start-up).
    void SetPack(int pack) { pack_ = pack; }

    _GROUPINFO* LoadGroup(const char* name);
    uint32_t UnloadGroup(_GROUPINFO* group);
    void UnloadGroups(_GROUPLIST& list);
    // The emitter (nine floats) and the owner key may be null. A slot outside the group
    // (a negative number included) plays nothing.
    void Play(_GROUPINFO* group, const float* emitter, int32_t slot, const void* key);
    void Update();
    void StopKey(const void* key);
    void _StopVoice(_VOICEINFO* voice);
    void Release();

    _VOICEINFO* GetActiveHead() const { return active_; }
    uint32_t GetKeyCount() const { return keyCount_; }
    const _KEYINFO& GetKey(uint32_t i) const { return keys_[i]; }
    uint32_t GetGroupCount() const { return static_cast<uint32_t>(groups_.GetCount()); }

private:
    void readPairs(const char*& cursor, _SEINFO& into, const char* file);
    void loadSlotVoices(_GROUPINFO& group, _SEINFO& slot);
    void handOver(_VOICEINFO& voice);
    void stopVoice(_VOICEINFO* voice, bool dropReference);

    noxl::rcptr<noxl::DsndManager> sound_;
    float velocityFactor_ = 0.0f;
    int pack_ = 0;
    noxl::DList<_GROUPINFO> groups_;
    _VOICEINFO* active_ = nullptr;
    uint32_t keyCount_ = 0;
    noxl::DBuffer<_KEYINFO, 128> keys_;
};
