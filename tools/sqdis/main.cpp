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

namespace {

std::u16string fromUtf8(const std::string& in) {
    std::u16string out;
    size_t i = 0;
    if (in.size() >= 3 && in.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
    while (i < in.size()) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        uint32_t cp = 0xFFFD;
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + size_t(len) > in.size()) {
            ++i;
        } else {
            cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
            for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(in[i + size_t(k)]) & 0x3F);
            i += size_t(len);
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

std::string toUtf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) out.push_back(char(c));
        else if (c < 0x800) { out.push_back(char(0xC0 | (c >> 6))); out.push_back(char(0x80 | (c & 0x3F))); }
        else { out.push_back(char(0xE0 | (c >> 12))); out.push_back(char(0x80 | ((c >> 6) & 0x3F))); out.push_back(char(0x80 | (c & 0x3F))); }
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    bool lines = false;
    bool flat = false;
    const char* file = nullptr;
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
    options.lineInfo = lines;
    sq::CompileResult r = sq::compile(fromUtf8(bytes), fromUtf8(name), options, constants);
    if (r.error) {
        std::printf("compile error: %s (line %d, column %d)\n", toUtf8(r.error->message).c_str(), r.error->line,
                    r.error->column);
        return 2;
    }
    std::fputs((flat ? sq::listInstructions(*r.main) : sq::disassemble(*r.main)).c_str(), stdout);
    return 0;
}
