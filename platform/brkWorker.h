// The framework's worker system: per-processor worker lists and job pools, started and
// stopped with the core. Nothing in the program creates workers or jobs, so start-up and
// shutdown handle empty structures.
#pragma once
#include <cstdint>

void brkWorkerInit();
void brkWorkerExit();
void _brkWorkerStopAll();
// Workers and pending jobs alive (0 in this program).
uint32_t _brkWorkerCount();
uint32_t _brkWorkerPendingJobs();
