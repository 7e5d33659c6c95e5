// The match's random generator: a lagged exclusive-or generator over 521 words, filled from a
// linear congruential stream and warmed up, identical bit for bit on every machine.
#pragma once
#include <cstdint>

struct BRENK_RAND {
    uint32_t w[521];
    uint32_t i;  // next word handed out
    uint32_t j;  // first tap
    uint32_t k;  // second tap
};

// Seed 0 takes the current calendar time. The block comes from malloc; the owner frees it
// with free. Null only after the fatal out-of-memory report.
BRENK_RAND* brkRandCreate(uint32_t seed);
uint32_t brkRandNext(BRENK_RAND* generator);
