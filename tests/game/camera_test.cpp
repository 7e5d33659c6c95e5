// Camera defaults: the shown player's camera looks from (1, 2, 5) at the origin with a
// 45-degree field of view; the other holds identity matrices.
#include <gtest/gtest.h>

#include <cmath>

#include "game/Camera.h"

namespace {

// Row vector times matrix, as Direct3D transforms points.
D3DXVECTOR3 transform(const D3DXVECTOR3& p, const D3DXMATRIX& m) {
    return {p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41, p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
            p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43};
}

TEST(Camera, DefaultsOfTheShownAndTheOtherCamera) {
    tz::CameraNone none(nullptr, 1);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(none.projection.m[r][c], r == c ? 1.0f : 0.0f);
            EXPECT_EQ(none.view.m[r][c], r == c ? 1.0f : 0.0f);
        }
    EXPECT_EQ(none.playerIndex(), 1);

    tz::CameraPlayer shown(nullptr, 0);
    shown.setup();  // no match: the default view, no script
    EXPECT_EQ(shown.cameraVM(), nullptr);
    const float cot = 1.0f / std::tan(3.14159265f / 8.0f);
    EXPECT_NEAR(shown.projection._22, cot, 1e-5);
    EXPECT_NEAR(shown.projection._11, cot / (4.0f / 3.0f), 1e-5);
    EXPECT_EQ(shown.projection._34, -1.0f) << "right-handed";
    EXPECT_NEAR(shown.projection._33, 100.0f / (0.1f - 100.0f), 1e-5);
    D3DXVECTOR3 eye = transform({1, 2, 5}, shown.view);
    EXPECT_NEAR(eye.x, 0, 1e-5);
    EXPECT_NEAR(eye.y, 0, 1e-5);
    EXPECT_NEAR(eye.z, 0, 1e-5);
    D3DXVECTOR3 origin = transform({0, 0, 0}, shown.view);
    EXPECT_NEAR(origin.x, 0, 1e-5);
    EXPECT_NEAR(origin.y, 0, 1e-5);
    EXPECT_NEAR(origin.z, -std::sqrt(30.0f), 1e-4) << "ahead of a right-handed camera is -z";
    // Up stays up: a point above the origin is above the centre of the view.
    EXPECT_GT(transform({0, 1, 0}, shown.view).y, 0.0f);
    shown.release();
    EXPECT_EQ(shown.engine(), nullptr);
}

} // namespace
