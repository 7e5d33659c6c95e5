/*
 * Keeps the platform layer's global state under the control of the running test. A global
 * environment starts the core and installs the scripted dialogs; SetUp then points the module
 * folder at the test's temporary folder, and start() installs the chosen back ends before
 * brkMswInit. A test has to set withInput and withD3d before start(), which reads them.
 */
#include "tests/platform_desktop/desktop_env.h"

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "os/file/file.h"
#include "os/text/cp932.h"
#include "platform/brkCore.h"
#include "platform/brkFile.h"
#include "platform/brkMsw.h"

namespace desktoptest {
namespace {

os::dialog::ScriptedBackend gDialogs;

// No test may reach a real display: the scripted dialogs stand in for the whole run.
class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        brkCoreInit();
        os::dialog::installBackend(&gDialogs);
    }
};

[[maybe_unused]] ::testing::Environment* const gEnv = ::testing::AddGlobalTestEnvironment(new Environment);

std::string exeName() {
    std::string p = os::executablePath();
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is kept.
    return p.substr(p.rfind('/') + 1);
}

} // namespace

os::dialog::ScriptedBackend& dialogs() { return gDialogs; }

void DesktopTest::SetUp() {
    std::u16string folder = os::utf8ToUtf16(dir.path() + "/");
    _brkFileSetModuleFolder(folder.c_str());
    boxes = std::make_unique<os::RecordingMessageBox>();
    gDialogs.captions.clear();
    // The threshold outlives brkMswExit; every test starts from the start-up value.
    brkMswLogSetThreshold(BRENK_LOG_MES);
}

void DesktopTest::start() {
    if (withInput) os::input::installBackend(&input);
    else os::input::installUnavailable();
    if (withD3d) os::d3d9::installBackend(&d3d);
    else os::d3d9::installUnavailable();
    brkMswInit();
}

void DesktopTest::TearDown() {
    // The exit runs while the back ends, the message boxes and the module folder are still in
    // place.
    brkMswExit();
    os::input::installBackend(nullptr);
    os::d3d9::installBackend(nullptr);
    boxes.reset();
    _brkFileSetModuleFolder(nullptr);
    // EXPECT lets the loop below still run, so leftover scripts fail this test and do not reach
    // the next one through the shared gDialogs.
    EXPECT_EQ(gDialogs.pending(), 0u) << "dialog scripts left unused";
    while (gDialogs.pending()) gDialogs.run({}, [](os::dialog::Dialog&, os::dialog::Event, int, int) {});
}

std::string DesktopTest::iniPath() const {
    std::string n = exeName();
    // Cuts at the last dot: suite.bin gives suite.ini, and a name without a dot just gains the
    // ending.
    return dir.path() + "/" + n.substr(0, n.rfind('.') == std::string::npos ? n.size() : n.rfind('.')) + ".ini";
}

std::string DesktopTest::logPath() const {
    std::string n = exeName();
    return dir.path() + "/" + n.substr(0, n.rfind('.') == std::string::npos ? n.size() : n.rfind('.')) + ".log";
}

std::string DesktopTest::readText(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void DesktopTest::writeIni(const std::string& text) const {
    std::ofstream out(iniPath(), std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace desktoptest
