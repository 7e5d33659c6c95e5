// Runs the configuration script in a VM of its own with the five configuration natives in its
// root table, reading the compiled script through the platform file system.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "base/LMessage.h"
#include "game/Config.h"
#include "game/GameMessages.h"
#include "os/text/cp932.h"
#include "platform/brkFile.h"
#include "platform/brkLog.h"
#include "platform/brkString.h"
#include "squirrel/sqbaselib.h"
#include "squirrel/sqgc.h"
#include "squirrel/sqproto.h"
#include "squirrel/sqvm.h"

namespace tz {

namespace {

constexpr char16_t kTag[] = u"";

// The data of the script being run; the natives run only inside configRunScript.
ConfigScriptData* g_data = nullptr;
// An exception a native raised (a fatal report); carried across the VM's own unwinding.
std::exception_ptr g_pending;

// Reads the whole file; false when it does not exist. A failed read is fatal.
bool readScript(const char16_t* file, std::vector<uint8_t>& bytes) {
    if (brkFileExists(file) < 0) return false;
    BRENK_FILE* f = brkFileOpen(BRENK_FILE_READ, file, 0);
    if (!f) {
        brkLogf(BRENK_LOG_ERR, u"Error: [%s] \"%ls\"を開けません。", "File::create", file);
        return false;
    }
    uint64_t size = 0;
    bool ok = brkFileGetSize(f, &size) >= 0 && size <= (64u << 20);
    if (ok) {
        bytes.resize(static_cast<size_t>(size));
        uint64_t got = 0;
        brkFileEnter();
        ok = brkFileRead(size, bytes.data(), f, &got) >= 0 && got == size;
        brkFileLeave();
    }
    brkFileClose(f);
    if (!ok) brkLogf(BRENK_LOG_ERR, msg::kFileRead, "File::read");
    return ok;
}

// Argument readers with the script host's rules: index 2 is the first argument after `this`.
bool argInteger(sq::VM* vm, int32_t index, int32_t& out) {
    if (index < vm->nargs() + 1) {
        const sq::Value& v = vm->arg(index - 1);
        if (v.type == sq::OT_INTEGER) {
            out = v.i;
            return true;
        }
        if (v.type == sq::OT_FLOAT) {
            // Toward zero; NaN and values out of range give the integer indefinite.
            out = v.f > -2147483904.0f && v.f < 2147483648.0f ? static_cast<int32_t>(v.f) : INT32_MIN;
            return true;
        }
    }
    brkLogf(BRENK_LOG_ERR, msg::kArgInteger, kTag, static_cast<int>(index));
    out = 0;
    return false;
}

bool argString(sq::VM* vm, int32_t index, std::u16string& out) {
    if (index < vm->nargs() + 1) {
        const sq::Value& v = vm->arg(index - 1);
        if (v.type == sq::OT_STRING) {
            out.assign(v.s->view());
            return true;
        }
    }
    brkLogf(BRENK_LOG_ERR, msg::kArgString, kTag, static_cast<int>(index));
    out.clear();
    return false;
}

// Runs a native's body; a fatal report it raises stops the script through the VM's own error
// path and is raised again once the VM has unwound.
template <class F>
int32_t guarded(sq::VM* vm, F body) {
    try {
        body();
        return 0;
    } catch (...) {
        g_pending = std::current_exception();
        return vm->nativeError("configuration native failed");
    }
}

int32_t nativeSetGameTitle(sq::VM* vm) {
    return guarded(vm, [vm] {
        std::u16string s;
        if (argString(vm, 2, s)) confSetGameTitle(*g_data, s.c_str());
    });
}

int32_t nativeSetLogHeader(sq::VM* vm) {
    return guarded(vm, [vm] {
        std::u16string s;
        if (argString(vm, 2, s)) confSetLogHeader(*g_data, s.c_str());
    });
}

int32_t nativeSetInputType(sq::VM* vm) {
    return guarded(vm, [vm] {
        int32_t type = 0;
        std::u16string name;
        if (argInteger(vm, 2, type) && argString(vm, 3, name)) confSetInputType(*g_data, type, name.c_str());
    });
}

int32_t nativeAddInputButton(sq::VM* vm) {
    return guarded(vm, [vm] {
        int32_t type = 0, flags = 0, key = 0;
        std::u16string name;
        if (argInteger(vm, 2, type) && argString(vm, 3, name) && argInteger(vm, 4, flags) && argInteger(vm, 5, key))
            confAddInputButton(*g_data, type, name.c_str(), flags, key);
    });
}

int32_t nativeSetInputPadCount(sq::VM* vm) {
    return guarded(vm, [vm] {
        int32_t count = 0;
        if (argInteger(vm, 2, count)) confSetInputPadCount(*g_data, count);
    });
}

std::u16string errorText(sq::VM* vm) {
    const sq::Value& e = vm->lastError;
    if (e.type == sq::OT_STRING) return std::u16string(e.s->view());
    sq::Value s;
    if (e.type != sq::OT_NULL && vm->toString(e, s) && s.type == sq::OT_STRING) return std::u16string(s.s->view());
    return u"(unknown)";
}

// Closes the VM on every way out, a fatal report included.
struct VMGuard {
    sq::VM* vm;
    ~VMGuard() {
        g_data = nullptr;
        sq::closeVM(vm);
    }
};

} // namespace

void configRunScript(const char16_t* path, ConfigScriptData& data) {
    char16_t file[128];
    brkPathJoin(nullptr, file, path, u"cnut");
    std::vector<uint8_t> bytes;
    if (!readScript(file, bytes)) return;
    std::string error;
    std::unique_ptr<sq::ProtoImage> image = sq::readClosureStream(bytes, error);
    if (!image) {
        brkLogf(BRENK_LOG_DEBUG, msg::kScriptError, kTag, os::utf8ToUtf16(error).c_str());
        brkLogf(BRENK_LOG_ERR, msg::kScriptRead, kTag);
        return;
    }
    VMGuard guard{sq::openVM()};
    sq::VM* vm = guard.vm;
    sq::SharedState* ss = vm->shared();
    sq::Table* root = vm->roottable.t;
    sq::registerNative(ss, root, "confSetGameTitle", nativeSetGameTitle, 0, nullptr);
    sq::registerNative(ss, root, "confSetLogHeader", nativeSetLogHeader, 0, nullptr);
    sq::registerNative(ss, root, "confSetInputType", nativeSetInputType, 0, nullptr);
    sq::registerNative(ss, root, "confAddInputButton", nativeAddInputButton, 0, nullptr);
    sq::registerNative(ss, root, "confSetInputPadCount", nativeSetInputPadCount, 0, nullptr);
    sq::Value main;
    if (!sq::loadImage(vm, *image, main, error)) {
        brkLogf(BRENK_LOG_DEBUG, msg::kScriptError, kTag, os::utf8ToUtf16(error).c_str());
        brkLogf(BRENK_LOG_ERR, msg::kScriptRead, kTag);
        return;
    }
    g_data = &data;
    g_pending = nullptr;
    vm->push(vm->roottable);
    sq::Value result;
    const bool ok = vm->call(main, 1, result, true);
    main.setNull();
    result.setNull();
    if (g_pending) {
        std::exception_ptr e = g_pending;
        g_pending = nullptr;
        std::rethrow_exception(e);
    }
    if (!ok) {
        brkLogf(BRENK_LOG_DEBUG, msg::kScriptError, kTag, errorText(vm).c_str());
        brkLogf(BRENK_LOG_ERR, msg::kScriptRun, kTag);
    }
}

} // namespace tz
