// The D3DX-style math that the Vec3 rotations (and the 3D engine and the game) use.
#include <gtest/gtest.h>

#include <cmath>

#include "os/d3dx/d3dx.h"
#include "os/fpmath/fpmath.h"

namespace {

// Checks the matrix, vector and quaternion functions against hand-worked results, against each
// other and against os::fpmath. The expectNear overloads and expectSameRotation compare within a
// tolerance, while results that must match bit for bit go through EXPECT_EQ. A vector is a row to
// the left of its matrix, so a product applies its left factor first, and quaternion products
// follow the same order. The transform calls return a pointer to their output, which lets an
// assertion dereference the call directly.
constexpr float kHalfPi = 1.5707964f;

// The tolerance is absolute and applies to each component. A tolerance of 0 demands equal values,
// and a NaN component fails at any tolerance.
void expectNear(const D3DXVECTOR3& v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// On failure it prints the row and column counted from 0, whereas the named elements count from 1:
// m[0][1] is _12.
void expectNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float tol = 1e-5f) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << i << "," << j;
}

// Flips b when the dot product is negative, then compares component by component. For a =
// (0,0,0,-1) and b = (0,0,0,1) the dot product is -1, so s is -1 and w compares -1 with -1.
void expectSameRotation(const D3DXQUATERNION& a, const D3DXQUATERNION& b, float tol = 1e-5f) {
    // q and -q are the same rotation.
    float s = D3DXQuaternionDot(&a, &b) < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(a.x, s * b.x, tol);
    EXPECT_NEAR(a.y, s * b.y, tol);
    EXPECT_NEAR(a.z, s * b.z, tol);
    EXPECT_NEAR(a.w, s * b.w, tol);
}

TEST(D3dx, RotationMatricesUseTheRowVectorLayout) {
    // Every element: the cosines, the sines (the math module's, bit for bit) and the
    // identity around them.
    const float a = 0.3f, s = os::fpmath::sinf(a), c = os::fpmath::cosf(a);
    // The three builders share one signature, so a function pointer lets a single loop check them
    // all.
    struct Row {
        D3DXMATRIX* (*build)(D3DXMATRIX*, float);
        float expected[4][4];
    };
    const Row rows[] = {
        {D3DXMatrixRotationX, {{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}},
        {D3DXMatrixRotationY, {{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}},
        {D3DXMatrixRotationZ, {{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
    };
    D3DXMATRIX m;
    // The same m is passed to each builder, so a builder has to write all sixteen elements itself,
    // the zeros and ones included.
    for (const Row& r : rows) {
        r.build(&m, a);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_EQ(m.m[i][j], r.expected[i][j]) << i << "," << j;
    }

    D3DXVECTOR3 v{1, 0, 0}, out;
    // A unit vector picks out one row of the matrix. For x and a quarter turn about z that is the
    // first row (c, s, 0), which is about (0, 1, 0). The float cosine of kHalfPi is not exactly 0,
    // hence the tolerance.
    D3DXMatrixRotationZ(&m, kHalfPi);
    expectNear(*D3DXVec3TransformNormal(&out, &v, &m), 0, 1, 0);
    D3DXMatrixRotationY(&m, kHalfPi);
    expectNear(*D3DXVec3TransformNormal(&out, &v, &m), 0, 0, -1);
    D3DXVECTOR3 up{0, 1, 0};
    // A turn about x would leave the x vector where it is, so this one uses y, which picks the
    // second row (0, c, s).
    D3DXMatrixRotationX(&m, kHalfPi);
    expectNear(*D3DXVec3TransformNormal(&out, &up, &m), 0, 0, 1);
}

TEST(D3dx, MultiplyAppliesTheLeftMatrixFirst) {
    D3DXMATRIX t, r, tr, rt;
    D3DXMatrixTranslation(&t, 1, 0, 0);
    D3DXMatrixRotationZ(&r, kHalfPi);
    D3DXMatrixMultiply(&tr, &t, &r);
    D3DXMatrixMultiply(&rt, &r, &t);
    D3DXVECTOR3 origin{0, 0, 0}, out;
    // With tr the origin first moves to (1,0,0) and is then turned to (0,1,0). With rt the turn
    // leaves the origin in place and only the move shows, giving (1,0,0).
    expectNear(*D3DXVec3TransformCoord(&out, &origin, &tr), 0, 1, 0);
    expectNear(*D3DXVec3TransformCoord(&out, &origin, &rt), 1, 0, 0);
    // Directions ignore the translation.
    D3DXVECTOR3 x{1, 0, 0};
    expectNear(*D3DXVec3TransformNormal(&out, &x, &tr), 0, 1, 0);

    // The output may be an input.
    D3DXMATRIX m = t;
    // Here m is both the destination and the left factor. The multiply must not overwrite elements
    // it still has to read, and the zero tolerance below demands the same values as the call with
    // separate matrices.
    D3DXMatrixMultiply(&m, &m, &r);
    expectNear(m, tr, 0.0f);

    D3DXMATRIX s;
    D3DXMatrixScaling(&s, 2, 3, 4);
    D3DXVECTOR3 one{1, 1, 1};
    expectNear(*D3DXVec3TransformCoord(&out, &one, &s), 2, 3, 4);
    D3DXMATRIX st;
    D3DXMatrixTranspose(&st, &tr);
    // The translation sits in the fourth row, so transposing carries its x part from _41 to _14.
    EXPECT_EQ(st._14, tr._41);
}

TEST(D3dx, CameraMatricesAreRightHanded) {
    D3DXMATRIX p;
    D3DXMatrixPerspectiveFovRH(&p, 0.7853982f, 4.0f / 3.0f, 0.1f, 100.0f);
    // These two elements make w equal to -z, which is positive for points in front of a camera
    // that looks down negative z. D3DXVec3TransformCoord then divides by that w.
    EXPECT_EQ(p._34, -1.0f);
    EXPECT_EQ(p._44, 0.0f);
    // The field of view is vertical: _22 is the cotangent of half of it, about 2.414, and _11 is
    // that divided by the aspect ratio, about 1.811.
    EXPECT_NEAR(p._22, 1.0f / std::tan(0.7853982f / 2), 1e-6f);
    EXPECT_NEAR(p._11, p._22 / (4.0f / 3.0f), 1e-6f);
    D3DXVECTOR3 nearPoint{0, 0, -0.1f}, farPoint{0, 0, -100.0f}, out;
    // Depth runs from 0 at the near plane to 1 at the far plane, not from -1 to 1.
    EXPECT_NEAR(D3DXVec3TransformCoord(&out, &nearPoint, &p)->z, 0.0f, 1e-5f);
    EXPECT_NEAR(D3DXVec3TransformCoord(&out, &farPoint, &p)->z, 1.0f, 1e-5f);

    D3DXMATRIX o;
    // Passing 480 as the bottom and 0 as the top makes y grow downwards, as in screen coordinates.
    // Pixel (0,0) therefore lands at (-1,1), and z = 0, halfway between -1 and 1, gives depth 0.5.
    D3DXMatrixOrthoOffCenterRH(&o, 0, 640, 480, 0, -1, 1);
    D3DXVECTOR3 topLeft{0, 0, 0}, bottomRight{640, 480, 0};
    expectNear(*D3DXVec3TransformCoord(&out, &topLeft, &o), -1, 1, 0.5f);
    expectNear(*D3DXVec3TransformCoord(&out, &bottomRight, &o), 1, -1, 0.5f);

    D3DXMATRIX view;
    D3DXVECTOR3 eye{1, 2, 5}, at{0, 0, 0}, up{0, 1, 0};
    D3DXMatrixLookAtRH(&view, &eye, &at, &up);
    // The view matrix puts the eye at the origin and the target straight ahead on negative z, at
    // the distance between them: the square root of 1 + 4 + 25, about 5.477.
    expectNear(*D3DXVec3TransformCoord(&out, &eye, &view), 0, 0, 0);
    expectNear(*D3DXVec3TransformCoord(&out, &at, &view), 0, 0, -D3DXVec3Length(&eye));
}

TEST(D3dx, VectorsAndZeroLengths) {
    D3DXVECTOR3 v{3, 0, 4}, out;
    expectNear(*D3DXVec3Normalize(&out, &v), 0.6f, 0, 0.8f, 1e-7f);
    D3DXVECTOR3 zero{0, 0, 0};
    // A zero vector normalises to zero. Dividing by its length would give NaN, which the zero
    // tolerance would reject.
    expectNear(*D3DXVec3Normalize(&out, &zero), 0, 0, 0, 0);
    D3DXVECTOR3 x{1, 0, 0}, y{0, 1, 0};
    expectNear(*D3DXVec3Cross(&out, &x, &y), 0, 0, 1, 0);
    EXPECT_EQ(D3DXVec3Dot(&x, &y), 0.0f);
    D3DXQUATERNION q0{0, 0, 0, 0}, qn;
    D3DXQuaternionNormalize(&qn, &q0);
    EXPECT_EQ(qn.w, 0.0f);
}

TEST(D3dx, QuaternionsAgreeWithTheMatrices) {
    D3DXVECTOR3 axisY{0, 5, 0};  // normalised by RotationAxis
    D3DXQUATERNION qy;
    D3DXQuaternionRotationAxis(&qy, &axisY, kHalfPi);
    D3DXMATRIX fromQ, ry;
    // Reaches the same quarter turn by two routes, through a quaternion and directly, so a sign or
    // layout mismatch between them shows up.
    D3DXMatrixRotationQuaternion(&fromQ, &qy);
    D3DXMatrixRotationY(&ry, kHalfPi);
    expectNear(fromQ, ry);

    D3DXVECTOR3 axisX{1, 0, 0};
    D3DXQUATERNION qx, both;
    D3DXQuaternionRotationAxis(&qx, &axisX, 0.4f);
    D3DXQuaternionMultiply(&both, &qx, &qy);
    D3DXMATRIX mx, my, mxy, fromBoth;
    D3DXMatrixRotationQuaternion(&mx, &qx);
    D3DXMatrixRotationQuaternion(&my, &qy);
    D3DXMatrixMultiply(&mxy, &mx, &my);
    D3DXMatrixRotationQuaternion(&fromBoth, &both);
    expectNear(fromBoth, mxy);  // a times b rotates by a, then by b

    D3DXQUATERNION inv, id;
    D3DXQuaternionInverse(&inv, &both);
    // The product of a unit quaternion and its inverse is the identity, whose vector part is 0 and
    // whose w is 1.
    D3DXQuaternionMultiply(&id, &both, &inv);
    expectSameRotation(id, D3DXQUATERNION{0, 0, 0, 1});

    D3DXVECTOR3 axis;
    float angle = 0;
    // For a turn of 0.4 about x, w is cos 0.2 and x is sin 0.2, about 0.199. The angle comes back
    // as twice the arc cosine of w, and the axis is the vector part as stored, so a caller who
    // needs a unit axis must normalise it.
    D3DXQuaternionToAxisAngle(&qx, &axis, &angle);
    EXPECT_NEAR(angle, 0.4f, 1e-6f);
    EXPECT_NEAR(axis.x, std::sin(0.2f), 1e-6f) << "the axis is not normalised";
}

TEST(D3dx, SlerpAndSquadInterpolateBetweenTheKeys) {
    D3DXVECTOR3 axisY{0, 1, 0};
    D3DXQUATERNION a, b, mid, expected, out;
    D3DXQuaternionRotationAxis(&a, &axisY, 0.0f);
    D3DXQuaternionRotationAxis(&b, &axisY, kHalfPi);
    D3DXQuaternionRotationAxis(&expected, &axisY, kHalfPi / 2);
    D3DXQuaternionSlerp(&mid, &a, &b, 0.5f);
    expectSameRotation(mid, expected);
    expectSameRotation(*D3DXQuaternionSlerp(&out, &a, &b, 0.0f), a);
    expectSameRotation(*D3DXQuaternionSlerp(&out, &a, &b, 1.0f), b);
    // The shorter arc: -b is the same rotation as b.
    D3DXQUATERNION nb{-b.x, -b.y, -b.z, -b.w};
    // The dot product of a and nb is about -0.707, so slerp has to flip one of them. Without the
    // flip the midpoint would be a turn of 135 degrees the other way instead of 45.
    D3DXQuaternionSlerp(&out, &a, &nb, 0.5f);
    expectSameRotation(out, expected);

    D3DXQUATERNION keys[4];
    const float angles[4] = {0.0f, 0.5f, 1.2f, 1.5f};
    D3DXVECTOR3 axis{0.2f, 1, 0.1f};
    // All keys turn about one axis, so the angles alone tell where an interpolated result lies.
    for (int k = 0; k < 4; ++k) D3DXQuaternionRotationAxis(&keys[k], &axis, angles[k]);
    D3DXQUATERNION qa, qb, qc;
    // The setup derives the control quaternions for the segment from keys[1] to keys[2]; the outer
    // keys only shape the curve. Squad then takes keys[1] with the three results, and t runs from
    // 0 to 1 over that segment.
    D3DXQuaternionSquadSetup(&qa, &qb, &qc, &keys[0], &keys[1], &keys[2], &keys[3]);
    expectSameRotation(*D3DXQuaternionSquad(&out, &keys[1], &qa, &qb, &qc, 0.0f), keys[1]);
    expectSameRotation(*D3DXQuaternionSquad(&out, &keys[1], &qa, &qb, &qc, 1.0f), keys[2]);
    D3DXQuaternionSquad(&out, &keys[1], &qa, &qb, &qc, 0.5f);
    EXPECT_NEAR(D3DXQuaternionLength(&out), 1.0f, 1e-4f);  // near keys blend linearly
    D3DXVECTOR3 midAxis;
    float midAngle = 0;
    D3DXQuaternionToAxisAngle(&out, &midAxis, &midAngle);
    // The curve need not pass through the exact middle of the two angles, so the test only asks
    // for a result strictly between them.
    EXPECT_GT(midAngle, 0.5f);
    EXPECT_LT(midAngle, 1.2f);

    // Ln and Exp are inverse on unit quaternions.
    D3DXQUATERNION ln, back;
    // The logarithm of a unit quaternion is its axis times half the angle, with w at 0. For
    // keys[2] that is a vector of length 0.6.
    D3DXQuaternionLn(&ln, &keys[2]);
    EXPECT_EQ(ln.w, 0.0f);
    D3DXQuaternionExp(&back, &ln);
    expectSameRotation(back, keys[2]);
}

TEST(D3dx, TranscendentalsComeFromTheMathModule) {
    // Near ties, where a C library may round to the other neighbour than the module does.
    const float sinInput = 0x1.2584c8p+0f, cosInput = 0x1.57f87p+0f, acosInput = -0x1.83c27p-1f,
                tanInput = 0x1.381a2p-2f;
    D3DXMATRIX m;
    D3DXMatrixRotationZ(&m, sinInput);
    EXPECT_EQ(m._12, os::fpmath::sinf(sinInput));
    D3DXMatrixRotationZ(&m, cosInput);
    EXPECT_EQ(m._11, os::fpmath::cosf(cosInput));

    const D3DXVECTOR3 axis{0, 0, 1};
    D3DXQUATERNION q;
    // The function halves its angle. Doubling a float is exact, so the sine is taken of precisely
    // sinInput.
    D3DXQuaternionRotationAxis(&q, &axis, 2.0f * sinInput);
    EXPECT_EQ(q.z, os::fpmath::sinf(sinInput));

    // This quaternion is not of unit length, which doesn't matter here because the angle depends
    // on w alone. The null axis pointer in the call means that only the angle is wanted.
    const D3DXQUATERNION turn{0, 0, 0.5f, acosInput};
    float angle = 0;
    D3DXQuaternionToAxisAngle(&turn, nullptr, &angle);
    EXPECT_EQ(angle, 2.0f * os::fpmath::acosf(acosInput));

    D3DXMatrixPerspectiveFovRH(&m, 2.0f * tanInput, 1.0f, 1.0f, 10.0f);
    EXPECT_EQ(m._22, 1.0f / os::fpmath::tanf(tanInput));
}

TEST(D3dx, AZeroAxisGivesTheIdentityRotation) {
    // Also an axis too short to normalise in single precision.
    const D3DXVECTOR3 axes[] = {{0, 0, 0}, {-0.0f, 0, 0}, {1e-30f, 0, 0}};
    const float angles[] = {0.0f, 1.0f, kHalfPi, -2.5f, 100.0f};
    for (const D3DXVECTOR3& axis : axes)
        for (float angle : angles) {
            // The nines make a component that was left unwritten visible. For a zero axis w must
            // be exactly 1 whatever the angle, not the cosine of half the angle, which would be
            // about 0.878 for angle 1.
            D3DXQUATERNION q{9, 9, 9, 9};
            D3DXQuaternionRotationAxis(&q, &axis, angle);
            EXPECT_EQ(q.x, 0.0f);
            EXPECT_EQ(q.y, 0.0f);
            EXPECT_EQ(q.z, 0.0f);
            EXPECT_EQ(q.w, 1.0f) << "axis x " << axis.x << ", angle " << angle;
        }
}

TEST(D3dx, AxisAngleClampsWToPlusMinusOne) {
    // A normalised quaternion whose w rounds just past 1 (or -1) is no rotation (or a full
    // turn), not NaN.
    struct Row {
        float w, angle;
    };
    // The arc cosine is undefined outside -1 to 1, so w is limited first: 1.5 counts as 1 and
    // gives angle 0. A w of 0 gives half a turn.
    const Row rows[] = {
        {1.0000001f, 0.0f},
        {1.5f, 0.0f},
        {-1.0000001f, 2.0f * os::fpmath::acosf(-1.0f)},
        {1.0f, 0.0f},
        {0.0f, 2.0f * os::fpmath::acosf(0.0f)},
    };
    for (const Row& r : rows) {
        const D3DXQUATERNION q{0.0f, 1e-4f, 0.0f, r.w};
        D3DXVECTOR3 axis;
        // Starting at -1 shows whether the call wrote the angle, since several rows expect 0.
        float angle = -1;
        D3DXQuaternionToAxisAngle(&q, &axis, &angle);
        EXPECT_EQ(angle, r.angle) << "w " << r.w;
        // The vector part comes out unchanged even when the angle is 0.
        EXPECT_EQ(axis.y, 1e-4f);
    }
}

} // namespace
