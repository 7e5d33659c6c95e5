// packres: builds a "res.dat" pack from a folder. Every regular file below the folder becomes
// an entry named by its path relative to the folder, with '/' separators, in byte order of
// the names so the same folder always gives the same pack.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "os/text/cp932.h"
#include "platform/brkPackWriter.h"

namespace fs = std::filesystem;

namespace {

void usage(FILE* out) {
    std::fputs(
        "usage: packres <folder> <output>\n"
        "\n"
        "Builds a resource pack (the format of \"res.dat\") from every regular file below\n"
        "<folder>. Entry names are the paths relative to <folder> with '/' separators; the\n"
        "game looks them up without case. The output is written whole or not at all.\n"
        "\n"
        "options:\n"
        "  -h, --help   show this text\n",
        out);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "packres: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            usage(stdout);
            return 0;
        }
        args.push_back(argv[i]);
    }
    if (args.size() != 2) {
        usage(stderr);
        return 2;
    }
    const fs::path folder = args[0];
    const fs::path output = args[1];
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return fail("not a folder: " + folder.string());

    std::vector<std::pair<std::string, fs::path>> files;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        // An earlier output written into the folder being packed is not content.
        if (fs::equivalent(it->path(), output, ec)) continue;
        ec.clear();
        std::string rel = fs::relative(it->path(), folder, ec).generic_string();
        if (ec) break;
        files.emplace_back(rel, it->path());
    }
    if (ec) return fail("cannot list " + folder.string() + ": " + ec.message());
    std::sort(files.begin(), files.end());

    std::vector<brkpack::Entry> entries;
    for (auto& [name, path] : files) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return fail("cannot read " + path.string());
        brkpack::Entry e;
        e.name = os::utf8ToUtf16(name);
        e.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return fail("cannot read " + path.string());
        entries.push_back(std::move(e));
    }
    if (entries.size() > 0xFFFFFFFFu) return fail("too many files");

    std::vector<uint8_t> pack = brkpack::build(entries);
    if (output.has_parent_path()) fs::create_directories(output.parent_path(), ec);
    fs::path temp = output;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return fail("cannot write " + temp.string());
        out.write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
        out.close();
        if (!out) {
            fs::remove(temp, ec);
            return fail("cannot write " + temp.string());
        }
    }
    fs::rename(temp, output, ec);
    if (ec) {
        fs::remove(temp, ec);
        return fail("cannot write " + output.string());
    }
    std::printf("packres: %zu files, %zu bytes -> %s\n", entries.size(), pack.size(), output.string().c_str());
    return 0;
}
