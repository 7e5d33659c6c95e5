// Rules of the tree itself. The layers: a folder includes headers of its own folder and of the
// folders below it, never of one above; os/ is the bottom, so that each service stays usable
// by every subsystem without pulling a subsystem in. The README lists each tool once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Bottom first. The Squirrel language stands beside os/: it includes nothing of the engine.
const std::vector<std::string> kLayers = {"os", "squirrel", "base", "platform", "script",
                                          "image", "audio", "graphics3d", "game"};

int layerOf(const std::string& folder) {
    for (size_t i = 0; i < kLayers.size(); ++i)
        if (kLayers[i] == folder) return static_cast<int>(i);
    return -1;
}

TEST(Layers, NoFolderIncludesAFolderAboveIt) {
    const std::regex include(R"re(^\s*#\s*include\s*"([a-z0-9_]+)/)re");
    int files = 0;
    for (const std::string& folder : kLayers) {
        const fs::path root = fs::path(ENGINE_SOURCE_DIR) / folder;
        ASSERT_TRUE(fs::is_directory(root)) << root;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
            ++files;
            std::ifstream in(entry.path());
            std::string line;
            for (int n = 1; std::getline(in, line); ++n) {
                std::smatch m;
                if (!std::regex_search(line, m, include)) continue;
                const int target = layerOf(m[1]);
                if (target > layerOf(folder))
                    ADD_FAILURE() << fs::relative(entry.path(), ENGINE_SOURCE_DIR).string() << ":" << n << " includes "
                                  << m[1] << "/, a layer above " << folder << "/";
            }
        }
    }
    EXPECT_GT(files, 100);
}

// Every tool of tools/ (a folder that builds an executable) is listed once with its usage ("`name ARGUMENTS" or "`name [OPTIONS]").
TEST(Readme, ListsEachToolOnceWithItsUsage) {
    std::ifstream in(fs::path(ENGINE_SOURCE_DIR) / "README.md");
    ASSERT_TRUE(in.good());
    const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int tools = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(ENGINE_SOURCE_DIR) / "tools")) {
        if (!entry.is_directory() || !fs::exists(entry.path() / "CMakeLists.txt")) continue;
        // Libraries the tools share (no executable of their own) are not tools.
        std::ifstream cmake(entry.path() / "CMakeLists.txt");
        const std::string rules((std::istreambuf_iterator<char>(cmake)), std::istreambuf_iterator<char>());
        if (rules.find("add_executable") == std::string::npos) continue;
        const std::string name = entry.path().filename().string();
        const std::regex usage("`" + name + " [A-Z\\[]");
        const auto n = std::distance(std::sregex_iterator(readme.begin(), readme.end(), usage), std::sregex_iterator());
        EXPECT_EQ(n, 1) << name;
        ++tools;
    }
    EXPECT_GT(tools, 5);
}

} // namespace
