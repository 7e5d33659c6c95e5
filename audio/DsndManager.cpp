/*
 * Opens the sound device and keeps the lists of loaded sounds and streams that depend on it.
 * Create has to succeed before a voice can be made. A request by name looks for a listed sound
 * first and opens the stream only when there is none, then asks the sound for one more voice.
 * Sounds and streams call back into the _Remove methods when they close, so the lists change while
 * Release walks them.
 */
#include "audio/DsndManager.h"

#include <string>

#include "base/DDebug.h"
#include "base/DString.h"

namespace noxl {

DsndManager::~DsndManager() {
    Release();
    streamList_.Reset();
    dataList_.Reset();
}

bool DsndManager::Create(void* window) {
    if (device_) return false;
    device_ = os::sound::openDevice();
    if (!device_) {
        Release();
        return false;
    }
    const std::string description = device_->description();
    const std::string module = device_->module();
    std::string line = "[Dsnd] device";
    if (!description.empty()) line += " \"" + description + "\"";
    line += " driver";
    if (!module.empty()) line += " \"" + module + "\"";
    line += "\n";
    DDebug::Write(line.c_str());
    // The primary format is two channels at 22050 samples per second with 16 bits each. If either
    // setting is refused the device is given up again, so HasDevice stays false.
    if (!device_->setCooperativeLevel(window, 2) || !device_->setPrimaryFormat({2, 22050, 16})) {
        Release();
        return false;
    }
    flags_ = kHasDevice;
    DDebug::Write("[Dsnd] Create mode");
    DDebug::Write("\n");
    return true;
}

bool DsndManager::Release() {
    if (!device_) return false;
    while (streamList_.GetCount() != 0) {
        rcptr<DsndStream> stream = streamList_.GetHead();
        // A successful Close takes the stream off the list; otherwise it is erased here, so the
        // loop ends. The local handle keeps the stream alive through its own Close. The sounds
        // below are handled in the same way.
        if (!stream->Close()) streamList_.Erase(streamList_.Begin());
    }
    streamList_.Clear();
    while (dataList_.GetCount() != 0) {
        rcptr<DsndData> data = dataList_.GetHead();
        if (!data->Close()) dataList_.Erase(dataList_.Begin());
    }
    dataList_.Clear();
    // Goes last, because the buffers released above were made by this device.
    device_.reset();
    flags_ &= ~(kHasDevice | kFlag3D | kFlagVoiceManagement);
    return true;
}

// Names are compared without regard to case, and a null name matches a sound whose name is empty.
rcptr<DsndData> DsndManager::FindData(const char* name) {
    if (dataList_.GetCount() == 0) return nullptr;
    for (auto it = dataList_.Begin(); !dataList_.IsEnd(it); it = DList<DsndData>::GetNext(it)) {
        rcptr<DsndData> data = DList<DsndData>::GetValue(it);
        if (data && DStrCompareNoCase(data->GetName(), name ? name : "") == 0) return data;
    }
    return nullptr;
}

// The search is by address, so a sound that was never listed or is already unlisted gives null.
rcptr<DsndData> DsndManager::_HoldData(const DsndData* data) {
    if (dataList_.GetCount() == 0) return nullptr;
    for (auto it = dataList_.Begin(); !dataList_.IsEnd(it); it = DList<DsndData>::GetNext(it))
        if (it->value == data) return DList<DsndData>::GetValue(it);
    return nullptr;
}

rcptr<DsndBuffer> DsndManager::voiceOf(const rcptr<DsndData>& data, uint32_t flags, uint32_t priority) {
    // No 3D processing or voice management is granted: both bits stay clear.
    const uint32_t granted = flags & flags_ & (kFlag3D | kFlagVoiceManagement);
    return data->CreateBuffer(granted, priority);
}

rcptr<DsndBuffer> DsndManager::CreateBuffer(const char* name, DData& stream, uint32_t flags, uint32_t priority) {
    if (!device_) return nullptr;
    rcptr<DsndData> data = FindData(name);
    if (!data) {
        data = rcptr<DsndData>::Make();
        if (!data->Open(stream, name, this)) return nullptr;
        // Listed only after a successful Open, so FindData does not return a sound whose wave
        // could not be read.
        dataList_.AddTail(data);
    }
    return voiceOf(data, flags, priority);
}

rcptr<DsndBuffer> DsndManager::CreateBufferFromLoaded(const char* name, uint32_t flags, uint32_t priority) {
    if (!device_) return nullptr;
    rcptr<DsndData> data = FindData(name);
    if (!data) return nullptr;
    return voiceOf(data, flags, priority);
}

void DsndManager::_RemoveData(DsndData* data) {
    if (dataList_.GetCount() == 0) return;
    for (auto it = dataList_.Begin(); !dataList_.IsEnd(it); it = DList<DsndData>::GetNext(it))
        if (it->value == data) {
            // The erase may drop the last reference and ends the use of the iterator, so the walk
            // stops here.
            dataList_.Erase(it);
            return;
        }
}

void DsndManager::_AddStream(const rcptr<DsndStream>& stream) {
    if (stream) stream->_SetNode(streamList_.AddTail(stream));
}

void DsndManager::_RemoveStream(DsndStream* stream) {
    if (stream && stream->_GetNode()) streamList_.Erase(stream->_GetNode());
}

} // namespace noxl
