// The sound device of the process and the factory of everything that makes sound: loaded
// sounds with their voices, and streams. One per process; without a device every request
// yields null and the game runs silent.
#pragma once
#include <cstdint>
#include <memory>

#include "audio/DsndBuffer.h"
#include "audio/DsndData.h"
#include "audio/DsndStream.h"
#include "base/DData.h"
#include "base/DList.h"
#include "base/DObject.h"
#include "base/rcptr.h"
#include "os/sound/sound.h"

namespace noxl {

class DsndManager : public DObject {
public:
    static constexpr uint32_t kHasDevice = 0x10000;
    // Request flags of a voice.
    static constexpr uint32_t kFlag3D = 1, kFlagVoiceManagement = 2;

    DsndManager() = default;
    ~DsndManager() override;
    DsndManager(const DsndManager&) = delete;
    DsndManager& operator=(const DsndManager&) = delete;

    bool Create(void* window);
    bool Release();
    rcptr<DsndData> FindData(const char* name);
    rcptr<DsndBuffer> CreateBuffer(const char* name, DData& stream, uint32_t flags, uint32_t priority);
    rcptr<DsndBuffer> CreateBufferFromLoaded(const char* name, uint32_t flags, uint32_t priority);
    void _RemoveData(DsndData* data);
    void _RemoveStream(DsndStream* stream);
    // Appends an opened stream and gives it its node (the stream factory's last step).
    void _AddStream(const rcptr<DsndStream>& stream);
    // A counted handle to a listed sound, so that it outlives a call that may unlist it.
    rcptr<DsndData> _HoldData(const DsndData* data);

    uint32_t GetFlags() const { return flags_; }
    bool HasDevice() const { return device_ != nullptr; }
    os::sound::Device* GetDevice() const { return device_.get(); }
    DList<DsndData>& GetDataList() { return dataList_; }
    DList<DsndStream>& GetStreamList() { return streamList_; }

private:
    rcptr<DsndBuffer> voiceOf(const rcptr<DsndData>& data, uint32_t flags, uint32_t priority);

    uint32_t flags_ = 0;
    std::unique_ptr<os::sound::Device> device_;
    DList<DsndData> dataList_;
    DList<DsndStream> streamList_;
};

} // namespace noxl
