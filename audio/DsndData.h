// A static sound: a wave decoded once, completely, into the memory of its first voice; every
// further voice duplicates that voice and shares the memory.
#pragma once
#include <cstdint>

#include "audio/DWave.h"
#include "audio/DsndBuffer.h"
#include "base/DData.h"
#include "base/DList.h"
#include "base/DObject.h"
#include "base/rcptr.h"

namespace noxl {

class DsndManager;

class DsndData : public DObject {
public:
    DsndData() = default;
    ~DsndData() override;
    DsndData(const DsndData&) = delete;
    DsndData& operator=(const DsndData&) = delete;

    bool Open(DData& stream, const char* name, DsndManager* manager);
    bool Close();
    // One more voice; null when no buffer can be made.
    rcptr<DsndBuffer> CreateBuffer(uint32_t flags, uint32_t priority);
    void _FillBuffer(os::sound::Buffer& buffer);

    bool IsOpen() const { return manager_ != nullptr; }
    const char* GetName() const { return name_; }
    DsndManager* GetManager() const { return manager_; }
    DWave& GetWave() { return wave_; }
    DList<DsndBuffer>& GetVoices() { return voices_; }

private:
    DsndManager* manager_ = nullptr;
    char name_[264] = {};
    DWave wave_;
    DList<DsndBuffer> voices_;
};

} // namespace noxl
