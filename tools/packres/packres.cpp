// packres: builds a "res.dat" pack from a folder. Every regular file below the folder (or the
// named files of it and the files below its named subfolders) becomes an entry named by its path
// relative to the folder, with '/' separators, in byte order of the names so the same folder
// always gives the same pack.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "os/text/cp932.h"
#include "platform/brkPackWriter.h"
#include "tools/toolio/ToolIo.h"

namespace fs = std::filesystem;

namespace {

// Help that was asked for goes to standard output with status 0; the same text goes to standard
// error with status 2 when arguments are missing.
void usage(FILE* out) {
    std::fputs(
        "usage: packres <folder> <output> [<entry>...] [--list <file>]\n"
        "\n"
        "Builds a resource pack (the format of \"res.dat\") from every regular file below\n"
        "<folder>, or only from the named entries of <folder>: files, and subfolders whose\n"
        "files are all taken (so a run folder's data can be packed without the executable\n"
        "beside it, and a build packs only what it wrote, not what an earlier build left).\n"
        "Entry names are the paths relative to <folder> with '/' separators; the game\n"
        "looks them up without case. The output is written whole or not at all.\n"
        "\n"
        "options:\n"
        "  --list <file>  more entries, one a line (blank lines are skipped)\n"
        "  -h, --help     show this text\n",
        out);
}

// Returns the exit status so that main can report and leave in a single statement.
int fail(const std::string& message) {
    std::fprintf(stderr, "packres: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args, named, lists;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            usage(stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--list")) {
            // The increment steps onto the option's value, which keeps the file name from being
            // taken as a positional argument as well.
            if (++i == argc) return fail("--list needs a file");
            lists.push_back(argv[i]);
            continue;
        }
        args.push_back(argv[i]);
    }
    if (args.size() < 2) {
        usage(stderr);
        return 2;
    }
    const fs::path folder = args[0];
    const fs::path output = args[1];
    named.assign(args.begin() + 2, args.end());
    for (const std::string& list : lists) {
        std::string text;
        if (!toolio::readWhole("packres", list.c_str(), text)) return 1;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            // The stream splits at '\n' alone, so a list with CRLF line ends would otherwise give
            // names ending in '\r'. A line holding just '\r' becomes empty and is skipped.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) named.push_back(line);
        }
    }
    // The lists count here as well as the names: an empty list file selects nothing, rather than
    // falling back to the whole folder.
    const bool everything = named.empty() && lists.empty();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return fail("not a folder: " + folder.string());
    std::vector<fs::path> roots;
    std::vector<std::pair<std::string, fs::path>> files;
    for (const std::string& entry : named) {
        const fs::path sub = entry;
        // Entry names stay relative to <folder>, so an entry must lie inside it.
        const fs::path normal = sub.lexically_normal();
        // The check works on the normalised text of the path: "a/../b" becomes "b" and passes,
        // while "a/../../b" becomes "../b" and is refused.
        if (sub.is_absolute() || (!normal.empty() && *normal.begin() == ".."))
            return fail("not inside " + folder.string() + ": " + entry);
        // The normalised name is stored, so "./a" and "a" end up as the same entry and the removal
        // of duplicates below can match them.
        if (fs::is_regular_file(folder / sub, ec)) files.emplace_back(normal.generic_string(), folder / sub);
        else if (fs::is_directory(folder / sub, ec)) roots.push_back(folder / sub);
        else return fail("no such file or folder: " + (folder / sub).string());
    }
    if (everything) roots.push_back(folder);

    for (const fs::path& root : roots) {
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            // An earlier output written into the folder being packed is not content.
            if (fs::equivalent(it->path(), output, ec)) continue;
            // The comparison can leave an error behind when the output does not exist yet. Kept in
            // ec, it would be taken for a listing failure and end the loop.
            ec.clear();
            // Relative to the folder and not to root, so a file found through the named subfolder
            // "data" keeps its "data/" prefix.
            std::string rel = fs::relative(it->path(), folder, ec).generic_string();
            if (ec) break;
            files.emplace_back(rel, it->path());
        }
        // Reached with an error from opening the root, from stepping through it or from the break
        // above; a partly listed folder never becomes a pack.
        if (ec) return fail("cannot list " + root.string() + ": " + ec.message());
    }
    // Pairs sort by name first, which fixes the entry order and also puts equal names side by
    // side, as std::unique needs.
    std::sort(files.begin(), files.end());
    // An entry named twice, or inside a named subfolder, is packed once.
    files.erase(std::unique(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                files.end());

    std::vector<brkpack::Entry> entries;
    for (auto& [name, path] : files) {
        std::string bytes;
        if (!toolio::readWhole("packres", path.c_str(), bytes)) return 1;
        brkpack::Entry e;
        e.name = os::utf8ToUtf16(name);
        e.data.assign(bytes.begin(), bytes.end());
        entries.push_back(std::move(e));
    }
    if (entries.size() > 0xFFFFFFFFu) return fail("too many files");

    std::vector<uint8_t> pack = brkpack::build(entries);
    // A bare file name has no parent and needs no folder. The error code is not examined here; the
    // write below reports its own failure.
    if (output.has_parent_path()) fs::create_directories(output.parent_path(), ec);
    if (!toolio::writeWhole("packres", output.string(), pack)) return 1;
    std::printf("packres: %zu files, %zu bytes -> %s\n", entries.size(), pack.size(), output.string().c_str());
    return 0;
}
