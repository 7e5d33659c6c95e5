/*
 * Builds the long-lived parts of the game in dependency order, serves them once a frame, and takes
 * them down again. Network startup runs before the window exists; the device and sound manager
 * then need the window's handle, the renderer needs both of them, and the button sets need ports
 * from the input engine or the network object. After init, the frame loop calls update, then the
 * drawing hooks. A close request becomes a flag that the loop polls, except inside pump, which
 * also throws.
 */
#include "game/System.h"

#include <cstring>

#include "audio/LSeManager.h"
#include "base/LMessage.h"
#include "game/AppMain.h"
#include "game/BgmPlayer.h"
#include "game/Config.h"
#include "game/GameMessages.h"
#include "game/InputEngine.h"
#include "game/NetClient.h"
#include "game/NetServer.h"
#include "game/NetStartup.h"
#include "game/SystemRenderer.h"
#include "graphics3d/L3DAdapter.h"
#include "graphics3d/L3DEffectManager.h"
#include "graphics3d/L3DRenderer.h"
#include "os/ini/ini.h"
#include "platform/brkLog.h"
#include "platform/brkMsw.h"
#include "platform/brkMswWindow.h"
#include "platform/brkSocket.h"
#include "platform/brkString.h"
#include "script/ScriptHost.h"

namespace tz {

System* g_system = nullptr;

namespace {

// Local and network button sets are created with the same two values, so both modes judge presses
// alike.
constexpr uint32_t kDoublePressFrames = 20;
constexpr uint32_t kSnapFrames = 10;
const char* const kSystemInit = "System::init";

void fatal(const char16_t* format) { brkLogf(BRENK_LOG_ERR, format, kSystemInit); }

} // namespace

System::System() = default;

// Users go before what they use: the music player before the sound manager, button sets before the
// network object and input engine whose ports they read, the renderer before sound and device, and
// the device before its window. The script host goes last because the input engine was built on
// it.
System::~System() {
    delete bgm;
    bgm = nullptr;
    brkMswSetMessageBoxOwner(nullptr);
    lSetMessageOwner(nullptr);
    for (BRENK_BUTTONS*& set : buttonSets) {
        brkButtonsDestroy(set);
        set = nullptr;
    }
    delete network;
    network = nullptr;
    // Still set only if no network object took the connection over; createNetwork clears it when
    // ownership passes.
    brkSocketClose(netSocket_);
    netSocket_ = nullptr;
    if (inputEngine) inputEngine->destroyScript();
    delete inputEngine;
    inputEngine = nullptr;
    renderer.Release();
    soundManager.Release();
    device.Destroy();
    brkMswWindowDestroy(window);
    window = nullptr;
    if (scriptHost) scriptHost->clear();
    delete scriptHost;
    scriptHost = nullptr;
}

// Identical cards share a device identifier, so the match is by occurrence. With identifiers A, B,
// A and ordinal 2, one lower ordinal matches, k is 1, and the second A in the engine's list is
// returned.
int32_t systemChooseAdapter(uint32_t ordinal) {
    os::d3d9::Direct3D9* d3d = l3dGetDirect3D();
    os::d3d9::AdapterIdentifier wanted;
    if (!d3d || !d3d->getAdapterIdentifier(ordinal, &wanted)) return -1;
    auto same = [&](const os::d3d9::AdapterIdentifier& id) {
        return std::memcmp(id.deviceIdentifier, wanted.deviceIdentifier, sizeof wanted.deviceIdentifier) == 0;
    };
    uint32_t k = 0;
    for (uint32_t i = 0; i < ordinal; ++i) {
        os::d3d9::AdapterIdentifier id;
        if (d3d->getAdapterIdentifier(i, &id) && same(id)) ++k;
    }
    const noxl::rcptr<L3D_ADAPTERLIST>& list = l3dGetAdapterList();
    if (!list) return -1;
    for (int i = 0; i < list->count; ++i)
        if (same(list->entries[i].identifier) && k-- == 0) return i;
    return -1;
}

// A null or empty value counts as false, so a missing key leaves the setting off.
bool systemSettingIsTrue(const char16_t* value) { return value && brkStrEqualNoCase(value, u"true"); }

void System::readDebugSetting(const char16_t* key, char16_t* out, uint32_t capacity) {
    _brkMswSettings().getString(u"debug", key, u"", out, capacity);
}

// Colour kind 0 asks for 32 bits and kind 1 for 16, both at the configured size. Kind 2 asks for a
// window and leaves bits, width and height at 0, which selects the desktop format.
void System::createDevice() {
    int32_t adapter = systemChooseAdapter(config->video.adapter);
    if (adapter < 0) fatal(msg::kAdapterNotFound);
    uint32_t bits = 0, width = 0, height = 0, want = 0;
    switch (config->video.colorKind) {
    case 0: bits = 32; break;
    case 1: bits = 16; break;
    case 2: want |= kL3DWantWindow; break;
    default: fatal(msg::kBadColorKind);
    }
    if (bits) {
        width = config->video.width;
        height = config->video.height;
    }
    if (!(config->video.flags & BRENK_VIDEO_NO_COMPRESS)) want |= kL3DWantCompress;
    want |= kL3DWantMipmap;
    device.Create(window->handle, static_cast<uint32_t>(adapter), bits, width, height, want);
}

void System::init(Config* c) {
    config = c;
    scriptHost = new ScriptHost;
    // Before the window: local play, or a connected socket and its round trip.
    NetStartupResult startup = netStartup();
    netMode = startup.mode;
    netSocket_ = startup.socket;
    brkMswWindowDestroy(window);
    BRENK_WINDOW_INFO info{BRENK_WINDOW_NO_VIDEO, 0, config->title, &config->video, &config->input};
    window = brkMswWindowCreate(&info);
    if (!window) fatal(msg::kMainWindowFailed);
    brkMswSetMessageBoxOwner(window->handle);
    lSetMessageOwner(window->handle);
    // The device and the sound manager both take the window's handle, and rendererSetup needs the
    // two of them finished. The music player is still null at that point, so nothing is stopped.
    createDevice();
    soundManager.Create(window->handle);
    rendererSetup();
    // Network play, and a mode dialog that failed, take only the first pad.
    uint32_t pads = netMode == kNetLocal ? BRENK_INPUT_PADS : 1;
    inputEngine = new InputEngine(scriptHost, window->keyboard, window->pads, pads);
    if (netMode == kNetHost || netMode == kNetClient)
        createNetwork(startup.roundTrip);
    else
        createLocalButtons();
    // Room for ten units and the terminator, enough for "true"; a longer value is cut and so
    // cannot compare equal.
    char16_t mute[11] = {};
    readDebugSetting(u"bgmMute", mute, 11);
    bgm = new BgmPlayer(&soundManager, systemSettingIsTrue(mute));
}

void System::createNetwork(uint32_t roundTrip) {
    const BRENK_INPUT_PORT local = inputEngine->rowPort(0);
    BRENK_SOCKET* socket = netSocket_;
    // Ownership of the socket passes to the network object here; keeping the pointer would make
    // the destructor close it a second time.
    netSocket_ = nullptr;
    if (netMode == kNetHost) {
        auto* host = new NetServer(this, local, socket);
        // Stored before setup runs, so the System already owns the object if setup is left early.
        network = host;
        host->setup(roundTrip);
    } else {
        auto* client = new NetClient(this, local, socket);
        network = client;
        client->setup(roundTrip);
    }
    for (uint32_t player = 0; player < kPorts; ++player) {
        BRENK_INPUT_PORT port;
        // A player without a port keeps a null button set.
        if (!network->getInputPort(&port, static_cast<int>(player))) continue;
        BRENK_BUTTONS_INFO b{port, kDoublePressFrames, kSnapFrames};
        buttonSets[player] = brkButtonsCreate(&b);
        if (!buttonSets[player]) fatal(msg::kInputEngineFailed);
    }
}

void System::createLocalButtons() {
    for (uint32_t port = 0; port < kPorts; ++port) {
        // Port 0 gets a set even without a pad; the other ports need one.
        if (port != 0 && !inputEngine->hasPad(port)) continue;
        BRENK_BUTTONS_INFO b{inputEngine->rowPort(port), kDoublePressFrames, kSnapFrames};
        buttonSets[port] = brkButtonsCreate(&b);
        if (!buttonSets[port]) fatal(msg::kInputEngineFailed);
    }
}

void System::pump() {
    brkMswWindowUpdate(window);
    if (window && window->closeRequested) {
        window->closeRequested = 0;
        flags |= kQuitRequested;
        // Setting the flag alone would not end a wait on the peer, so this leaves it by throwing;
        // update only sets the flag, which quitRequested reports.
        lThrowExceptGame();
    }
}

void System::rendererSetup() {
    if (bgm) bgm->stop();
    systemCreateRenderer(renderer, device, &soundManager, appPack());
}

void System::stopAllEffects() {
    if (renderer) renderer->StopAll();
}

void System::advanceEffects() {
    if (!renderer) return;
    if (renderer->seManager) renderer->seManager->Update();
    if (renderer->effectManager) renderer->effectManager->Task();
}

void System::update() {
    brkMswWindowUpdate(window);
    if (window && window->closeRequested) {
        window->closeRequested = 0;
        flags |= kQuitRequested;
    }
    // Input is refreshed before the exchange, which works from the local port handed over in
    // createNetwork.
    if (inputEngine) inputEngine->update();
    // Blocks until this frame's words of both players are here.
    if (network) network->exchange();
    if (scriptHost) scriptHost->collectStep();
}

void System::beginDraw() {
    if (!device.device) return;
    device.CheckDevice(device.windowed);
    // CheckDevice may have just found the device lost, so the test comes after it.
    if (device.lost) return;
    device.SetViewportClient();
    // Only the depth buffer is cleared, to the far value 1.0; the colour buffer keeps its content.
    device.device->clear(0, nullptr, os::d3d9::CLEAR_ZBUFFER, 0, 1.0f, 0);
}

bool System::present() {
    // False covers a missing device, a lost one and a failed present alike.
    if (!device.device || device.lost) return false;
    return !os::d3d9::failed(device.device->present());
}

void System::checkDevice() {
    if (device.device) device.CheckDevice(device.windowed);
}

} // namespace tz
