/*
 * Animates the texture coordinates of a material by scrolling and by a sine wave. Start works out
 * from the source vertices how many scroll steps fit before the limit; each Step then rebuilds the
 * coordinates from the source, adds the offsets and advances the counters. Start has to run first,
 * since Step reads the state it sets.
 */
#include "graphics3d/L3DTextureAnim.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/DMath.h"
#include "graphics3d/L3DInstance.h"

uint32_t l3dScrollSteps(float limit, float extreme, float speed) {
    if (!(speed != 0.0f)) return 1; // no scrolling: offset 0 only
    // Counts the offsets from 0 until the extreme coordinate reaches the limit: limit 2, extreme 1
    // and speed 0.25 give 5 steps, offsets 0 to 1.
    const double steps = std::trunc(static_cast<double>((limit - extreme) / speed)) + 1.0;
    if (!(steps >= 1.0)) return 1; // already past the limit, or not a number
    return steps >= 2147483648.0 ? 2147483648u : static_cast<uint32_t>(steps);
}

// Maps a phase to one of 4096 sine table entries per turn. Dividing by period - 1 makes the last
// phase close the turn: with period 5, phases 0 to 4 give 0, 1024, 2048, 3072 and 0. Periods below
// 2 would divide by zero or wrap.
uint32_t l3dWaveIndex(uint32_t phase, uint32_t period) {
    if (period < 2) return 0;
    const float turn = static_cast<float>(phase) / static_cast<float>(period - 1) * 6.2831855f;
    return static_cast<uint32_t>(static_cast<int64_t>(static_cast<double>(turn) * 651.8986469044033)) & 4095u;
}

void L3D_OBJINST_TSR::Start(const L3D_OBJINST_TEXANIM* anim) {
    state = anim;
    phaseU = phaseV = stepU = stepV = stepsU = stepsV = 0;
    const L3D_PARTINST_MAT* m = anim->material;
    if (!anim->scroll || !m || m->vertexCount == 0) return;
    const L3D_RENDERER_VERTEX* src = m->runtime->vertices.get();
    float loU = src[0].uv[0], hiU = loU, loV = src[0].uv[1], hiV = loV;
    for (int32_t i = 1; i < m->vertexCount; ++i) {
        loU = std::min(loU, src[i].uv[0]);
        hiU = std::max(hiU, src[i].uv[0]);
        loV = std::min(loV, src[i].uv[1]);
        hiV = std::max(hiV, src[i].uv[1]);
    }
    // A negative speed scrolls the smallest coordinate down to the limit.
    stepsU = l3dScrollSteps(anim->scrollLimitU, anim->scrollSpeedU > 0 ? hiU : loU, anim->scrollSpeedU);
    stepsV = l3dScrollSteps(anim->scrollLimitV, anim->scrollSpeedV > 0 ? hiV : loV, anim->scrollSpeedV);
}

void L3D_OBJINST_TSR::Step() {
    const L3D_OBJINST_TEXANIM& a = *state;
    L3D_PARTINST_MAT* m = a.material;
    if (!m) return;
    const L3D_RENDERER_VERTEX* src = m->runtime->vertices.get();
    L3D_RENDERER_VERTEX* dst = m->vertices.get();
    // Starting from the source each time keeps offsets from piling up and rounding errors from
    // growing.
    for (int32_t i = 0; i < m->vertexCount; ++i) std::memcpy(dst[i].uv, src[i].uv, sizeof dst[i].uv);
    m->flags |= kL3DMatFromMemory | kL3DMatRefill | kL3DMatUvMoved | kL3DMatWrap;
    if (a.scroll) {
        const float du = a.scrollSpeedU * static_cast<float>(stepU), dv = a.scrollSpeedV * static_cast<float>(stepV);
        for (int32_t i = 0; i < m->vertexCount; ++i) {
            if (stepU) dst[i].uv[0] += du;
            if (stepV) dst[i].uv[1] += dv;
        }
        // Counters advance after use, so the first step shows offset 0; 5 steps run 0 to 4 and
        // restart.
        if (++stepU >= stepsU) stepU = 0;
        if (++stepV >= stepsV) stepV = 0;
    }
    if (a.wave) {
        const float du = a.waveAmpU * noxl::g_DMathSin[l3dWaveIndex(phaseU, a.wavePeriodU)];
        // Adding 1024 moves V a quarter turn ahead of U; the table must therefore reach index
        // 5119.
        const float dv = a.waveAmpV * noxl::g_DMathSin[l3dWaveIndex(phaseV, a.wavePeriodV) + 1024];
        for (int32_t i = 0; i < m->vertexCount; ++i) {
            if (a.waveByHeight) {
                const float y = src[i].pos[1];
                dst[i].uv[0] += (y - a.waveCentreU) * du;
                dst[i].uv[1] += (y - a.waveCentreV) * dv;
            } else {
                dst[i].uv[0] += du;
                dst[i].uv[1] += dv;
            }
        }
        if (++phaseU >= a.wavePeriodU) phaseU = 0;
        if (++phaseV >= a.wavePeriodV) phaseV = 0;
    }
}
