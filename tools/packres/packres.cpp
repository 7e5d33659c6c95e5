// packres: builds a "res.dat" pack from a folder. Every regular file below the folder (or below
// the named subfolders of it) becomes an entry named by its path relative to the folder, with
// '/' separators, in byte order of the names so the same folder always gives the same pack.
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
#include "tools/toolio/ToolIo.h"

namespace fs = std::filesystem;

namespace {

void usage(FILE* out) {
    std::fputs(
        "usage: packres <folder> <output> [<subfolder>...]\n"
        "\n"
        "Builds a resource pack (the format of \"res.dat\") from every regular file below\n"
        "<folder>, or only below the named subfolders of <folder> (so a run folder's data\n"
        "can be packed without the executable beside it). Entry names are the paths\n"
        "relative to <folder> with '/' separators; the game looks them up without case.\n"
        "The output is written whole or not at all.\n"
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
    if (args.size() < 2) {
        usage(stderr);
        return 2;
    }
    const fs::path folder = args[0];
    const fs::path output = args[1];
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return fail("not a folder: " + folder.string());
    std::vector<fs::path> roots;
    for (size_t i = 2; i < args.size(); ++i) {
        const fs::path sub = args[i];
        // Entry names stay relative to <folder>, so a subfolder must lie inside it.
        const fs::path normal = sub.lexically_normal();
        if (sub.is_absolute() || (!normal.empty() && *normal.begin() == ".."))
            return fail("not a subfolder of " + folder.string() + ": " + args[i]);
        if (!fs::is_directory(folder / sub, ec)) return fail("not a folder: " + (folder / sub).string());
        roots.push_back(folder / sub);
    }
    if (roots.empty()) roots.push_back(folder);

    std::vector<std::pair<std::string, fs::path>> files;
    for (const fs::path& root : roots) {
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            // An earlier output written into the folder being packed is not content.
            if (fs::equivalent(it->path(), output, ec)) continue;
            ec.clear();
            std::string rel = fs::relative(it->path(), folder, ec).generic_string();
            if (ec) break;
            files.emplace_back(rel, it->path());
        }
        if (ec) return fail("cannot list " + root.string() + ": " + ec.message());
    }
    std::sort(files.begin(), files.end());
    // A subfolder named twice, or inside another named one, gives its files once.
    files.erase(std::unique(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                files.end());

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
    if (!toolio::writeWhole("packres", output.string(), pack)) return 1;
    std::printf("packres: %zu files, %zu bytes -> %s\n", entries.size(), pack.size(), output.string().c_str());
    return 0;
}
