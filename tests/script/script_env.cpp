/*
 * Turns script source held in a string into a compiled file and runs it in a VM made fresh for
 * each test. The source goes into the temporary folder, a forked child compiles it with its output
 * caught in an .err file, and the path without extension is handed to the VM. A failed compilation
 * is recorded as a test failure and travels on as an empty path, then as a null handle. The
 * platform core is started once, by a global environment registered before main runs.
 */
#include "tests/script/script_env.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "os/text/cp932.h"
#include "platform/brkCore.h"

namespace scripttest {

namespace {
class CoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override { brkCoreInit(); }
};

[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new CoreEnvironment);

// Runs sqc IN OUT without a shell; its diagnostics go to errors.
bool runCompiler(const std::string& in, const std::string& out, std::string& errors) {
    std::string errFile = out + ".err";
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execl(SQC_EXE, SQC_EXE, in.c_str(), out.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, and 127 makes runCompiler return false.
        _exit(127);
    }
    int status = 0;
    // The child must have ended before its error file is read, or the text could be incomplete.
    waitpid(pid, &status, 0);
    std::ifstream err(errFile);
    errors.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace

std::u16string u16(const std::string& utf8) {
    return os::utf8ToUtf16(utf8);
}

std::string u8(const std::u16string& text) {
    return os::utf16ToUtf8(text);
}

std::u16string compile(const testsupport::TempDir& dir, const std::string& name, const std::string& source) {
    std::string in = dir.write(name + ".nut", source);
    std::string out = dir.file(name + ".cnut");
    std::string errors;
    if (!runCompiler(in, out, errors)) {
        ADD_FAILURE() << "sqc failed on " << name << ": " << errors;
        return u"";
    }
    return u16(dir.file(name));
}

void ScriptFixture::SetUp() {
    vm = new ScriptVM(&host);
}

void ScriptFixture::TearDown() {
    // The VM was created with this host, so the host is cleared first and the pointer is then
    // dropped without a delete.
    host.clear();
    vm = nullptr;
}

std::u16string ScriptFixture::script(const std::string& name, const std::string& source) {
    return compile(dir, name, source);
}

ScriptObject ScriptFixture::runScript(const std::string& source, const std::string& name) {
    std::u16string path = script(name, source);
    if (path.empty()) return ScriptObject(nullptr);
    return vm->runFile(path.c_str(), nullptr, nullptr, true);
}

} // namespace scripttest
