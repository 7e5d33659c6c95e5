/*
 * Plays the part of a device for tests: calls get scripted answers and draws are stored instead of
 * rendered. Results queued by failNext wait in the backend until scripted is asked about that
 * method, and backendDraw copies the current state into a record. The device reaches its backend
 * through rec, set once in the constructor.
 */
#include "os/d3d9/recording_device.h"

#include <iterator>

namespace os::d3d9 {

// Queued results leave in order, one per call. A drained queue stays in the map, hence the empty
// test before front().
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
    DrawRecord r;
    r.type = d.type;
    r.primitiveCount = d.primitiveCount;
    r.indexed = d.indexed;
    r.fromUserMemory = d.userVertices != nullptr;
    r.vertexShader = st.vertexShader != nullptr;
    r.softwareProcessing = softwareProcessing();
    r.cullMode = st.render[RS_CULLMODE];
    r.texture0 = st.texture[0];
    r.renderStates.assign(std::begin(st.render), std::end(st.render));
    r.stage0.assign(std::begin(st.stage[0]), std::end(st.stage[0]));
    if (d.userVertices) {
        const auto* bytes = static_cast<const uint8_t*>(d.userVertices);
        // Indices count from the start of the caller's array, so the copy starts there too:
        // minIndex 4 and numVertices 8 keep 12 vertices, 384 bytes at stride 32.
        const size_t count = d.indexed ? static_cast<size_t>(d.minIndex) + d.numVertices : d.vertexCount;
        r.stride = d.userStride;
        r.vertices.assign(bytes, bytes + count * d.userStride);
        if (d.indexed && d.indices) r.indices.assign(d.indices, d.indices + d.vertexCount);
    }
    draws.push_back(std::move(r));
    return D3D_OK;
}

} // namespace os::d3d9
