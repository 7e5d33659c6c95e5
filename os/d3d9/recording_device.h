// The recording fake device: checks every call as the OpenGL device does, keeps every state and
// resource (texture and buffer memory included), draws nothing, and writes one line per call
// ("setRenderState 22 2", "createTexture 512x256 levels=10 usage=0x0 fmt=22 pool=1", ...).
// Tests script failures of single calls and the answer of testCooperativeLevel.
#pragma once
#include "os/d3d9/device_base.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace os::d3d9 {

class RecordingBackend : public Backend {
public:
    RecordingBackend() { recording = true; }
    void note(const std::string& line) override { calls.push_back(line); }
    HResult scripted(const char* method) override;
    std::vector<std::string> calls;
    std::map<std::string, std::vector<HResult>> failures;  // per method, taken from the front
    HResult cooperativeLevel = D3D_OK;
};

class RecordingDevice : public DeviceBase {
public:
    RecordingDevice(const Caps& caps, const CreationParameters& creation, const PresentParameters& params);

    const std::vector<std::string>& calls() const { return rec->calls; }
    void clearCalls() { rec->calls.clear(); }
    // Calls whose line starts with the prefix ("setRenderState 22 " counts culling changes).
    size_t count(const std::string& prefix) const;
    // The next `times` calls of the method fail with hr. Methods: createTexture,
    // createVertexBuffer, createIndexBuffer, createVertexShader, lockRect (textures and
    // surfaces), lock (buffers), reset, present, testCooperativeLevel.
    void failNext(const std::string& method, HResult hr, int times = 1);
    // What testCooperativeLevel answers when nothing is scripted.
    void setCooperativeLevel(HResult hr) { rec->cooperativeLevel = hr; }
    int liveDefaultPoolResources() const { return rec->liveDefaultPool; }

    // The draws, with the state they saw. A draw from user memory keeps copies of its
    // vertices (minIndex + numVertices of them for an indexed draw) and its indices.
    struct DrawRecord {
        PrimitiveType type = PT_TRIANGLELIST;
        uint32_t primitiveCount = 0;
        bool indexed = false, fromUserMemory = false;
        bool vertexShader = false;
        bool softwareProcessing = false;
        uint32_t cullMode = 0;
        const BaseTexture* texture0 = nullptr;  // the texture on stage 0, or none
        uint32_t stride = 0;
        std::vector<uint8_t> vertices;
        std::vector<uint16_t> indices;
        std::vector<uint32_t> renderStates;  // every render state, by number
        std::vector<uint32_t> stage0;        // the texture-stage states of stage 0, by type
        // Vertex i of a user-memory draw as the record T (the caller's vertex layout).
        template <class T>
        T vertex(size_t i) const {
            T v{};
            if (stride >= sizeof(T) && (i + 1) * stride <= vertices.size()) std::memcpy(&v, &vertices[i * stride], sizeof(T));
            return v;
        }
    };
    std::vector<DrawRecord> draws;

protected:
    HResult backendDraw(const Draw& d) override;

private:
    RecordingBackend* rec;
};

} // namespace os::d3d9
