/*
 * Vector, matrix and quaternion arithmetic for 3D transforms, written out component by component.
 * Vectors are rows multiplied from the left, v * M, so translation sits in the fourth row and a
 * product a * b applies a first; the quaternion product keeps the same order. Matrix builders
 * mostly start from the identity and overwrite the cells that differ. Quaternion interpolation
 * builds up in layers: logarithm and exponential feed the spline control points, and the spline
 * itself is three spherical blends. Nothing is kept between calls, and functions with an out
 * pointer return it so that calls can be nested.
 */
#include "os/d3dx/d3dx.h"

#include <cmath>

#include "os/fpmath/fpmath.h"

// Each helper computes into a local first, so out may alias an input. The transcendental
// functions are the math module's, the same bits on every machine (sqrt is correctly
// rounded by IEEE everywhere).

float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

float D3DXVec3LengthSq(const D3DXVECTOR3* v) {
    return v->x * v->x + v->y * v->y + v->z * v->z;
}

float D3DXVec3Length(const D3DXVECTOR3* v) {
    return std::sqrt(D3DXVec3LengthSq(v));
}

// Right-handed product: x cross y gives z. Parallel inputs or a zero input give the zero vector,
// which D3DXVec3Normalize then passes on as zero.
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    D3DXVECTOR3 r;
    r.x = a->y * b->z - a->z * b->y;
    r.y = a->z * b->x - a->x * b->z;
    r.z = a->x * b->y - a->y * b->x;
    *out = r;
    return out;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
    float length = D3DXVec3Length(v);
    // A zero vector stays zero instead of becoming NaN through 0/0. D3DXQuaternionRotationAxis
    // relies on this to recognise a missing axis.
    if (length == 0.0f) {
        *out = D3DXVECTOR3{0.0f, 0.0f, 0.0f};
        return out;
    }
    D3DXVECTOR3 r{v->x / length, v->y / length, v->z / length};
    *out = r;
    return out;
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    // The point is taken as (x, y, z, 1) and the result is divided by its w, which a projection
    // makes different from 1. The division is untested, so w must not be 0.
    float w = m->_14 * v->x + m->_24 * v->y + m->_34 * v->z + m->_44;
    D3DXVECTOR3 r;
    r.x = (m->_11 * v->x + m->_21 * v->y + m->_31 * v->z + m->_41) / w;
    r.y = (m->_12 * v->x + m->_22 * v->y + m->_32 * v->z + m->_42) / w;
    r.z = (m->_13 * v->x + m->_23 * v->y + m->_33 * v->z + m->_43) / w;
    *out = r;
    return out;
}

// Treats v as a direction with w = 0: row four is left out, so translation has no effect. The
// length is not restored, so a scaling matrix scales the result too.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    D3DXVECTOR3 r;
    r.x = m->_11 * v->x + m->_21 * v->y + m->_31 * v->z;
    r.y = m->_12 * v->x + m->_22 * v->y + m->_32 * v->z;
    r.z = m->_13 * v->x + m->_23 * v->y + m->_33 * v->z;
    *out = r;
    return out;
}

// Like D3DXVec3TransformCoord but without the division: w is handed back, so the caller can still
// clip or divide by it.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    D3DXVECTOR4 r;
    r.x = m->_11 * v->x + m->_21 * v->y + m->_31 * v->z + m->_41;
    r.y = m->_12 * v->x + m->_22 * v->y + m->_32 * v->z + m->_42;
    r.z = m->_13 * v->x + m->_23 * v->y + m->_33 * v->z + m->_43;
    r.w = m->_14 * v->x + m->_24 * v->y + m->_34 * v->z + m->_44;
    *out = r;
    return out;
}

// The m[row][column] and _RC names address the same cells, counted from 0 and from 1: m[3][0] is
// _41. The builders below rely on that when they patch single cells after this call.
D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out->m[i][j] = i == j ? 1.0f : 0.0f;
    return out;
}

// With row vectors v * (a * b) equals (v * a) * b, so the result applies a first and then b, as in
// world * view * projection.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                        a->m[i][3] * b->m[3][j];
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
    D3DXMatrixIdentity(out);
    out->_41 = x;
    out->_42 = y;
    out->_43 = z;
    return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
    D3DXMatrixIdentity(out);
    out->_11 = sx;
    out->_22 = sy;
    out->_33 = sz;
    return out;
}

namespace {

// The identity with a rotation in the plane of rows i and j: (i, i) and (j, j) hold the
// cosine, (i, j) the sine and (j, i) its negation.
D3DXMATRIX* planeRotation(D3DXMATRIX* out, float angle, int i, int j) {
    float s = os::fpmath::sinf(angle), c = os::fpmath::cosf(angle);
    D3DXMatrixIdentity(out);
    out->m[i][i] = c;
    out->m[i][j] = s;
    out->m[j][i] = -s;
    out->m[j][j] = c;
    return out;
}

} // namespace

D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle) {
    return planeRotation(out, angle, 1, 2);
}

// The plane is given as (2, 0), not (0, 2), because the order decides which cell gets the negative
// sine. This way a positive angle turns z towards x, continuing the cycle of y to z and x to y in
// the other two.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle) {
    return planeRotation(out, angle, 2, 0);
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle) {
    return planeRotation(out, angle, 0, 1);
}

// Expects a unit quaternion; another length would mix scaling into the result. A quarter turn
// about z has z = w = 0.7071, which gives _11 = 0, _12 = 1, _21 = -1 and _22 = 0, the same cells
// as D3DXMatrixRotationZ.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
    float x = q->x, y = q->y, z = q->z, w = q->w;
    D3DXMatrixIdentity(out);
    out->_11 = 1.0f - 2.0f * (y * y + z * z);
    out->_12 = 2.0f * (x * y + z * w);
    out->_13 = 2.0f * (x * z - y * w);
    out->_21 = 2.0f * (x * y - z * w);
    out->_22 = 1.0f - 2.0f * (x * x + z * z);
    out->_23 = 2.0f * (y * z + x * w);
    out->_31 = 2.0f * (x * z + y * w);
    out->_32 = 2.0f * (y * z - x * w);
    out->_33 = 1.0f - 2.0f * (x * x + y * y);
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf) {
    float yScale = 1.0f / os::fpmath::tanf(fovy / 2.0f);
    float xScale = yScale / aspect;
    D3DXMatrixIdentity(out);
    out->_11 = xScale;
    out->_22 = yScale;
    // The view looks down -z and depth lands in 0..1 after the division by w, which _34 = -1 sets
    // to -z. With zn = 1 and zf = 5, _33 and _43 are both -1.25: z = -1 gives 0 / 1 = 0 and z = -5
    // gives 5 / 5 = 1.
    out->_33 = zf / (zn - zf);
    out->_34 = -1.0f;
    out->_43 = (zn * zf) / (zn - zf);
    out->_44 = 0.0f;
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* out, float left, float right, float bottom, float top,
                                       float zn, float zf) {
    D3DXMatrixIdentity(out);
    // Maps left..right and bottom..top to -1..1, and z from -zn to -zf to 0..1; w stays 1. With
    // left = 0 and right = 800, _11 is 0.0025 and _41 is -1, so x = 800 lands on 1. Each pair of
    // bounds must differ.
    out->_11 = 2.0f / (right - left);
    out->_22 = 2.0f / (top - bottom);
    out->_33 = 1.0f / (zn - zf);
    out->_41 = (left + right) / (left - right);
    out->_42 = (top + bottom) / (bottom - top);
    out->_43 = zn / (zn - zf);
    return out;
}

D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
    // The z axis points from the target back to the eye, because a right-handed view looks along
    // -z.
    D3DXVECTOR3 zaxis{eye->x - at->x, eye->y - at->y, eye->z - at->z};
    D3DXVec3Normalize(&zaxis, &zaxis);
    D3DXVECTOR3 xaxis;
    // The cross product is as short as up is slanted towards the view direction, so it needs
    // normalising. The y axis below does not, being the product of two perpendicular unit vectors.
    // If up is parallel to the view direction, both axes come out zero.
    D3DXVec3Cross(&xaxis, up, &zaxis);
    D3DXVec3Normalize(&xaxis, &xaxis);
    D3DXVECTOR3 yaxis;
    D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
    D3DXMATRIX r;
    r._11 = xaxis.x, r._12 = yaxis.x, r._13 = zaxis.x, r._14 = 0.0f;
    r._21 = xaxis.y, r._22 = yaxis.y, r._23 = zaxis.y, r._24 = 0.0f;
    r._31 = xaxis.z, r._32 = yaxis.z, r._33 = zaxis.z, r._34 = 0.0f;
    // The axes fill the columns, which inverts the camera's rotation, and these dot products move
    // the eye to the origin.
    r._41 = -D3DXVec3Dot(&xaxis, eye);
    r._42 = -D3DXVec3Dot(&yaxis, eye);
    r._43 = -D3DXVec3Dot(&zaxis, eye);
    r._44 = 1.0f;
    *out = r;
    return out;
}

D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out) {
    *out = D3DXQUATERNION{0.0f, 0.0f, 0.0f, 1.0f};
    return out;
}

float D3DXQuaternionDot(const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}

float D3DXQuaternionLength(const D3DXQUATERNION* q) {
    return std::sqrt(D3DXQuaternionDot(q, q));
}

D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
    // The Hamilton product b * a: rotating by a first, then by b.
    D3DXQUATERNION r;
    r.x = b->w * a->x + b->x * a->w + b->y * a->z - b->z * a->y;
    r.y = b->w * a->y - b->x * a->z + b->y * a->w + b->z * a->x;
    r.z = b->w * a->z + b->x * a->y - b->y * a->x + b->z * a->w;
    r.w = b->w * a->w - b->x * a->x - b->y * a->y - b->z * a->z;
    *out = r;
    return out;
}

D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    float length = D3DXQuaternionLength(q);
    // A zero quaternion gives zero, not the identity.
    if (length == 0.0f) {
        *out = D3DXQUATERNION{0.0f, 0.0f, 0.0f, 0.0f};
        return out;
    }
    D3DXQUATERNION r{q->x / length, q->y / length, q->z / length, q->w / length};
    *out = r;
    return out;
}

D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    D3DXQUATERNION r{-q->x, -q->y, -q->z, q->w};
    *out = r;
    return out;
}

// The conjugate divided by the squared length. For (0, 0, 0, 2) that is 2 / 4 = 0.5, and for a
// unit quaternion it equals the plain conjugate. A zero quaternion has no inverse, so q must not
// be zero.
D3DXQUATERNION* D3DXQuaternionInverse(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    float norm = D3DXQuaternionDot(q, q);
    D3DXQUATERNION r{-q->x / norm, -q->y / norm, -q->z / norm, q->w / norm};
    *out = r;
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis, float angle) {
    D3DXVECTOR3 v;
    D3DXVec3Normalize(&v, axis);
    // No axis, no rotation: cos(angle/2) alone would not even be a unit quaternion.
    if (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f) return D3DXQuaternionIdentity(out);
    // Quaternions carry half the angle: a quarter turn about z stores sin 45° = 0.7071 in z and
    // cos 45° = 0.7071 in w.
    float half = angle * 0.5f;
    float s = os::fpmath::sinf(half);
    *out = D3DXQUATERNION{s * v.x, s * v.y, s * v.z, os::fpmath::cosf(half)};
    return out;
}

// Either output may be null. The axis is the raw vector part, whose length is sin(angle / 2) for a
// unit quaternion, so callers needing a unit axis must normalise it.
void D3DXQuaternionToAxisAngle(const D3DXQUATERNION* q, D3DXVECTOR3* axis, float* angle) {
    if (axis) *axis = D3DXVECTOR3{q->x, q->y, q->z};
    // A normalised w may round past 1, where acos has no value.
    float w = q->w;
    if (w > 1.0f) w = 1.0f;
    if (w < -1.0f) w = -1.0f;
    if (angle) *angle = 2.0f * os::fpmath::acosf(w);
}

// For a unit quaternion (n sin θ, cos θ) this returns (n θ, 0), where θ is half the rotation
// angle. With z = w = 0.7071, θ is 0.7854 and z becomes 0.7854. When w is 1 or more, acos is
// skipped and the vector part is kept, so the identity gives zero.
D3DXQUATERNION* D3DXQuaternionLn(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    D3DXQUATERNION r{q->x, q->y, q->z, 0.0f};
    if (q->w < 1.0f && q->w > -1.0f) {
        float theta = os::fpmath::acosf(q->w);
        float s = os::fpmath::sinf(theta);
        if (s != 0.0f) {
            float k = theta / s;
            r.x = q->x * k;
            r.y = q->y * k;
            r.z = q->z * k;
        }
    }
    *out = r;
    return out;
}

// Undoes D3DXQuaternionLn: (n θ) becomes (n sin θ, cos θ), and the input's w is ignored. A zero
// vector part skips the division and gives the identity, since cos 0 is 1.
D3DXQUATERNION* D3DXQuaternionExp(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    float theta = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z);
    D3DXQUATERNION r{q->x, q->y, q->z, os::fpmath::cosf(theta)};
    if (theta != 0.0f) {
        float k = os::fpmath::sinf(theta) / theta;
        r.x = q->x * k;
        r.y = q->y * k;
        r.z = q->z * k;
    }
    *out = r;
    return out;
}

D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b,
                                    float t) {
    float dot = D3DXQuaternionDot(a, b);
    float sign = 1.0f;
    // q and -q are the same rotation, so a negative dot means b's negative is nearer. Flipping b's
    // weight takes the shorter arc; at t = 1 the result is then -b.
    if (dot < 0.0f) {
        sign = -1.0f;
        dot = -dot;
    }
    float ka, kb;
    // Nearly parallel: the sine ratio loses precision, so blend linearly.
    if (1.0f - dot > 0.001f) {
        float theta = os::fpmath::acosf(dot);
        float s = os::fpmath::sinf(theta);
        ka = os::fpmath::sinf((1.0f - t) * theta) / s;
        kb = sign * (os::fpmath::sinf(t * theta) / s);
    } else {
        // This branch covers dots from 0.999 up, about 2.6 degrees apart, and also keeps s = 0 out
        // of the division when both inputs are equal. The blend is not renormalised.
        ka = 1.0f - t;
        kb = sign * t;
    }
    D3DXQUATERNION r;
    r.x = ka * a->x + kb * b->x;
    r.y = ka * a->y + kb * b->y;
    r.z = ka * a->z + kb * b->z;
    r.w = ka * a->w + kb * b->w;
    *out = r;
    return out;
}

D3DXQUATERNION* D3DXQuaternionSquad(D3DXQUATERNION* out, const D3DXQUATERNION* q, const D3DXQUATERNION* a,
                                    const D3DXQUATERNION* b, const D3DXQUATERNION* c, float t) {
    D3DXQUATERNION outer, inner;
    D3DXQuaternionSlerp(&outer, q, c, t);
    D3DXQuaternionSlerp(&inner, a, b, t);
    // The weight 2t(1 - t) is 0 at both ends and 0.5 at t = 0.5, so the curve starts at q and ends
    // at c, while a and b only bend it in between.
    return D3DXQuaternionSlerp(out, &outer, &inner, 2.0f * t * (1.0f - t));
}

namespace {

D3DXQUATERNION add(const D3DXQUATERNION& a, const D3DXQUATERNION& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
D3DXQUATERNION sub(const D3DXQUATERNION& a, const D3DXQUATERNION& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
D3DXQUATERNION negate(const D3DXQUATERNION& a) {
    return {-a.x, -a.y, -a.z, -a.w};
}
D3DXQUATERNION scale(const D3DXQUATERNION& a, float k) {
    return {a.x * k, a.y * k, a.z * k, a.w * k};
}
float lengthSq(const D3DXQUATERNION& a) {
    return D3DXQuaternionDot(&a, &a);
}

// Takes the neighbour's sign that keeps it on the near side of p.
D3DXQUATERNION nearSide(const D3DXQUATERNION& p, const D3DXQUATERNION& q) {
    // The two squared lengths differ by 4 * dot(p, q), so this negates q exactly when the dot is
    // negative. On a tie q is kept.
    return lengthSq(add(p, q)) < lengthSq(sub(p, q)) ? negate(q) : q;
}

// q * exp(-(ln(q^-1 * next) + ln(q^-1 * prev)) / 4), products in D3DX order.
D3DXQUATERNION control(const D3DXQUATERNION& q, const D3DXQUATERNION& prev, const D3DXQUATERNION& next) {
    D3DXQUATERNION inv, toNext, toPrev;
    D3DXQuaternionInverse(&inv, &q);
    D3DXQuaternionMultiply(&toNext, &inv, &next);
    D3DXQuaternionLn(&toNext, &toNext);
    D3DXQuaternionMultiply(&toPrev, &inv, &prev);
    D3DXQuaternionLn(&toPrev, &toPrev);
    // Both logarithms have w = 0 and are rotations seen from q. If prev and next lie equally far
    // on opposite sides, they cancel, e becomes the identity and the control point is q itself.
    D3DXQUATERNION e = scale(add(toNext, toPrev), -0.25f);
    D3DXQuaternionExp(&e, &e);
    D3DXQUATERNION r;
    D3DXQuaternionMultiply(&r, &q, &e);
    return r;
}

} // namespace

// Prepares the segment from q1 to q2 for D3DXQuaternionSquad, called with q1, outA, outB and outC.
// outC is q2 with its sign possibly flipped, so it must be used in place of q2. The outputs are
// written last and may overlap the inputs.
void D3DXQuaternionSquadSetup(D3DXQUATERNION* outA, D3DXQUATERNION* outB, D3DXQUATERNION* outC,
                              const D3DXQUATERNION* q0, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2,
                              const D3DXQUATERNION* q3) {
    D3DXQUATERNION p1 = *q1;
    D3DXQUATERNION p0 = nearSide(p1, *q0);
    D3DXQUATERNION p2 = nearSide(p1, *q2);
    // Compared with p2, not with q2, so that the sign choice carries along the chain; using q2
    // could leave p3 on the far side of a flipped p2.
    D3DXQUATERNION p3 = nearSide(p2, *q3);
    D3DXQUATERNION a = control(p1, p0, p2);
    D3DXQUATERNION b = control(p2, p1, p3);
    *outA = a;
    *outB = b;
    *outC = p2;
}
