/*
 * Makes vertex shaders from token files and ties shader records to the device's lists. Both
 * PrepareVShaders, which hands a batch to the back end, and CreateVShader, which makes one record,
 * read their streams through readShaderTokens. A record holds its shader until _Release, and its
 * destructor takes it off the owner's list.
 */
#include "graphics3d/L3DVShader.h"

#include <vector>

#include "base/LMessage.h"
#include "base/lfm.h"
#include "graphics3d/L3DDevice.h"
#include "graphics3d/L3DMessages.h"
#include "graphics3d/L3DResourceList.h"
#include "os/d3d9/gl_device.h"

using noxl::rcptr;

L3DVShader::~L3DVShader() {
    _Release();
    if (owner) owner->_UnregistVShader(this);
    owner = nullptr;
}

void L3DVShader::_Release() {
    if (shader) shader->release();
    shader = nullptr;
}

L3DPShader::~L3DPShader() {
    _Release();
    if (owner) owner->_UnregistPShader(this);
    owner = nullptr;
}

void L3DPShader::_Release() {
    if (shader) shader->release();
    shader = nullptr;
}

namespace {

enum class TokenRead { Read, CannotSeek, CannotGetSize, NoShader };

// The file is a token stream of 32-bit words; an empty, ragged or oversized one is no shader,
// and the device validates the tokens themselves before it makes one.
TokenRead readShaderTokens(noxl::DData& stream, std::vector<uint32_t>& tokens) {
    // Reading starts from the beginning each time, so a stream already used by PrepareVShaders can
    // be given to CreateVShader afterwards.
    if (!stream.Seek(0, noxl::kDSeekBegin)) return TokenRead::CannotSeek;
    const int64_t n = stream.GetSize();
    if (n < 0) return TokenRead::CannotGetSize;
    // With whole words only, the division below is exact: 4096 bytes become 1024 tokens, and the
    // limit of 262144 bytes allows 65536.
    if (n == 0 || n % 4 != 0 || n > kL3DMaxShaderBytes) return TokenRead::NoShader;
    tokens.resize(static_cast<size_t>(n / 4));
    lfmReadBytes(tokens.data(), n, stream);
    return TokenRead::Read;
}

} // namespace

void L3DDevice::PrepareVShaders(const std::vector<noxl::DData*>& streams) {
    if (!device) return;
    std::vector<std::vector<uint32_t>> all;
    for (noxl::DData* stream : streams) {
        std::vector<uint32_t> tokens;
        // A null or unusable stream is skipped silently here; CreateVShader is where a bad file
        // becomes fatal.
        if (stream && readShaderTokens(*stream, tokens) == TokenRead::Read) all.push_back(std::move(tokens));
    }
    os::d3d9::prepareVertexShaders(device, all);
}

rcptr<L3DVShader>& L3DDevice::CreateVShader(rcptr<L3DVShader>& out, noxl::DData& stream) {
    out = nullptr;
    std::vector<uint32_t> tokens;
    // The failing cases have no break: they rely on lFatalError not returning.
    switch (readShaderTokens(stream, tokens)) {
    case TokenRead::CannotSeek: lFatalError(l3d::msg::CannotSeek(), stream.GetName());
    case TokenRead::CannotGetSize: lFatalError(l3d::msg::CannotGetSize(), stream.GetName());
    case TokenRead::NoShader: lFatalError(l3d::msg::CannotCreateVShader(), stream.GetName());
    case TokenRead::Read: break;
    }
    os::d3d9::VertexShader* vs = nullptr;
    if (!device || os::d3d9::failed(device->createVertexShader(tokens.data(), tokens.size(), &vs)) || !vs) {
        // Released before the fatal call, since nothing after that call would run.
        if (vs) vs->release();
        lFatalError(l3d::msg::CannotCreateVShader(), stream.GetName());
    }
    L3DVShader* s = out.Create();
    // The owner is what lets the destructor find the list that the record joins below.
    s->owner = this;
    s->shader = vs;
    l3d::ListRecord(vertexShaders, s);
    return out;
}

void L3DDevice::_UnregistVShader(L3DVShader* shader) { l3d::UnlistRecord(vertexShaders, shader); }
void L3DDevice::_UnregistPShader(L3DPShader* shader) { l3d::UnlistRecord(pixelShaders, shader); }
void L3DDevice::_DestroyVShaders() { l3d::DetachAll(vertexShaders); }
void L3DDevice::_DestroyPShaders() { l3d::DetachAll(pixelShaders); }
