// What outlives a match: the main window, the 3D device, the sound manager, the input engine
// with the button sets of the ports, the network object, the music player and a script host
// of its own. The frame loop reaches all of it through the FrameHost side.
#pragma once
#include <cstdint>

#include "audio/DsndManager.h"
#include "game/Engine.h"
#include "game/Net.h"
#include "graphics3d/L3DDevice.h"
#include "platform/brkInput.h"

class L3DRenderer;
class ScriptHost;
struct BRENK_WINDOW;

namespace tz {

class Config;
class InputEngine;
class BgmPlayer;

class System : public FrameHost, public NetPump {
public:
    static constexpr uint32_t kQuitRequested = 0x1;
    static constexpr uint32_t kPorts = 4;

    System();
    ~System() override;
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // Every failure is a fatal message.
    void init(Config* config);
    // Once a frame: window messages, close request, input, network exchange, one collection.
    void update();
    // A new renderer for a new match; stops the music first.
    virtual void rendererSetup();

    // FrameHost.
    void frameUpdate() override { update(); }
    bool quitRequested() override { return (flags & kQuitRequested) != 0; }
    Net* net() override { return network; }
    void stopAllEffects() override;
    void advanceEffects() override;
    void beginDraw() override;
    bool present() override;
    void checkDevice() override;
    // NetPump: the window's messages while a wait on the peer goes on; a close request ends
    // the run as a closed window.
    void pump() override;

    // The debug section of the settings file, cut to capacity - 1 units.
    static void readDebugSetting(const char16_t* key, char16_t* out, uint32_t capacity);

    Config* config = nullptr;
    uint32_t flags = 0;
    ScriptHost* scriptHost = nullptr;
    BRENK_WINDOW* window = nullptr;
    L3DDevice device;
    noxl::DsndManager soundManager;
    noxl::rcptr<L3DRenderer> renderer;  // owns the sound-effect and effect managers
    InputEngine* inputEngine = nullptr;
    int netMode = 0;          // the mode dialog's choice (NetStartup.h)
    Net* network = nullptr;   // the network object, null in local play
    BRENK_BUTTONS* buttonSets[kPorts] = {};
    BgmPlayer* bgm = nullptr;

private:
    void createDevice();
    // The network object over the connected socket, and the players' button sets.
    void createNetwork(uint32_t roundTrip);
    void createLocalButtons();
    BRENK_SOCKET* netSocket_ = nullptr;  // the connection until the network object takes it
};

// The start-up singleton (null outside appInit .. appTerm).
extern System* g_system;

// The adapter of the engine's table that an adapter ordinal of the configuration names: the
// (k+1)-th entry with that ordinal's device identifier, k the count of lower ordinals with
// the same identifier. -1 when there is none.
int32_t systemChooseAdapter(uint32_t ordinal);
// True for "true" compared ignoring case as the platform folds it: ASCII letters in any case;
// full-width letters fold only among themselves, so a full-width "true" is not "true".
bool systemSettingIsTrue(const char16_t* value);

} // namespace tz
