/*
 * Keeps the lists and pools for worker threads and their jobs: four worker lists for each
 * processor, four lists of pending jobs and one of finished jobs. brkWorkerInit builds them and
 * sets g_ready last; the other functions do nothing or return 0 while it is false. Shutdown runs
 * in stages: pending jobs are cancelled and moved to the finished list, workers are told to quit
 * and joined, and only then is their memory returned. brkWorkerExit does this through
 * _brkWorkerStopAll before it destroys what the lists and pools stand on.
 */
#include "platform/brkWorker.h"

#include <cstdlib>
#include <cstring>

#include "platform/brkContainer.h"
#include "platform/brkThread.h"

namespace {

constexpr uint32_t kLists = 4;
constexpr uint32_t kJobCancelled = 3;

struct Worker {
    BRENK_LIST_NODE node;
    BRENK_THREAD thread;
    uint32_t flags;  // bit 0 quit
};

struct Job {
    BRENK_LIST_NODE node;
    uint32_t state;
};

struct Processor {
    BRENK_LIST workers[kLists];
};

bool g_ready = false;
BRENK_CRITICAL_SECTION g_section;
Processor* g_processors = nullptr;
uint32_t g_processorCount = 0;
BRENK_POOL g_jobPool;
BRENK_POOL g_workerPool;
BRENK_LIST g_pending[kLists];
BRENK_LIST g_finished;

} // namespace

void brkWorkerInit() {
    if (g_ready) return;
    brkCriticalSectionInit(&g_section);
    g_processorCount = brkSystemProcessorCount();
    // At least one entry is kept, so a reported count of 0 still gives one set of worker lists.
    if (g_processorCount == 0) g_processorCount = 1;
    g_processors = static_cast<Processor*>(brkMemCheck(std::calloc(g_processorCount, sizeof(Processor))));
    for (uint32_t p = 0; g_processors && p < g_processorCount; ++p)
        for (auto& list : g_processors[p].workers) brkListInit(&list, 0, nullptr, nullptr);
    brkPoolSetup(&g_jobPool, sizeof(Job), 16, 64, nullptr);
    brkPoolSetup(&g_workerPool, sizeof(Worker), 16, 16, nullptr);
    for (auto& list : g_pending) brkListInit(&list, 0, nullptr, nullptr);
    brkListInit(&g_finished, 0, nullptr, nullptr);
    g_ready = true;
}

void _brkWorkerStopAll() {
    if (!g_ready) return;
    brkCriticalSectionEnter(&g_section);
    for (auto& list : g_pending) {
        while (auto* job = static_cast<Job*>(brkListTakeFirst(&list))) {
            // Cancelled jobs are not freed here; they go to the finished list, which brkWorkerExit
            // empties into the pool.
            job->state = kJobCancelled;
            brkListAppend(&g_finished, job);
        }
    }
    for (uint32_t p = 0; g_processors && p < g_processorCount; ++p)
        for (auto& list : g_processors[p].workers)
            for (BRENK_LIST_NODE* n = list.next; n != brkListHead(&list); n = n->next)
                static_cast<Worker*>(brkListItem(&list, n))->flags |= 1;
    // The section is left before the joins, because a worker that has to enter it before ending
    // would otherwise wait on this thread while this thread waits on it.
    brkCriticalSectionLeave(&g_section);
    for (uint32_t p = 0; g_processors && p < g_processorCount; ++p)
        for (auto& list : g_processors[p].workers)
            for (BRENK_LIST_NODE* n = list.next; n != brkListHead(&list); n = n->next) {
                auto* w = static_cast<Worker*>(brkListItem(&list, n));
                brkThreadJoin(w->thread);
                w->thread = nullptr;
            }
    // Workers go back to the pool only after every join, since a running thread may still use its
    // own entry.
    brkCriticalSectionEnter(&g_section);
    for (uint32_t p = 0; g_processors && p < g_processorCount; ++p)
        for (auto& list : g_processors[p].workers)
            while (void* w = brkListTakeFirst(&list)) brkPoolFree(&g_workerPool, w);
    brkCriticalSectionLeave(&g_section);
}

void brkWorkerExit() {
    if (!g_ready) return;
    _brkWorkerStopAll();
    while (void* job = brkListTakeFirst(&g_finished)) brkPoolFree(&g_jobPool, job);
    std::free(g_processors);
    g_processors = nullptr;
    brkPoolDestroy(&g_jobPool);
    brkPoolDestroy(&g_workerPool);
    // The section goes after _brkWorkerStopAll, which enters it twice. Clearing g_ready next lets
    // brkWorkerInit build everything again.
    brkCriticalSectionDelete(&g_section);
    g_ready = false;
}

uint32_t _brkWorkerCount() {
    return g_ready ? g_workerPool.used : 0;
}

uint32_t _brkWorkerPendingJobs() {
    uint32_t n = 0;
    if (g_ready)
        for (auto& list : g_pending) n += list.count;
    return n;
}
