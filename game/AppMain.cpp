#include "game/AppMain.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <typeinfo>

#include "base/DDebug.h"
#include "base/DExcept.h"
#include "base/LMessage.h"
#include "base/l3dStatic.h"
#include "base/lfm.h"
#include "game/Answers.h"
#include "game/Config.h"
#include "game/DDataBrenk.h"
#include "game/GameMessages.h"
#include "game/Match.h"
#include "game/System.h"
#include "graphics3d/L3DAdapter.h"
#include "os/text/cp932.h"
#include "platform/brkCore.h"
#include "platform/brkFile.h"
#include "platform/brkImage.h"
#include "platform/brkLog.h"
#include "platform/brkMsw.h"
#include "platform/brkMswWindow.h"
#include "platform/brkSocket.h"
#include "platform/brkTimer.h"

namespace tz {

Config* g_config = nullptr;

namespace {

int g_pack = -1;

// The debug log into the platform log file: a view of the stream over the log adapter.
void routeDebugLog() {
    noxl::DData& route = noxl::DDebug::RouteStream();
    route.Close();
    route.OpenOverride(nullptr, noxl::rcptr<noxl::DDataOverride>::View(&DDataBrenkLog::Instance()));
    noxl::DDebug& debug = noxl::DDebug::Instance();
    debug.GetStream().Close();
    debug.GetStream().OpenSub(route, 0, noxl::DData::kUnlimited);
    debug.SetLogOpen(true);
}

std::string typeName(const std::type_info& type) {
    int status = 0;
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : type.name();
    std::free(readable);
    return name;
}

// For the life of the match an interrupt or termination signal asks the main window to close,
// so the run ends in order and appTerm still writes the log out. Outside it the default action
// stays: a modal dialog would never read the request.
class CloseOnSignals {
public:
    CloseOnSignals() { brkMswWindowCloseOnSignals(true); }
    ~CloseOnSignals() { brkMswWindowCloseOnSignals(false); }
    CloseOnSignals(const CloseOnSignals&) = delete;
    CloseOnSignals& operator=(const CloseOnSignals&) = delete;
};

// One shutdown step; whatever it throws is dropped so the later steps still run.
template <class F>
void termStep(F f) {
    try {
        f();
    } catch (...) {
    }
}

} // namespace

int appPack() { return g_pack; }

void appFatalHook(unsigned level) {
    if (level == BRENK_LOG_ERR) lThrowExceptGame();
}

bool appInit() {
    brkCoreInit();
    brkLockEnter(brkLogLock());
    brkLogSetHook(appFatalHook);
    brkLockLeave(brkLogLock());
    brkImageInit();
    brkMswInit();
    brkMswLogSetThreshold(BRENK_LOG_MES);
    brkTimerInit();
    brkSocketInit();
    if (brkFileExists(u"res.dat") >= 0 && brkFileMountPack() < 0)
        brkLogf(BRENK_LOG_ERR, msg::kPackMountFailed, "appInit");
    routeDebugLog();
    lSetMessageMode(kLMessageQueue);
    lSetLogLevel(0);
    noxl::rcptr<LFmOverride> files = noxl::rcptr<LFmBrenk>::Make();
    lfmClearPack();
    g_pack = lfmRegistPack("");
    lfmRegistOverride(files);
    l3dInit(brkMswDirect3D());
    g_config = new Config;
    if (g_config->init() != 0) return false;
    g_system = new System;
    g_system->init(g_config);
    return true;
}

void appFillSettings(EngineSettings& s, const System& system) {
    s.sysFolder = u"tz/sys";
    s.seFolder = u"tz/se";
    s.stageFolder = u"tz/stage/clock";
    s.playerFolder[0] = s.playerFolder[1] = u"tz/player/miral";
    s.port[0] = system.buttonSets[0] ? &system.buttonSets[0] : nullptr;
    s.brainLevel[0] = s.brainLevel[1] = 0;
    if (system.buttonSets[1]) {
        s.port[1] = &system.buttonSets[1];
    } else {
        s.port[1] = nullptr;
        s.brainFolder[1] = u"tz/brain/pasu";
    }
    // The joining side of a network match shows player 1; every other run player 0.
    bool joining = system.network && system.network->getPlayerIndex() == 1;
    s.shown[0] = !joining;
    s.shown[1] = joining;
}

void appRun() {
    CloseOnSignals signals;
    g_system->rendererSetup();
    Engine match;
    EngineSettings settings;
    appFillSettings(settings, *g_system);
    match.setup(g_system, settings);
    match.run();
}

void appTerm() {
    termStep(lShowPendingMessages);
    termStep([] {
        delete g_system;
        g_system = nullptr;
    });
    termStep([] {
        delete g_config;
        g_config = nullptr;
    });
    termStep(lShowPendingMessages);
    termStep([] {
        lfmClearPack();
        g_pack = -1;
        _l3dReleaseAdapterList();
        l3dTerm();
    });
    termStep(lShowPendingMessages);
    termStep(lTermMessage);
    termStep([] {
        noxl::DDebug::Instance().SetLogOpen(false);
        noxl::DDebug::RouteStream().Close();
    });
    termStep(brkTimerExit);
    termStep(brkMswExit);
    termStep(brkCoreExit);
    // Nothing catches the quit exception any more.
    termStep([] { brkLogSetHook(nullptr); });
}

void appReportException(const std::exception_ptr& e) {
    std::u16string text;
    try {
        std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
        brkLogf(BRENK_LOG_WARN, msg::kOutOfMemory, "AppMain");
        return;
    } catch (const noxl::DExcept& x) {
        text = os::cp932ToUtf16(x.GetMessage());
    } catch (const std::exception& x) {
        text = os::utf8ToUtf16(typeName(typeid(x)) + ": " + x.what());
    } catch (...) {
        text = u"unknown exception";
    }
    brkLogf(BRENK_LOG_WARN, msg::kException, "AppMain", text.c_str());
}

int AppMain() {
    int result = 1;
    try {
        if (appInit()) {
            result = 0;
            appRun();
        }
    } catch (const LExceptGame&) {
        // The quit exception ends a run in order only when the window asked to close (also
        // while a start-up wait on the network peer pumped it); raised by a fatal message or a
        // cancelled start it is a failure.
        result = g_system && g_system->quitRequested() ? 0 : 1;
    } catch (...) {
        result = 1;
        termStep([e = std::current_exception()] { appReportException(e); });
    }
    termStep(appTerm);
    return result;
}

} // namespace tz
