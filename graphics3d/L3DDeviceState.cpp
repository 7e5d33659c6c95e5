// The device's render-state cache: the engine's defaults, the checked setters, flush, reset
// and the sending of every default after creation and reset.
#include "base/LMessage.h"
#include "graphics3d/L3DDevice.h"
#include "graphics3d/L3DMessages.h"

using namespace os::d3d9;

namespace {

// Render states the engine sets differently from Direct3D, or where Direct3D leaves a choice.
uint32_t engineRenderDefault(uint32_t state) {
    // Float states travel as the bits of the float in a 32-bit word: 64.0f is sent as 0x42800000
    // and 1.0f as 0x3F800000. A plain integer 64 would be read as a tiny fraction.
    switch (state) {
    case RS_ZENABLE: return ZB_TRUE;
    case RS_CULLMODE: return CULL_CW;
    case RS_LIGHTING: return 0;
    case RS_POINTSIZE_MAX: return floatBits(64.0f);
    case RS_TEXTUREFACTOR:
    case RS_BLENDFACTOR:
    case RS_MULTISAMPLEMASK:
    case RS_STENCILMASK:
    case RS_STENCILWRITEMASK: return 0xFFFFFFFFu;
    case RS_COLORWRITEENABLE:
    case RS_COLORWRITEENABLE1:
    case RS_COLORWRITEENABLE2:
    case RS_COLORWRITEENABLE3: return 0x0F;
    case RS_FOGEND:
    case RS_FOGDENSITY:
    case RS_POINTSIZE_MIN:
    case RS_POINTSCALE_A:
    case RS_MINTESSELLATIONLEVEL:
    case RS_MAXTESSELLATIONLEVEL:
    case RS_ADAPTIVETESS_Z: return floatBits(1.0f);
    default: return defaultRenderState(state);
    }
}

// A state refused here never gets a known cell in _InitState, so passing it to SetStateRender is a
// fatal error.
bool cachedRenderState(uint32_t state) {
    return isRenderState(state) && state != RS_POINTSIZE && state != RS_DEBUGMONITORTOKEN;
}

// Samplers clamp and filter linearly, with a sharpening mip bias.
uint32_t engineSamplerDefault(uint32_t type) {
    switch (type) {
    case SAMP_ADDRESSU:
    case SAMP_ADDRESSV:
    case SAMP_ADDRESSW: return TADDRESS_CLAMP;
    case SAMP_MAGFILTER:
    case SAMP_MINFILTER:
    case SAMP_MIPFILTER: return TEXF_LINEAR;
    // A negative bias selects a more detailed mip level than the distance asks for. The value is
    // stored as float bits, 0xBFC00000.
    case SAMP_MIPMAPLODBIAS: return floatBits(-1.5f);
    case SAMP_MAXANISOTROPY: return 1;
    default: return 0; // border colour, max mip level, sRGB, element index, displacement offset
    }
}

// Stage 0 modulates alpha too (Direct3D selects the texture's).
uint32_t engineStageDefault(uint32_t stage, uint32_t type) {
    if (type == TSS_ALPHAOP) return stage == 0 ? TOP_MODULATE : TOP_DISABLE;
    return defaultTextureStageState(stage, type);
}

} // namespace

// Only records the wanted value in the cache; the device sees it at the next FlushState. The range
// test must come first because the number indexes the cells directly, and the known flag then
// catches gaps in the numbering.
void L3DDevice::SetStateRender(uint32_t state, uint32_t value) {
    if (state >= kRenderStateCount) lFatalError("%s", l3d::msg::BadRenderState());
    auto& c = renderStates.cells[state];
    if (!(c.flags & l3d::kCellKnown)) lFatalError("%s", l3d::msg::BadRenderState2());
    renderStates.Set(c, value);
}

void L3DDevice::SetStateSampler(uint32_t sampler, uint32_t type, uint32_t value) {
    if (sampler >= kL3DStateSamplers) lFatalError("%s", l3d::msg::BadSamplerNumber());
    if (type >= kL3DSamplerTypes) lFatalError("%s", l3d::msg::BadSamplerState());
    // The samplers lie one after another, 14 cells each: sampler 2 with type 5 is cell 2 * 14 + 5
    // = 33.
    auto& c = samplerStates.cells[sampler * kL3DSamplerTypes + type];
    // Type 0 passes the range test above but is stopped here, since _InitState makes types known
    // from 1 on.
    if (!(c.flags & l3d::kCellKnown)) lFatalError("%s", l3d::msg::BadSamplerState2());
    samplerStates.Set(c, value);
}

void L3DDevice::SetStateTexStage(uint32_t stage, uint32_t type, uint32_t value) {
    if (stage >= kL3DStateStages) lFatalError("%s", l3d::msg::BadStageNumber());
    if (type >= kL3DStageTypes) lFatalError("%s", l3d::msg::BadStageState());
    // Each stage takes 33 cells, so stage 1 with type 4 is cell 37. Unused type numbers within the
    // 33 have cells too, but these are never made known.
    auto& c = stageStates.cells[stage * kL3DStageTypes + type];
    if (!(c.flags & l3d::kCellKnown)) lFatalError("%s", l3d::msg::BadStageState2());
    stageStates.Set(c, value);
}

// A null texture is a valid value and unbinds the stage at the next flush; _UnbindAll relies on
// this.
void L3DDevice::SetStateTexture(uint32_t stage, BaseTexture* texture) {
    if (stage >= kL3DStateStages) lFatalError("%s", l3d::msg::BadTextureStage());
    auto& c = stageTextures.cells[stage];
    if (!(c.flags & l3d::kCellKnown)) lFatalError("%s", l3d::msg::BadTextureStage2());
    stageTextures.Set(c, texture);
}

// Has to run before a draw call, or the changes recorded by the setters have no effect on it. The
// vertex format is not in a state group, so it is compared by its own pair of wanted and applied
// values.
void L3DDevice::FlushState() {
    Device* d = device;
    renderStates.Flush([d](auto& c) { d->setRenderState(c.type, c.wanted); });
    samplerStates.Flush([d](auto& c) { d->setSamplerState(c.unit, c.type, c.wanted); });
    stageStates.Flush([d](auto& c) { d->setTextureStageState(c.unit, c.type, c.wanted); });
    stageTextures.Flush([d](auto& c) { d->setTexture(c.unit, c.wanted); });
    if (wantedFVF != appliedFVF) {
        appliedFVF = wantedFVF;
        d->setFVF(wantedFVF);
    }
}

// Works on the cache alone and makes no device call. The applied vertex format is left as it is,
// so that the next flush can see a difference and send the engine's format.
void L3DDevice::ResetState() {
    renderStates.Reset();
    samplerStates.Reset();
    stageStates.Reset();
    stageTextures.Reset();
    wantedFVF = FVF_ENGINE_VERTEX;
}

// Builds the cache from nothing: clears the groups, marks the cells that the setters will accept
// together with their defaults, then sends those defaults. The device must already exist because
// of the last step.
void L3DDevice::_InitState() {
    renderStates.Clear();
    samplerStates.Clear();
    stageStates.Clear();
    stageTextures.Clear();
    // A render state's number serves both as its cell index and as the type sent to the device;
    // there is no unit, hence the 0.
    for (uint32_t s = 0; s < kRenderStateCount; ++s)
        if (cachedRenderState(s)) renderStates.Know(s, 0, s, engineRenderDefault(s));
    // Direct3D numbers sampler states from 1, so cells 0, 14, 28 and 42 stay unknown.
    for (uint32_t i = 0; i < kL3DStateSamplers; ++i)
        for (uint32_t t = 1; t < kL3DSamplerTypes; ++t)
            samplerStates.Know(i * kL3DSamplerTypes + t, i, t, engineSamplerDefault(t));
    for (uint32_t i = 0; i < kL3DStateStages; ++i)
        for (uint32_t t = 0; t < kL3DStageTypes; ++t)
            if (isTextureStageState(t)) stageStates.Know(i * kL3DStageTypes + t, i, t, engineStageDefault(i, t));
    for (uint32_t i = 0; i < kL3DStateStages; ++i) stageTextures.Know(i, i, 0, nullptr);
    _ApplyDefaultState();
}

// Sends the defaults and clears the remembered bindings without comparing first, because after
// creation or a reset the remembered values say nothing about the device. Each remembered value is
// changed together with its device call: callers compare with it before binding, and a stale one
// would make them skip a binding that is needed.
void L3DDevice::_ApplyDefaultState() {
    Device* d = device;
    renderStates.ApplyDefaults([d](auto& c) { d->setRenderState(c.type, c.def); });
    samplerStates.ApplyDefaults([d](auto& c) { d->setSamplerState(c.unit, c.type, c.def); });
    stageStates.ApplyDefaults([d](auto& c) { d->setTextureStageState(c.unit, c.type, c.def); });
    stageTextures.ApplyDefaults([d](auto& c) { d->setTexture(c.unit, nullptr); });
    // Both values are set because the format is sent directly below; the next flush then finds no
    // difference.
    wantedFVF = appliedFVF = FVF_ENGINE_VERTEX;
    d->setFVF(FVF_ENGINE_VERTEX);
    lastVertexShader = nullptr;
    d->setVertexShader(nullptr);
    softwareVertexProcessing = false;
    d->setSoftwareVertexProcessing(false);
    lastPixelShader = nullptr;
    d->setPixelShader(nullptr);
    lastStreamSource = nullptr;
    d->setStreamSource(0, nullptr, 0, 0);
    lastIndices = nullptr;
    d->setIndices(nullptr);
}
