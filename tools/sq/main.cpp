// sq FILE: runs a Squirrel script (.nut source) or compiled closure (anything else) in a VM with
// the base library, printing to standard output.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "squirrel/sqbaselib.h"
#include "squirrel/sqcompiler.h"
#include "squirrel/sqgc.h"
#include "squirrel/sqvm.h"

namespace {

// Binary mode matters because a compiled closure must arrive byte for byte. An empty file counts
// as read and gives an empty vector.
bool readAll(const char* path, std::vector<uint8_t>& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

// Strings are returned as they are and numbers and booleans go through the VM's own conversion;
// other values, such as tables, give just their type name in brackets.
std::string errorText(sq::VM* vm, const sq::Value& e) {
    switch (e.type) {
    case sq::OT_STRING: return sq::toUtf8(e.s->view());
    case sq::OT_INTEGER:
    case sq::OT_FLOAT:
    case sq::OT_BOOL: {
        sq::Value s;
        vm->toString(e, s);
        return sq::toUtf8(s.s->view());
    }
    case sq::OT_NULL: return "null";
    default: return std::string("(") + sq::typeName(e.type) + ")";
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || !std::strcmp(argv[1], "--help")) {
        std::fprintf(stderr, "usage: sq FILE\n  runs FILE.nut (source) or a compiled closure stream\n");
        return argc == 2 ? 0 : 2;
    }
    const std::string path = argv[1];
    std::vector<uint8_t> bytes;
    if (!readAll(argv[1], bytes)) {
        std::fprintf(stderr, "sq: cannot read %s\n", argv[1]);
        return 3;
    }
    sq::VM* vm = sq::openVM();
    // Script text is UTF-16 and leaves as UTF-8. It is written by length, so embedded zero
    // characters pass through, and no line end is added.
    vm->shared()->print = [](std::u16string_view s) {
        std::string u = sq::toUtf8(s);
        std::fwrite(u.data(), 1, u.size(), stdout);
    };
    sq::Value main;
    // The length test comes first because size() - 4 would wrap round on a shorter path. The match
    // is case-sensitive: "a.NUT" is read as a closure stream.
    const bool source = path.size() >= 4 && path.compare(path.size() - 4, 4, ".nut") == 0;
    if (source) {
        std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // A UTF-8 byte order mark is dropped so that the compiler does not meet it as the script's
        // first character.
        if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        std::u16string src = sq::fromUtf8(text);
        // Just the last path component names the source: "scripts/a.nut" is compiled as "a.nut".
        size_t slash = path.find_last_of('/');
        std::u16string name = sq::fromUtf8(slash == std::string::npos ? path : path.substr(slash + 1));
        sq::CompileResult r = sq::compileInVM(vm->shared(), src, name);
        if (!r.main) {
            sq::CompileError e = r.error.value_or(sq::CompileError{u"compilation failed", 0, 0});
            std::printf("compile error: %s (line %d, column %d)\n", sq::toUtf8(e.message).c_str(), e.line, e.column);
            std::fflush(stdout);
            sq::closeVM(vm);
            return 2;
        }
        std::string error;
        if (!sq::loadImage(vm, *r.main, main, error)) {
            std::printf("load error: %s\n", error.c_str());
            sq::closeVM(vm);
            return 3;
        }
    } else {
        std::string error;
        auto image = sq::readClosureStream(bytes, error);
        // The image is loaded only if the stream could be read; both steps report through the same
        // error string.
        if (!image || !sq::loadImage(vm, *image, main, error)) {
            std::printf("load error: %s\n", error.c_str());
            sq::closeVM(vm);
            return 3;
        }
    }
    // The root table is the script's "this" and the single argument that the call below counts.
    vm->push(vm->roottable);
    sq::Value result;
    // A script that suspends itself also returns from here with success, so the loop below wakes
    // it with null until it finishes or fails.
    bool ok = vm->call(main, 1, result, true);
    while (ok && vm->suspended) ok = vm->wakeup(sq::Value(), result, true);
    // Exit status 1 stands for an error while running, 2 for wrong usage or a failed compilation,
    // and 3 for a file that could not be read or loaded.
    int status = 0;
    if (!ok) {
        std::string msg = errorText(vm, vm->lastError);
        std::printf("error: %s\n", msg.c_str());
        status = 1;
    }
    std::fflush(stdout);
    // Tearing down is not needed by the caller; it keeps leak checkers quiet.
    main.setNull();
    // Both values are emptied before the VM closes, so neither still refers to one of its objects
    // when its destructor runs at the end of main.
    result.setNull();
    sq::closeVM(vm);
    return status;
}
