/*
 * Turns the process's start-up data into an application's name, folder and CP932 argument list,
 * and keeps the pointer to the current application. Both Init overloads meet in the three-argument
 * one; the argc form then appends its own arguments. The folder reaches the pack registry only
 * through DSetApplication, so Init has to run before that call.
 */
#include "base/DApplication.h"

#include <cstring>
#include <string>

#include "base/DPath.h"
#include "base/lfm.h"
#include "os/file/file.h"
#include "os/text/cp932.h"

namespace noxl {

namespace {

// Not owned: the application clears it from its destructor.
DApplication* g_application = nullptr;

// The message number the wheel message would get: the first of the registered range.
constexpr uint32_t kWheelMessage = 0xC000;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The executable's path as Shift-JIS text ("" when it cannot be read).
std::string modulePath() { return os::utf8ToCp932(os::executablePath()); }

// Copies n bytes and adds the terminator itself, so the text needs none and n may be 0.
void appendArgument(DList<char>& list, const char* text, size_t n) {
    rcptr<char> block;
    block.Allocate(n + 1);
    if (n) std::memcpy(block.get(), text, n);
    block[n] = 0;
    list.AddTail(block);
}

} // namespace

// Destroying an application that is not current leaves the registry's folder alone.
DApplication::~DApplication() {
    if (g_application == this) DSetApplication(nullptr);
}

bool DApplication::Init(void* instance, int showCommand, const char* commandLine) {
    instance_ = instance;
    showCommand_ = showCommand;
    if (commandLine) _ParseCommandLine(arguments_, commandLine);
    _SetModulePath(modulePath().c_str());
    vendor_ = "Tavrin Works";
    if (!_RegisterWindowClass("WXC Basic Window Class")) return false;
    if (!_RegisterWindowClass("WXC Splitter Window Class")) return false;
    wheelMessage_ = kWheelMessage;
    return true;
}

bool DApplication::Init(int argc, char** argv) {
    // The null command line skips _ParseCommandLine, since these arguments are already split.
    if (!Init(nullptr, 1, nullptr)) return false;
    for (int i = 1; i < argc; ++i) {
        if (!argv[i]) continue;
        const std::string text = os::utf8ToCp932(argv[i]);
        appendArgument(arguments_, text.data(), text.size());
    }
    return true;
}

// Quotes group blanks and are dropped, even in mid-argument: x"a b"y gives the one argument xa by.
// A doubled quote adds one literal quote and leaves the quoted state as it was. An unclosed quote
// runs to the end of the line.
int DApplication::_ParseCommandLine(DList<char>& list, const char* commandLine) {
    if (!commandLine) return 0;
    // An argument is never longer than the whole line.
    std::string scratch;
    scratch.reserve(std::strlen(commandLine));
    int count = 0;
    const char* p = commandLine;
    for (;;) {
        while (isBlank(*p)) ++p;
        if (!*p) break;
        scratch.clear();
        bool quoted = false;
        while (*p && (quoted || !isBlank(*p))) {
            if (DStrIsPair(p)) {
                scratch.append(p, 2);
                p += 2;
            } else if (*p == '"') {
                if (p[1] == '"') {
                    scratch.push_back('"');
                    p += 2;
                } else {
                    quoted = !quoted;
                    ++p;
                }
            } else {
                scratch.push_back(*p++);
            }
        }
        appendArgument(list, scratch.data(), scratch.size());
        ++count;
    }
    return count;
}

void DApplication::_SetModulePath(const char* path) {
    char directory[kPathBufferSize], name[kPathBufferSize], drive[kPathBufferSize];
    DPathSplitDrive(path ? path : "", directory, name, drive);
    name_ = name;
    folder_ = drive;
    folder_ += directory;
}

bool DApplication::_RegisterWindowClass(const char* className) { return className != nullptr; }

DApplication* DGetApplication() { return g_application; }

void DSetApplication(DApplication* application) {
    g_application = application;
    lfmSetApplicationFolder(application ? application->GetFolder().c_str() : "");
}

} // namespace noxl
