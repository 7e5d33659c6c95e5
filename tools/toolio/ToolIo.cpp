/*
 * Handles the command line and whole-file input and output for tools that turn one file into
 * another. A tool first checks its arguments, then reads, and writes last; each step prints its
 * own error, so the caller only has to choose an exit status.
 */
#include "tools/toolio/ToolIo.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace toolio {

int checkInOut(int argc, char** argv, const char* usage) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc != 3) {
        std::fputs(usage, stderr);
        return 1;
    }
    return -1;
}

bool readWhole(const char* tool, const char* path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot open '%s'\n", tool, path);
        return false;
    }
    // The stream's own reads turn a failed read (a folder opens, but cannot be read) into its
    // state; the stream buffer's iterator would throw out of the tool instead.
    text.clear();
    // The last block usually comes up short, which fails the read although bytes arrived; gcount
    // keeps them.
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) text.append(buffer, static_cast<size_t>(in.gcount()));
    // Reaching the end also sets the fail state, so only bad() tells a real read error apart.
    if (in.bad()) {
        std::fprintf(stderr, "%s: cannot read '%s'\n", tool, path);
        return false;
    }
    return true;
}

bool writeWhole(const char* tool, const std::string& path, const std::vector<uint8_t>& bytes) {
    namespace fs = std::filesystem;
    const fs::path out = path;
    fs::path temp = out;
    // Appended to the full name, "a.bmp.tmp" stays in the target's folder, so the rename does not
    // cross file systems.
    temp += ".tmp";
    std::error_code ec;
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        if (!file || !file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())) ||
            !file.flush()) {
            std::fprintf(stderr, "%s: cannot write '%s'\n", tool, path.c_str());
            // Closed before removal, since Windows does not delete a file that is still open this
            // way.
            file.close();
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, out, ec);
    if (ec) {
        // Printed before the removal, which overwrites ec.
        std::fprintf(stderr, "%s: cannot write '%s': %s\n", tool, path.c_str(), ec.message().c_str());
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

} // namespace toolio
