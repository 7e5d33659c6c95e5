// The cameras: the shown player's runs the system folder's "camera" script, which places the
// view with the camera natives; the other holds identity matrices.
#pragma once
#include <cstdint>

#include "os/d3dx/d3dx.h"

class ScriptVM;
class ScriptObject;

namespace tz {

class Engine;

class Camera {
public:
    Camera(Engine* engine, int32_t playerIndex);
    virtual ~Camera() { engine_ = nullptr; }
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;
    virtual void release() { engine_ = nullptr; }
    virtual void update() {}

    Engine* engine() const { return engine_; }
    int32_t playerIndex() const { return playerIndex_; }
    D3DXMATRIX projection;
    D3DXMATRIX view;

protected:
    Engine* engine_;
    int32_t playerIndex_;
};

class CameraNone : public Camera {
public:
    using Camera::Camera;
};

class CameraPlayer : public Camera {
public:
    using Camera::Camera;
    ~CameraPlayer() override;
    void release() override;
    void update() override;
    // The default view, then the camera script of the match's system folder.
    void setup();
    // 45 degrees, 4:3, 0.1 to 100, from (1, 2, 5) looking at the origin.
    void setDefaultView();
    ScriptVM* cameraVM() const { return cameraVM_; }

private:
    ScriptVM* cameraVM_ = nullptr;
};

// The camera natives, after the common ones.
void registerCameraApi(ScriptObject& root);

} // namespace tz
