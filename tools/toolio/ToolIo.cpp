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
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) text.append(buffer, static_cast<size_t>(in.gcount()));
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
    temp += ".tmp";
    std::error_code ec;
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        if (!file || !file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())) ||
            !file.flush()) {
            std::fprintf(stderr, "%s: cannot write '%s'\n", tool, path.c_str());
            file.close();
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, out, ec);
    if (ec) {
        std::fprintf(stderr, "%s: cannot write '%s': %s\n", tool, path.c_str(), ec.message().c_str());
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

std::vector<uint8_t> bitmap24(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
    const uint32_t row = (width * 3 + 3) / 4 * 4;
    const uint32_t pixels = row * height;
    std::vector<uint8_t> out;
    out.reserve(54 + pixels);
    auto put = [&out](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    out.push_back('B');
    out.push_back('M');
    put(54 + pixels, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(width, 4);
    put(height, 4);
    put(1, 2);
    put(24, 2);
    put(0, 4);
    put(pixels, 4);
    put(2835, 4); // 72 dots an inch
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    for (uint32_t y = height; y-- > 0;) {
        const uint8_t* line = rgb.data() + size_t(y) * width * 3;
        for (uint32_t x = 0; x < width; ++x) {
            out.push_back(line[x * 3 + 2]);
            out.push_back(line[x * 3 + 1]);
            out.push_back(line[x * 3]);
        }
        out.resize(out.size() + (row - width * 3), 0);
    }
    return out;
}

} // namespace toolio
