#include "os/d3d9/recording_device.h"

namespace os::d3d9 {

HResult RecordingBackend::scripted(const char* method) {
    auto it = failures.find(method);
    if (it != failures.end() && !it->second.empty()) {
        HResult hr = it->second.front();
        it->second.erase(it->second.begin());
        return hr;
    }
    if (std::string(method) == "testCooperativeLevel") return cooperativeLevel;
    return D3D_OK;
}

namespace {
std::shared_ptr<RecordingBackend> makeBackend() { return std::make_shared<RecordingBackend>(); }
} // namespace

RecordingDevice::RecordingDevice(const Caps& caps, const CreationParameters& creation, const PresentParameters& params)
    : DeviceBase(makeBackend(), caps, creation, params) {
    rec = static_cast<RecordingBackend*>(backend.get());
}

size_t RecordingDevice::count(const std::string& prefix) const {
    size_t n = 0;
    for (const std::string& c : rec->calls) n += c.compare(0, prefix.size(), prefix) == 0;
    return n;
}

void RecordingDevice::failNext(const std::string& method, HResult hr, int times) {
    for (int i = 0; i < times; ++i) rec->failures[method].push_back(hr);
}

HResult RecordingDevice::backendDraw(const Draw& d) {
    draws.push_back({d.type, d.primitiveCount, d.indexed, d.userVertices != nullptr, st.vertexShader != nullptr,
                     softwareProcessing(), st.render[RS_CULLMODE]});
    return D3D_OK;
}

} // namespace os::d3d9
