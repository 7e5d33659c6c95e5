// The effect manager: the system definition (textures, images, models), the effect data loaded
// under NNIDs, the live effect roots with their parts and trails, and their drawing through the
// renderer's depth-sorted batches. Made and initialised by the renderer, which also frees every
// live root when a run starts and releases the manager with itself. Main thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/LSeManager.h"
#include "base/DObject.h"
#include "base/DRandom.h"
#include "base/rcptr.h"
#include "graphics3d/L3DEffectData.h"
#include "graphics3d/L3DRendererVertex.h"
#include "os/d3dx/d3dx.h"

class L3DRenderer;
struct L3D_RENDERER_NNID;
using NNID = const L3D_RENDERER_NNID*;

struct L3D_EFFECT_DATA {
    NNID nnid = nullptr;
    int pack = 0;
    char name[264] = {};
    LSeManager::_GROUPLIST seGroups;
    std::vector<L3D_EFFECT_ROOT> roots;
};

struct L3D_EFFECT_WORKROOT;

struct L3D_EFFECT_TRACKER {
    static constexpr int32_t kSamples = 64;
    struct Sample {
        int32_t life;
        float a[3];
        float b[3];
    };
    int32_t countdown = 0;
    int32_t sampleLife = 0;
    float inverseLife = 0.0f;
    int32_t interval = 0;
    int32_t count = 0;
    Sample samples[kSamples];
};

struct L3D_EFFECT_WORKPART {
    L3D_EFFECT_WORKROOT* root = nullptr;
    L3D_EFFECT_WORKPART* prev = nullptr; // child list
    L3D_EFFECT_WORKPART* next = nullptr;
    L3D_EFFECT_WORKPART* drawPrev = nullptr;
    L3D_EFFECT_WORKPART* drawNext = nullptr;
    bool drawListed = false;
    const L3D_EFFECT_PARTREF* definition = nullptr;

    int32_t jump = -1, frame = -1, eventIndex = 0;
    D3DXMATRIX localMatrix, parentMatrix, worldMatrix;
    D3DXQUATERNION localQuat, parentQuat, worldQuat;
    float position[3] = {}, previousPosition[3] = {}, change[3] = {};
    D3DXQUATERNION currentQuat, previousQuat;
    L3D_EFFECT_TRACKER* tracker = nullptr;

    int32_t image = -1, model = 0, drawKey = 0, drawMode = 0;
    int32_t firstImage = 0, lastImage = 0, framesPerImage = 0, imageCountdown = 0, drawBase = 0;

    float colour[4] = {1, 1, 1, 1}, drawColour[4] = {1, 1, 1, 1};
    int32_t colourMode = 0;
    float colourParams[8] = {};
    int32_t colourInterval = 0, colourCountdown = 0;

    float translation[3] = {};
    D3DXMATRIX translationMatrix;
    int32_t positionMode = 0;
    float positionParams[6] = {};
    int32_t positionInterval = 0, positionCountdown = 0;

    float scale[3] = {1, 1, 1};
    D3DXMATRIX scaleMatrix;
    int32_t scaleMode = 0;
    float scaleParams[6] = {};
    int32_t scaleInterval = 0, scaleCountdown = 0;

    float axis[3] = {1, 0, 0};
    float angle = 0.0f;
    D3DXQUATERNION rotationQuat;
    D3DXMATRIX rotationMatrix;
    int32_t rotationMode = 0;
    float rotationParams[8] = {};
    int32_t rotationInterval = 0, rotationCountdown = 0;
};

struct L3D_EFFECT_WORKROOT {
    L3D_EFFECT_DATA* data = nullptr;
    const float* follow = nullptr; // position at [0..2], rotation quaternion at [9..12]
    float followPosition[3] = {};
    float followRotation[4] = {0, 0, 0, 1};
    const float* trailA = nullptr;
    const float* trailB = nullptr;
    D3DXMATRIX playMatrix, playScaling;
    D3DXQUATERNION playRotation;
    uint32_t tag[2] = {};
    int32_t delay = 0, life = -1;
    const L3D_EFFECT_ROOT* definition = nullptr;
    L3D_EFFECT_WORKPART part;
    L3D_EFFECT_WORKPART* children = nullptr;
    int32_t childCount = 0;
    L3D_EFFECT_WORKPART* drawList = nullptr;
    L3D_EFFECT_WORKROOT* prev = nullptr;
    L3D_EFFECT_WORKROOT* next = nullptr;
    int32_t key = -1;
    L3D_EFFECT_WORKROOT* keyPrev = nullptr;
    L3D_EFFECT_WORKROOT* keyNext = nullptr;
};

struct L3D_EFFECT_KEY {
    const void* owner = nullptr;
    L3D_EFFECT_WORKROOT* first = nullptr;
};

// A drawn element: the renderer's request fields, with its own vertex store.
struct _L3D_EFFECT_ZSDPART;

// Fixed-size records handed out from blocks that are kept until the manager goes.
template <class T, int N>
class L3DEffectPool {
public:
    T* Take() {
        if (free_.empty()) {
            blocks_.push_back(std::make_unique<T[]>(N));
            T* block = blocks_.back().get();
            for (int i = N - 1; i >= 0; --i) free_.push_back(&block[i]);
        }
        T* item = free_.back();
        free_.pop_back();
        *item = T();
        return item;
    }
    void Give(T* item) { free_.push_back(item); }
    size_t BlockCount() const { return blocks_.size(); }
    size_t FreeCount() const { return free_.size(); }

private:
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::vector<T*> free_;
};

class L3DEffectManager : public noxl::DObject {
public:
    // Live child parts of one root and of all roots together. Real effects stay far below;
    // a part that spawns its own kind every frame would otherwise grow until memory runs out.
    // A spawn beyond either cap is dropped, and the first time a cap is hit it is logged.
    static constexpr int32_t kMaxPartsPerRoot = 4096;
    static constexpr int32_t kMaxParts = 32768;

    L3DEffectManager();
    ~L3DEffectManager();
    L3DEffectManager(const L3DEffectManager&) = delete;
    L3DEffectManager& operator=(const L3DEffectManager&) = delete;

    // The renderer is held by a non-owning handle: it owns this manager. Seeds the generator
    // with the time.
    void Init(const noxl::rcptr<L3DRenderer>& renderer);
    // Frees every live effect root.
    void FreeAllRoots();
    // Frees everything loaded and every live root, and lets the renderer go.
    void Release();
    L3DRenderer* GetRenderer() const { return renderer_.get(); }
    uint32_t GetLiveRootCount() const { return liveRootCount_; }

    // The system definition from "<name>.dat" of the pack; discards everything loaded before.
    void _LoadProp(int pack, const char* name);
    // The same from bytes already read (`file` names them in messages).
    void SetProp(const uint8_t* bytes, size_t size, const char* file);
    L3D_EFFECT_DATA* LoadData(NNID nnid, int pack, const char* name);
    L3D_EFFECT_DATA* GetData(NNID nnid);
    L3D_EFFECT_DATA* GetFirstData();
    void SetSeGroups(L3D_EFFECT_DATA* data, const LSeManager::_GROUPLIST& groups);

    L3D_EFFECT_WORKROOT* Play(L3D_EFFECT_DATA* data, int32_t rootIndex, int32_t delay, int32_t life,
                              const float* position, const float* rotation, const float* scale, const uint32_t* tag,
                              const void* ownerKey, const float* follow, const float* trailA, const float* trailB);
    void Task();
    bool _TaskPart(L3D_EFFECT_WORKPART* part);
    void StopKey(const void* ownerKey);
    void _FreeRoot(L3D_EFFECT_WORKROOT* root);
    void _FreePart(L3D_EFFECT_WORKPART* part);
    L3D_EFFECT_WORKPART* _NewPart(L3D_EFFECT_WORKROOT* root, const L3D_EFFECT_PARTREF* definition, int32_t base);

    // Registers the geometry of every live root with the renderer's depth-sorted batches.
    void Draw();
    // The draw callback of every effect element.
    static void _DrawCallback(L3DRenderer* renderer, const L3D_RENDERER_VERTEX* vertices, uint32_t vertexCount,
                              const uint16_t* indices, uint32_t indexCount, void* userData);

    // Loaded state.
    uint32_t GetTextureCount() const { return static_cast<uint32_t>(textures_.size()); }
    const L3D_EFFECT_TEXTURE& GetTexture(uint32_t i) const { return textures_[i]; }
    uint32_t GetImageCount() const { return static_cast<uint32_t>(images_.size()); }
    const L3D_EFFECT_IMAGE& GetImage(uint32_t i) const { return images_[i]; }
    uint32_t GetModelCount() const { return static_cast<uint32_t>(models_.size()); }
    const L3D_EFFECT_MODEL& GetModel(uint32_t i) const { return models_[i]; }
    size_t GetDataCount() const { return data_.size(); }

    // Live state.
    L3D_EFFECT_WORKROOT* GetLiveHead() const { return live_; }
    uint32_t GetKeyCount() const { return static_cast<uint32_t>(keys_.size()); }
    const L3D_EFFECT_KEY& GetKey(uint32_t i) const { return keys_[i]; }
    size_t GetRootBlockCount() const { return roots_.BlockCount(); }
    size_t GetPartBlockCount() const { return parts_.BlockCount(); }
    uint32_t GetLivePartCount() const { return livePartCount_; }

    // Test seam: the generator effects draw from.
    noxl::DRandom& GetRandom() { return random_; }

private:
    void discardAll();
    LSeManager* seManager() const;
    void loadTextures(const std::vector<uint8_t>& flags);
    float randomFloat() { return random_.NextFloat(); }
    int32_t randomInt(int32_t a, int32_t b);
    void executeEvent(L3D_EFFECT_WORKPART* part, const L3D_EFFECT_EVENT& e, bool& ended, bool& imageChanged);
    void updateModes(L3D_EFFECT_WORKPART* part, bool& imageChanged);
    void updateTransform(L3D_EFFECT_WORKPART* part);
    void updateTrail(L3D_EFFECT_WORKPART* part);
    void insertDrawOrder(L3D_EFFECT_WORKPART* part, int32_t key);
    void unlinkDrawOrder(L3D_EFFECT_WORKPART* part);
    int32_t partCount(const L3D_EFFECT_WORKPART* part) const;
    bool spawnAllowed(L3D_EFFECT_WORKROOT* root);
    void buildElement(_L3D_EFFECT_ZSDPART& element, const L3D_EFFECT_WORKPART& part, const D3DXMATRIX& view);

    uint32_t flags_ = 0;
    noxl::rcptr<L3DRenderer> renderer_;
    noxl::DRandom random_;
    int pack_ = 0;
    char name_[264] = {};
    std::vector<L3D_EFFECT_TEXTURE> textures_;
    std::vector<L3D_EFFECT_IMAGE> images_;
    std::vector<L3D_EFFECT_MODEL> models_;
    std::vector<std::unique_ptr<L3D_EFFECT_DATA>> data_;
    L3D_EFFECT_WORKROOT* live_ = nullptr;
    uint32_t liveRootCount_ = 0;
    uint32_t livePartCount_ = 0;
    // Root definitions whose cap has been logged, and whether the cap of all has.
    std::vector<const L3D_EFFECT_ROOT*> cappedRoots_;
    bool totalCapLogged_ = false;
    L3DEffectPool<L3D_EFFECT_WORKROOT, 128> roots_;
    L3DEffectPool<L3D_EFFECT_WORKPART, 256> parts_;
    L3DEffectPool<L3D_EFFECT_TRACKER, 256> trackers_;
    std::vector<L3D_EFFECT_KEY> keys_;
    int32_t spawnDepth_ = 0;
    std::vector<std::unique_ptr<_L3D_EFFECT_ZSDPART>> elements_;
};
