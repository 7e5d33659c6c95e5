// sqc IN.nut OUT.cnut: compiles a Squirrel script to a compiled-closure stream.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "squirrel/sqcompiler.h"
#include "squirrel/sqvm.h"

// Exits with 0 on success or after --help, 1 when the input cannot be read, the script does not
// compile or the output cannot be written, and 2 for a wrong argument count.
int main(int argc, char** argv) {
    if (argc == 2 && !std::strcmp(argv[1], "--help")) {
        std::printf("usage: sqc IN.nut OUT.cnut\n  compiles a script; the source name is IN without its folder\n");
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: sqc IN.nut OUT.cnut\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "sqc: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Drops a UTF-8 byte order mark, so the compiler does not get it as part of the script; a file
    // under three bytes cannot hold one.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    std::string path = argv[1];
    size_t slash = path.find_last_of('/');
    // Without a slash the whole argument is the name; "scripts/a.nut" gives "a.nut".
    std::u16string name = sq::fromUtf8(slash == std::string::npos ? path : path.substr(slash + 1));
    sq::CompileConstants constants;
    sq::CompileResult r = sq::compile(sq::fromUtf8(text), name, sq::CompileOptions{}, constants);
    if (!r.main) {
        sq::CompileError e = r.error.value_or(sq::CompileError{u"compilation failed", 0, 0});
        std::fprintf(stderr, "%s: compile error: %s (line %d, column %d)\n", argv[1], sq::toUtf8(e.message).c_str(),
                     e.line, e.column);
        return 1;
    }
    std::vector<uint8_t> bytes = sq::writeClosureStream(*r.main);
    // Opened only once compilation has succeeded, because opening truncates the file: a script
    // with errors leaves an earlier output intact.
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "sqc: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
