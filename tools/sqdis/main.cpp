// sqdis: prints the listing of a compiled Squirrel script, from source or from a compiled-closure stream.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <string>

#include "squirrel/sqcompiler.h"
#include "squirrel/sqdisasm.h"
#include "squirrel/squtf8.h"

// The suffix of FILE picks one of two routes, and both end in the same pair of listing functions.
// Load and compile errors are printed on stdout, where the listing would have gone, with status 3
// and 2; a missing argument or a file that does not open is reported on stderr, with 64 and 66.
int main(int argc, char** argv) {
    bool lines = false;
    bool flat = false;
    const char* file = nullptr;
    // Options and the file may come in any order. The last word that is not an option becomes the
    // file.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::puts("usage: sqdis [--lines] [--flat] FILE\n"
                      "  prints the functions, literals, locals, lines and instructions of FILE: a .nut file is\n"
                      "  compiled first, any other file is read as a compiled-closure stream\n"
                      "  --lines  emit LINE instructions (debug information on)\n"
                      "  --flat   print only the instructions");
            return 0;
        }
        if (std::strcmp(argv[i], "--lines") == 0) lines = true;
        else if (std::strcmp(argv[i], "--flat") == 0) flat = true;
        else file = argv[i];
    }
    if (!file) {
        std::fprintf(stderr, "sqdis: no input file (see --help)\n");
        return 64;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "sqdis: cannot open %s\n", file);
        return 66;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string name = file;
    // The length is tested first because size() - 4 would wrap round for a shorter name and
    // compare would throw. The match is case-sensitive, so "A.NUT" is read as a stream.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".nut") != 0) {
        std::string error;
        auto proto = sq::readClosureStream(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), error);
        if (!proto) {
            std::printf("load error: %s\n", error.c_str());
            return 3;
        }
        std::fputs((flat ? sq::listInstructions(*proto) : sq::disassemble(*proto)).c_str(), stdout);
        return 0;
    }
    if (auto slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
    sq::CompileConstants constants;
    sq::CompileOptions options;
    // Matters on the source route only: a stream is listed with whatever it was written with.
    options.lineInfo = lines;
    std::string_view source(bytes);
    // The view only moves its start, so bytes must outlive it. substr stops at the end of a short
    // source, which is why no length test is needed.
    if (source.substr(0, 3) == "\xEF\xBB\xBF") source.remove_prefix(3);
    sq::CompileResult r = sq::compile(sq::fromUtf8(source), sq::fromUtf8(name), options, constants);
    if (r.error) {
        std::printf("compile error: %s (line %d, column %d)\n", sq::toUtf8(r.error->message).c_str(), r.error->line,
                    r.error->column);
        return 2;
    }
    std::fputs((flat ? sq::listInstructions(*r.main) : sq::disassemble(*r.main)).c_str(), stdout);
    return 0;
}
