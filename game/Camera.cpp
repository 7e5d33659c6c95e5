/*
 * Keeps a view and a projection matrix per camera and lets a script rewrite them.
 * CameraPlayer::setup starts a VM with the camera natives bound, update runs it, and the natives
 * defined here go from the calling VM back to the camera whose matrices they change. Between
 * writes the matrices keep their last values.
 */
#include "game/Camera.h"

#include "game/Match.h"
#include "game/PlayerQueries.h"
#include "script/ScriptObject.h"
#include "script/ScriptVM.h"
#include "script/ScriptVec3.h"

namespace tz {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

void lookAt(D3DXMATRIX& view, const D3DXVECTOR3& eye, const D3DXVECTOR3& at, const D3DXVECTOR3& up) {
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, &up);
    D3DXMatrixLookAtRH(&view, &eye, &at, &n);
}

// Null when the VM has no match or no owner, so the natives test the result before they touch a
// matrix.
Camera* cameraOf(HSQUIRRELVM vm) {
    Engine* match = matchOf(vm);
    const ScriptOwner* owner = match ? ScriptVM::ownerOf(vm) : nullptr;
    return owner ? match->cameraOwning(owner->ownerB) : nullptr;
}

void cameraSetPerspective(HSQUIRRELVM vm, float fov, float aspect, float zn, float zf) {
    if (Camera* c = cameraOf(vm)) D3DXMatrixPerspectiveFovRH(&c->projection, fov * kDegreesToRadians, aspect, zn, zf);
}

void cameraSetView(HSQUIRRELVM vm, ScriptObject eye, ScriptObject at, ScriptObject up) {
    Camera* c = cameraOf(vm);
    ScriptVec3* e = scriptGetVec3(eye);
    ScriptVec3* a = scriptGetVec3(at);
    ScriptVec3* u = scriptGetVec3(up);
    // All or nothing: with one vector missing the previous view stays whole.
    if (!c || !e || !a || !u) return;
    lookAt(c->view, {e->x, e->y, e->z}, {a->x, a->y, a->z}, {u->x, u->y, u->z});
}

int32_t cameraGetPlayerId(HSQUIRRELVM vm) {
    Camera* c = cameraOf(vm);
    return c ? c->playerIndex() : 0;
}

} // namespace

Camera::Camera(Engine* engine, int32_t playerIndex) : engine_(engine), playerIndex_(playerIndex) {
    D3DXMatrixIdentity(&projection);
    D3DXMatrixIdentity(&view);
}

CameraPlayer::~CameraPlayer() { release(); }

// With engine_ cleared, a later setup still sets the default view but starts no script.
void CameraPlayer::release() {
    if (cameraVM_) cameraVM_->destroy();
    cameraVM_ = nullptr;
    engine_ = nullptr;
}

void CameraPlayer::update() {
    if (cameraVM_) cameraVM_->work();
}

void CameraPlayer::setDefaultView() {
    D3DXMatrixPerspectiveFovRH(&projection, 3.14159265f / 4.0f, 4.0f / 3.0f, 0.1f, 100.0f);
    lookAt(view, {1.0f, 2.0f, 5.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
}

// The old VM goes first, so a repeated setup does not leave two running, and the default view is
// set before the early return, so it also holds without a script host.
void CameraPlayer::setup() {
    if (cameraVM_) cameraVM_->destroy();
    cameraVM_ = nullptr;
    setDefaultView();
    if (!engine_ || !engine_->scriptHost()) return;
    cameraVM_ = new ScriptVM(engine_->scriptHost());
    ScriptObject root = cameraVM_->getRootTable();
    // The natives must be in the root table before the script runs, since its top-level code may
    // already call them.
    registerCameraApi(root);
    cameraVM_->runInFolder(engine_->sysFolder(), u"camera", static_cast<void*>(engine_), static_cast<void*>(this));
}

void registerCameraApi(ScriptObject& root) {
    registerCommonApi(root);
    root.bindFunction(u"cameraSetPerspective", cameraSetPerspective)
        .bindFunction(u"cameraSetView", cameraSetView)
        .bindFunction(u"cameraGetPlayerId", cameraGetPlayerId)
        .bindFunction(u"playerGetParameterValue", playerIndexGetParameterValue)
        .bindFunction(u"playerSetParameterValue", playerIndexSetParameterValue)
        .bindFunction(u"playerGetCollMove", playerIndexGetCollMove)
        .bindFunction(u"playerGetPos", playerIndexGetPos)
        .bindFunction(u"playerGetRot", playerIndexGetRot);
}

} // namespace tz
