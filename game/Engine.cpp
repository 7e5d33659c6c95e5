/*
 * Owns a match's random generators and script host and paces its frames. The constructor makes the
 * local generator; setup must come before run, because run uses the host at once and the shared
 * generator and script host exist only from setup on. Each pass of the loop updates, draws unless
 * the frame before ended late, moves the deadline on by one period and waits for it. The seed
 * option is one value for the whole program, read in setup.
 */
#include "game/Engine.h"

#include <cstdlib>
#include <ctime>

#include "base/LMessage.h"
#include "game/Net.h"
#include "platform/brkLog.h"
#include "script/ScriptHost.h"

namespace {
constexpr uint32_t kNominalRate = 60;
uint32_t g_seed = 0;
constexpr char16_t kSeedIgnored[] = u"Info: [%s] --seed %u is ignored in network play: the host's seed is used";
} // namespace

void Engine::setSeed(uint32_t seed) { g_seed = seed; }

Engine::Engine() {
    timer_.rate = kNominalRate;
    brkFrameTimerUpdate(&timer_, 0);
    resetTimer();
    localRandom_ = brkRandCreate(brkTimerNow());
}

Engine::~Engine() {
    // The script host goes first, while the generators its natives can reach through this engine
    // still exist.
    delete scriptHost_;
    scriptHost_ = nullptr;
    std::free(sharedRandom_);
    sharedRandom_ = nullptr;
    host_ = nullptr;
    std::free(localRandom_);
    localRandom_ = nullptr;
}

void Engine::setup(FrameHost* host) {
    host_ = host;
    Net* net = host ? host->net() : nullptr;
    std::free(sharedRandom_);
    // Seed 0 would mean the clock; both peers must draw alike, so a zero seed stays 1.
    uint32_t seed = net ? net->exchangeSeed() : static_cast<uint32_t>(std::time(nullptr));
    if (net && g_seed) {
        brkLogf(BRENK_LOG_INFO, kSeedIgnored, "Engine::setup", g_seed);
    } else if (g_seed) {
        // The local generator was seeded from the clock when the engine was made.
        seed = g_seed;
        std::free(localRandom_);
        localRandom_ = brkRandCreate(g_seed);
    }
    sharedRandom_ = brkRandCreate(seed ? seed : 1);
    delete scriptHost_;
    scriptHost_ = new ScriptHost;
    // The natives of this host's VMs reach the engine only through it (see ScriptHost).
    scriptHost_->setContext(this);
    adjust_ = 0;
    brkFrameTimerUpdate(&timer_, 0);
}

void Engine::resetTimer() {
    timer_.accumulator = 0;
    timer_.late = 0;
    timer_.framesThisSecond = 0;
    timer_.framesPerSecond = 0;
    timer_.deadline = brkTimerNow();
    timer_.nextSecond = timer_.deadline + 1000;
}

void Engine::run() {
    host_->stopAllEffects();
    bool first = true;
    if (Net* net = host_->net()) {
        net->handshake();
        net->standby();
    }
    // Time spent in the handshake and standby must not count, or the first frames would start
    // behind their deadline.
    resetTimer();
    for (;;) {
        host_->frameUpdate();
        if (host_->quitRequested()) lThrowExceptGame();
        if (!update()) {
            if (Net* net = host_->net()) net->stop();
            return;
        }
        if (scriptHost_) scriptHost_->collectStep();
        host_->advanceEffects();
        Net* net = host_->net();
        int adjust = net ? net->adjust() : 0;
        if (adjust != adjust_) {
            adjust_ = adjust;
            brkFrameTimerUpdate(&timer_, adjust_);
        }
        // The flag still holds the result of the previous pass; this frame's own lateness is
        // measured further down.
        bool drawn = !timer_.late;
        if (drawn) {
            host_->beginDraw();
            draw();
        }
        // The period is in 1/65536 ms and the fraction is carried over. With a period of 1092267,
        // three frames move the deadline by 16, 17 and 17 ms, 50 in all, so rounding does not
        // build up into drift.
        timer_.accumulator += timer_.period;
        uint32_t whole = timer_.accumulator >> 16;
        timer_.deadline += whole;
        timer_.accumulator &= 0xFFFF;
        uint32_t now = brkTimerNow();
        timer_.late = clockReached(now, timer_.deadline);
        ++timer_.framesThisSecond;
        // Looks one frame ahead, so the count closes with the last frame that fits in the second.
        if (clockReached(now + whole, timer_.nextSecond)) {
            timer_.framesPerSecond = timer_.framesThisSecond;
            timer_.nextSecond += 1000;
            timer_.framesThisSecond = 0;
        }
        if (drawn && !host_->present()) host_->checkDevice();
        now = brkTimerNow();
        // A deadline already passed must give 0, as the unsigned difference would wrap into a wait
        // of weeks.
        brkTimerWait(clockReached(now, timer_.deadline) ? 0 : timer_.deadline - now);
        // The first frame may be slow, so the clock starts afresh after it, which also clears the
        // late flag and lets the second frame draw.
        if (first) {
            first = false;
            if (net) net->start();
            resetTimer();
        }
    }
}
