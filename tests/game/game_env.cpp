/*
 * Sets up and clears away the process-wide state that the game tests share: the platform core, log
 * hook, module folder, message mode and file registry. SetUp() points the module folder at the
 * test's own directory and queues messages, so fatal errors can be checked as exceptions and
 * texts. Dialogs go to one scripted backend for the whole run, while input and display fakes are
 * put in by installDevices(). TearDown() undoes all of this whether or not a test used it.
 */
#include "tests/game/game_env.h"

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "base/LMessage.h"
#include "base/lfm.h"
#include "game/DDataBrenk.h"
#include "os/file/file.h"
#include "os/text/cp932.h"
#include "platform/brkCore.h"
#include "platform/brkFile.h"
#include "platform/brkLog.h"
#include "platform/brkMsw.h"
#include "squirrel/sqcompiler.h"
#include "squirrel/sqproto.h"
#include "squirrel/sqvm.h"

namespace gametest {
namespace {

os::dialog::ScriptedBackend gDialogs;
int gFatal = 0;

class Environment : public ::testing::Environment {
public:
    // No test may reach a real display.
    void SetUp() override { os::dialog::installBackend(&gDialogs); }
};

// Registered while statics are initialised, before any test runs. gtest owns the object and
// deletes it.
[[maybe_unused]] ::testing::Environment* const gEnv = ::testing::AddGlobalTestEnvironment(new Environment);

// Turns an error-level message into an exception. The count goes up first because
// lThrowExceptGame() does not return.
void countingHook(BRENK_LOG_LEVEL level) {
    if (level != BRENK_LOG_ERR) return;
    ++gFatal;
    lThrowExceptGame();
}

// "/a/b/tests.bin" gives "tests". A name without a dot is kept whole.
std::string exeStem() {
    std::string p = os::executablePath();
    p = p.substr(p.rfind('/') + 1);
    return p.substr(0, p.rfind('.') == std::string::npos ? p.size() : p.rfind('.'));
}

} // namespace

os::dialog::ScriptedBackend& dialogs() { return gDialogs; }

// A script that does not compile marks the test as failed and yields an empty vector, so the null
// `main` is not dereferenced.
std::vector<uint8_t> compileScript(const std::string& source) {
    sq::CompileConstants constants;
    sq::CompileResult r = sq::compile(sq::fromUtf8(source), u"test.nut", sq::CompileOptions{}, constants);
    EXPECT_TRUE(r.main) << "script does not compile: " << source;
    if (!r.main) return {};
    return sq::writeClosureStream(*r.main);
}

void GameTest::SetUp() {
    brkCoreInit();
    brkLogSetHook(countingHook);
    gFatal = 0;
    // The folder is given with its closing slash.
    const std::u16string folder = os::utf8ToUtf16(dir.path() + "/");
    _brkFileSetModuleFolder(folder.c_str());
    boxes = std::make_unique<os::RecordingMessageBox>();
    gDialogs.captions.clear();
    lSetMessageMode(kLMessageQueue);
}

void GameTest::installDevices() {
    os::input::installBackend(&input);
    d3d.adapters.push_back(os::d3d9::FakeDirect3D9::capable("GPU", 7, {{640, 480}, {800, 600}, {1024, 768}}));
    os::d3d9::installBackend(&d3d);
}

// Clears the registry first, so no pack or override from an earlier call takes part. The returned
// number is what the lfm calls expect as their pack.
int GameTest::registerPack() {
    lfmClearPack();
    const int pack = lfmRegistPack("");
    lfmRegistOverride(noxl::rcptr<LFmBrenk>::Make());
    return pack;
}

void GameTest::TearDown() {
    lfmClearPack();
    brkMswExit();
    os::input::installBackend(nullptr);
    os::d3d9::installBackend(nullptr);
    // Flushes leftover messages while the recording box still exists and the queue mode is on;
    // only then are the mode and the box changed back.
    lShowPendingMessages();
    lSetMessageMode(kLMessageBox);
    boxes.reset();
    brkCoreInit();  // a test may have shut the core down
    brkLogSetHook(nullptr);
    _brkFileSetModuleFolder(nullptr);
    // Unused scripts fail this test and are then used up by empty dialog runs, so that the next
    // test does not receive them.
    EXPECT_EQ(gDialogs.pending(), 0u) << "dialog scripts left unused";
    while (gDialogs.pending()) gDialogs.run({}, [](os::dialog::Dialog&, os::dialog::Event, int, int) {});
}

void GameTest::writeScript(const std::string& name, const std::string& source) {
    dir.write(name + ".cnut", compileScript(source));
}

std::string GameTest::besideExe(const char* extension) const { return dir.file(exeStem() + "." + extension); }

// Binary mode keeps \r\n as it is on disk. A file that cannot be opened reads as an empty string.
std::string GameTest::readText(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int GameTest::fatalCount() const { return gFatal; }

} // namespace gametest
