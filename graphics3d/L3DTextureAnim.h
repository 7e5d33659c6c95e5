// Running texture animations of an object instance: a material's texture coordinates
// scrolled in steps up to a limit and waved by the sine table, restored from the compiled
// vertices every frame before the offsets are added. The animation event that starts one
// fills the parameters and appends the record to the instance's list.
#pragma once
#include <cstdint>

struct L3D_PARTINST_MAT;

struct L3D_OBJINST_TEXANIM {
    L3D_PARTINST_MAT* material = nullptr;
    bool wave = false;
    float waveAmpU = 0, waveAmpV = 0;
    bool waveByHeight = false;
    float waveCentreU = 0, waveCentreV = 0;
    uint32_t wavePeriodU = 0, wavePeriodV = 0; // frames
    bool scroll = false;
    float scrollSpeedU = 0, scrollSpeedV = 0, scrollLimitU = 0, scrollLimitV = 0;
};

// One running animation (a resident event).
struct L3D_OBJINST_TSR {
    const L3D_OBJINST_TEXANIM* state = nullptr;
    uint32_t phaseU = 0, phaseV = 0;
    uint32_t stepU = 0, stepV = 0;
    uint32_t stepsU = 0, stepsV = 0;

    // Zero counters, and the scroll cycle lengths from the material's compiled coordinates.
    void Start(const L3D_OBJINST_TEXANIM* anim);
    // One frame: the coordinates restored, then scrolled and waved.
    void Step();
};

// Frames of a scroll cycle: the steps the extreme coordinate needs to reach the limit, plus
// the step at offset 0. The count is clamped to 1 .. 2^31 before it becomes an integer.
uint32_t l3dScrollSteps(float limit, float extreme, float speed);
// The sine-table index of a wave phase; a period below 2 reads index 0.
uint32_t l3dWaveIndex(uint32_t phase, uint32_t period);
