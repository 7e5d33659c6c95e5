// The base of the match: its script host and random generators, and the fixed-rate frame
// loop (60 updates a second, drawing skipped for a frame after a late one, sleep-then-spin
// waits). The match derives from it and supplies update and draw.
#pragma once
#include <cstdint>

#include "platform/brkRand.h"
#include "platform/brkTimer.h"

class Net;
class ScriptHost;
namespace tz {
class Engine;
}

// What the frame loop needs of the system around it: the System in the game, a recording
// fake in the tests.
class FrameHost {
public:
    virtual ~FrameHost() = default;
    // Window messages, input, the network exchange of this frame, one collection step.
    virtual void frameUpdate() = 0;
    virtual bool quitRequested() = 0;
    // The network object, null in local play.
    virtual Net* net() = 0;
    // Every sound effect and effect still playing from before the loop.
    virtual void stopAllEffects() = 0;
    // The sound-effect manager, then the effect manager, one frame.
    virtual void advanceEffects() = 0;
    // Device check, viewport on the client area, depth cleared to 1.0.
    virtual void beginDraw() = 0;
    // False when presenting failed or was not possible (no device, device lost).
    virtual bool present() = 0;
    virtual void checkDevice() = 0;
};

class Engine {
public:
    Engine();
    virtual ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The base keeps running; the match returns false to end the loop in order.
    virtual bool update() { return true; }
    virtual void draw() {}
    // The match this engine is, or null (what a dynamic_cast would give, without its cost on
    // every native call).
    virtual tz::Engine* asMatch() { return nullptr; }

    void setup(FrameHost* host);
    // The seed of the shared and the local generator in local play instead of the clock (the
    // --seed option); 0 restores the clock. Network play takes the host's seed and logs that
    // this one is ignored.
    static void setSeed(uint32_t seed);
    // Returns when update returns false; a quit request leaves by LExceptGame.
    void run();

    FrameHost* host() const { return host_; }
    // Made by setup, with this engine as its context.
    ScriptHost* scriptHost() const { return scriptHost_; }
    BRENK_RAND* sharedRandom() const { return sharedRandom_; }
    BRENK_RAND* localRandom() const { return localRandom_; }
    const BRENK_FRAME_TIMER& timer() const { return timer_; }
    int adjust() const { return adjust_; }

protected:
    FrameHost* host_ = nullptr;

private:
    void resetTimer();
    BRENK_FRAME_TIMER timer_{};
    int adjust_ = 0;
    BRENK_RAND* sharedRandom_ = nullptr;
    BRENK_RAND* localRandom_ = nullptr;
    ScriptHost* scriptHost_ = nullptr;
};

// Clock comparisons across the 32-bit millisecond wrap: a is at or after b.
inline bool clockReached(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) >= 0; }
