// Not a test: the demo match at 640x480 on the offscreen video driver (Mesa), in processes
// started fresh as a player starts the game:
// - the wall time from process start to the first presented frame of the match, step by
//   step (with the CPU time each step took, as the machine's load shows in the difference),
//   with Mesa's on-disk shader cache and the game's own files cold (a first start: an empty
//   cache folder and a fresh run folder) and warm (the same folders started again);
// - in mid-fight (both players driven by the demo's brain, after a warm-up), one frame's
//   update CPU time and its draw: the main thread's CPU time of the draw calls, and the CPU time
//   of every thread (Mesa's rasteriser threads with it) and the wall time from the start of
//   the draw until its frame is presented and finished; then the same with two hundred
//   bullets of the demo's shot in flight, a hundred a side, eroding (kept apart, so they live
//   on; topped up after every update).
//   game_match_bench [--runs N] [--against OTHER_BENCH] [FRAMES]
// --against runs another build of this benchmark (built from another tree) in the same run,
// its processes taking turns with ours, and prints both side by side. The figures are the
// median over the runs. The game pins its main thread to the first processor it may use: on a
// shared machine whose other programs crowd that processor, the wall times measure them as
// well (the main thread's CPU time does not); `taskset -c LIST game_match_bench ...` moves
// the pin to the first processor of LIST.
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/DApplication.h"
#include "base/DMath.h"
#include "game/Answers.h"
#include "game/AppMain.h"
#include "game/BulletManager.h"
#include "game/Match.h"
#include "game/Player.h"
#include "game/System.h"
#include "image/DImageYCbCr.h"
#include "image/DimgLoad.h"
#include "os/text/cp932.h"
#include "platform/brkFile.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWarmUpFrames = 600;  // ten seconds of play: the two players are at each other
constexpr uint32_t kWidth = 640, kHeight = 480;

double seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The instructions this thread retires (user space), a figure that does not change with the
// load of the machine; -1 where the kernel offers no counter.
class InstructionCounter {
public:
    InstructionCounter() {
        perf_event_attr a{};
        a.type = PERF_TYPE_HARDWARE;
        a.size = sizeof a;
        a.config = PERF_COUNT_HW_INSTRUCTIONS;
        a.disabled = 1;
        a.exclude_kernel = 1;
        a.exclude_hv = 1;
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &a, 0, -1, -1, 0));
    }
    ~InstructionCounter() {
        if (fd_ >= 0) close(fd_);
    }
    void start() {
        if (fd_ >= 0) ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
    }
    void stop() {
        if (fd_ >= 0) ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
    }
    long long total() const {
        long long n = -1;
        if (fd_ < 0 || read(fd_, &n, sizeof n) != sizeof n) return -1;
        return n;
    }

private:
    int fd_ = -1;
};

// A point of the start-up: the boot clock (shared with the parent) and the process's CPU time.
struct Mark {
    double wall = 0, cpu = 0;
    static Mark now() { return {seconds(CLOCK_BOOTTIME), seconds(CLOCK_PROCESS_CPUTIME_ID)}; }
};

// A motion on the demo's shot type of a side that stands where it starts and lives on: the
// box does not end it and it has no timeout.
tz::BulletMotion* standingShot(tz::BulletManager& bullets, int32_t side) {
    for (const auto& type : bullets.types())
        if (type->side == side && type->count == 100 && type->erodes()) {
            tz::MotionDefinition d;
            d.type = static_cast<int32_t>(type->token.value());
            d.flags = tz::kMotionNoBox;
            return bullets.compileMotion(d);
        }
    return nullptr;
}

// Side 0's bullets in a grid at x = +6, side 1's at x = -6: every eroder meets every enemy
// bullet's bounding test, and none is worn away.
void topUp(tz::BulletManager& bullets, tz::BulletMotion* const motions[2]) {
    const D3DXQUATERNION facing{0, 0, 0, 1};
    const int32_t zero[3] = {};
    for (int side = 0; side < 2; ++side)
        for (int i = 0; bullets.canSpawn(*motions[side]); ++i) {
            const int32_t at[3] = {(side == 0 ? 6144 : -6144) + (i % 10) * 300, 1100, (i / 10 % 10) * 300 - 1500};
            bullets.requestSpawn(at, facing, *motions[side], false, nullptr, zero);
        }
}

// ---- The child: one start of the game and its match ------------------------------------------

// The run folder as the game's own: the executable's name gives the settings and log files.
// Made by a process of the build being measured, before the timed one starts (an installed
// game has its folder).
int prepareRunFolder(const fs::path& run) {
    if (fs::exists(run / "game")) return 0;  // a warm start: the folder of the last one
    fs::create_directories(run);
    fs::copy_file(fs::path(GAME_RUN_FOLDER) / "game", run / "game");
    for (const char* folder : {"sys", "tz"}) fs::copy(fs::path(GAME_RUN_FOLDER) / folder, run / folder, fs::copy_options::recursive);
    // The video page of the configuration window; its fourth windowed mode is 640x480.
    std::ofstream(run / "answers.txt") << "dialog config\nselect 100 1\nselect 203 3\nclick ゲーム開始\ndialog 101\nclick 1\n";
    return 0;
}

int child(const fs::path& run, int frames) {
    const Mark main = Mark::now();
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
    // What the game's main does before AppMain.
    std::string error;
    if (!tz::installAnswers((run / "answers.txt").string(), error)) {
        std::fprintf(stderr, "game_match_bench: %s\n", error.c_str());
        return 1;
    }
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    noxl::_DMathInitTables();
    noxl::_DImageInitYCbCrTables();
    noxl::_DSusieInit();
    noxl::DApplication application;
    char name[] = "game";
    char* argv[] = {name, nullptr};
    if (!application.Init(1, argv)) return 1;
    noxl::DSetApplication(&application);
    const std::u16string folder = os::utf8ToUtf16(run.string() + "/");
    _brkFileSetModuleFolder(folder.c_str());

    Mark init, renderer, setup, first;
    double firstMainThread = 0;  // the main thread's CPU time to the first frame (it is pinned)
    double update = 0, draw = 0, drawAll = 0, drawWall = 0;
    double bulletUpdate = 0, bulletDrawAll = 0, inFlight = 0;
    InstructionCounter counter, bulletCounter;
    uint32_t width = 0, height = 0;
    int code = 0;
    try {
        if (!tz::appInit()) throw std::runtime_error("start-up cancelled");
        init = Mark::now();
        tz::g_system->rendererSetup();
        renderer = Mark::now();
        {
            tz::Engine match;
            tz::EngineSettings settings;
            tz::appFillSettings(settings, *tz::g_system);
            // Both players on the demo's brain: they walk up to each other and strike.
            settings.port[0] = settings.port[1] = nullptr;
            settings.brainFolder[0] = settings.brainFolder[1] = u"tz/brain/pasu";
            match.setup(tz::g_system, settings);
            if (!match.player(0) || !match.player(1)) throw std::runtime_error("the demo match has no two players");
            setup = Mark::now();
            tz::System& sys = *tz::g_system;
            width = sys.device.windowParams.backBufferWidth;
            height = sys.device.windowParams.backBufferHeight;
            sys.stopAllEffects();
            bool bullets = false;  // the frames with bullets in flight, counted apart
            auto frame = [&](bool timed) {
                sys.frameUpdate();
                InstructionCounter& count = bullets ? bulletCounter : counter;
                const double c = seconds(CLOCK_THREAD_CPUTIME_ID);
                if (timed) count.start();
                match.update();
                if (timed) count.stop();
                const double d = seconds(CLOCK_THREAD_CPUTIME_ID);
                sys.advanceEffects();
                const double allBefore = seconds(CLOCK_PROCESS_CPUTIME_ID), wallBefore = seconds(CLOCK_MONOTONIC);
                sys.beginDraw();
                const double e = seconds(CLOCK_THREAD_CPUTIME_ID);
                match.draw();
                const double f = seconds(CLOCK_THREAD_CPUTIME_ID);
                sys.present();
                if (timed) {
                    // The rasteriser's threads finish the frame: their time is the draw's too.
                    glFinish();
                    if (bullets) {
                        bulletUpdate += d - c;
                        bulletDrawAll += seconds(CLOCK_PROCESS_CPUTIME_ID) - allBefore;
                    } else {
                        update += d - c;
                        draw += f - e;
                        drawAll += seconds(CLOCK_PROCESS_CPUTIME_ID) - allBefore;
                        drawWall += seconds(CLOCK_MONOTONIC) - wallBefore;
                    }
                }
            };
            frame(false);
            first = Mark::now();
            firstMainThread = seconds(CLOCK_THREAD_CPUTIME_ID);
            for (int i = 1; i < kWarmUpFrames; ++i) frame(false);
            for (int i = 0; i < frames; ++i) frame(true);

            tz::BulletManager& manager = match.bulletManager();
            tz::BulletMotion* const standing[2] = {standingShot(manager, 0), standingShot(manager, 1)};
            if (!standing[0] || !standing[1]) throw std::runtime_error("the demo has no shot type");
            bullets = true;
            topUp(manager, standing);
            for (int i = 0; i < frames; ++i) {
                frame(true);
                inFlight += static_cast<double>(manager.activeCount());
                topUp(manager, standing);
            }
        }
    } catch (...) {
        code = 1;
    }
    tz::appTerm();
    if (code) {
        std::fprintf(stderr, "game_match_bench: the match did not start (see the log in %s)\n", run.c_str());
        return code;
    }
    if (width != kWidth || height != kHeight) {
        std::fprintf(stderr, "game_match_bench: the back buffer is %ux%u, not %ux%u\n", width, height, kWidth, kHeight);
        return 1;
    }
    std::printf("main %.6f %.6f\n", main.wall, main.cpu);
    std::printf("init %.6f %.6f\n", init.wall, init.cpu);
    std::printf("renderer %.6f %.6f\n", renderer.wall, renderer.cpu);
    std::printf("setup %.6f %.6f\n", setup.wall, setup.cpu);
    std::printf("first %.6f %.6f\n", first.wall, first.cpu);
    std::printf("firstMain %.6f\n", firstMainThread);
    std::printf("update %.9f\n", update / frames);
    std::printf("draw %.9f\n", draw / frames);
    std::printf("drawAll %.9f\n", drawAll / frames);
    std::printf("drawWall %.9f\n", drawWall / frames);
    const long long instructions = counter.total();
    if (instructions >= 0) std::printf("instructions %.3f\n", static_cast<double>(instructions) / frames);
    std::printf("bulletUpdate %.9f\n", bulletUpdate / frames);
    std::printf("bulletDrawAll %.9f\n", bulletDrawAll / frames);
    std::printf("inFlight %.3f\n", inFlight / frames);
    const long long bulletInstructions = bulletCounter.total();
    if (bulletInstructions >= 0)
        std::printf("bulletInstructions %.3f\n", static_cast<double>(bulletInstructions) / frames);
    return 0;
}

// ---- The parent: fresh processes, cold and warm, for each build ------------------------------

using Figures = std::map<std::string, double>;

// Runs a child of the benchmark and reads its figures; the start is the wall time taken just
// before the process is made. False when it failed.
bool runChild(const std::string& bench, const fs::path& run, const fs::path& mesaCache, int frames, Figures* out) {
    const pid_t preparer = fork();
    if (preparer < 0) return false;
    if (preparer == 0) {
        execl(bench.c_str(), bench.c_str(), "--prepare", run.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int prepared = 0;
    if (waitpid(preparer, &prepared, 0) != preparer || !WIFEXITED(prepared) || WEXITSTATUS(prepared) != 0) return false;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    const double start = seconds(CLOCK_BOOTTIME);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        // The game's own messages (its log is in the run folder) stay out of the table.
        const std::string messages = (run.parent_path() / "messages.txt").string();
        if (FILE* f = std::fopen(messages.c_str(), "a")) {
            dup2(fileno(f), 2);
            std::fclose(f);
        }
        setenv("MESA_SHADER_CACHE_DIR", mesaCache.c_str(), 1);
        const std::string count = std::to_string(frames);
        execl(bench.c_str(), bench.c_str(), "--child", run.c_str(), count.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    std::map<std::string, std::pair<double, double>> line;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        char key[32] = {};
        double a = 0, b = 0;
        const int got = std::sscanf(text.substr(at, end - at).c_str(), "%31s %lf %lf", key, &a, &b);
        if (got >= 2) line[key] = {a, b};
        at = end + 1;
    }
    for (const char* k : {"main", "init", "renderer", "setup", "first", "firstMain", "update", "draw", "drawAll", "drawWall"})
        if (!line.count(k)) return false;
    Figures& f = *out;
    f["total"] = line["first"].first - start;
    f["pre-main"] = line["main"].first - start;
    const char* steps[][2] = {{"main", "init"}, {"init", "renderer"}, {"renderer", "setup"}, {"setup", "first"}};
    for (auto& s : steps) {
        f[std::string(s[1]) + ".wall"] = line[s[1]].first - line[s[0]].first;
        f[std::string(s[1]) + ".cpu"] = line[s[1]].second - line[s[0]].second;
    }
    f["cpu"] = line["first"].second;  // every thread's, from process start
    f["mainCpu"] = line["firstMain"].first;
    for (const char* k : {"update", "draw", "drawAll", "drawWall"}) f[k] = line[k].first;
    // Optional: a build of the benchmark from before the bullets has none of these.
    for (const char* k : {"instructions", "bulletUpdate", "bulletDrawAll", "inFlight", "bulletInstructions"})
        f[k] = line.count(k) ? line[k].first : -1;
    return true;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int parent(const std::vector<std::string>& benches, int runs, int frames) {
    const fs::path root = fs::temp_directory_path() / ("match-bench-" + std::to_string(getpid()));
    fs::create_directories(root);
    // [bench][cold/warm] -> figure -> values over the runs
    std::vector<std::map<std::string, std::vector<double>>> results(benches.size() * 2);
    bool ok = true;
    for (int r = 0; r < runs && ok; ++r) {
        for (size_t b = 0; b < benches.size() && ok; ++b) {
            const fs::path run = root / ("run-" + std::to_string(b) + "-" + std::to_string(r));
            const fs::path mesa = root / ("mesa-" + std::to_string(b) + "-" + std::to_string(r));
            for (int warm = 0; warm < 2 && ok; ++warm) {
                Figures f;
                if (!runChild(benches[b], run, mesa, frames, &f)) {
                    std::fprintf(stderr, "game_match_bench: %s failed (%s start, run %d); it said:\n", benches[b].c_str(),
                                 warm ? "warm" : "cold", r + 1);
                    std::ifstream said(root / "messages.txt");
                    std::fprintf(stderr, "%s", std::string(std::istreambuf_iterator<char>(said), {}).c_str());
                    ok = false;
                    break;
                }
                for (auto& [k, v] : f) results[b * 2 + size_t(warm)][k].push_back(v);
            }
            fs::remove_all(run);
            fs::remove_all(mesa);
        }
    }
    fs::remove_all(root);
    if (!ok) return 1;

    std::printf("demo match at %ux%u, offscreen video driver, Mesa; medians of %d runs, each a fresh process\n", kWidth,
                kHeight, runs);
    std::printf("cold: empty Mesa shader cache folder and a fresh run folder (a first start); warm: both again\n");
    for (size_t b = 0; b < benches.size(); ++b) std::printf("[%zu] %s\n", b, benches[b].c_str());
    auto row = [&](const char* title, const char* key, double scale, const char* unit, bool both) {
        std::printf("%-44s", title);
        for (size_t b = 0; b < benches.size(); ++b)
            for (int warm = 0; warm < (both ? 2 : 1); ++warm)
                std::printf("  [%zu]%s %8.1f %s", b, both ? (warm ? " warm" : " cold") : "",
                            median(results[b * 2 + size_t(warm)][key]) * scale, unit);
        std::printf("\n");
    };
    std::printf("start-up, process start to the first presented match frame (wall):\n");
    row("  total", "total", 1e3, "ms", true);
    row("  process start to main's set-up", "pre-main", 1e3, "ms", true);
    row("  appInit: window, device, renderer", "init.wall", 1e3, "ms", true);
    row("    its CPU time (every thread)", "init.cpu", 1e3, "ms", true);
    row("  renderer rebuilt for the match", "renderer.wall", 1e3, "ms", true);
    row("  match set-up: scripts, stage, effects", "setup.wall", 1e3, "ms", true);
    row("  first frame, drawn and presented", "first.wall", 1e3, "ms", true);
    row("    its CPU time (every thread)", "first.cpu", 1e3, "ms", true);
    row("  CPU time to the first frame (every thread)", "cpu", 1e3, "ms", true);
    row("    of it the main thread's (pinned)", "mainCpu", 1e3, "ms", true);
    std::printf("a frame in mid-fight, %d frames after a warm-up of %d (warm start):\n", frames, kWarmUpFrames);
    auto frameRow = [&](const char* title, const char* key, double scale, const char* unit) {
        std::printf("%-44s", title);
        for (size_t b = 0; b < benches.size(); ++b)
            std::printf("  [%zu] %8.1f %s", b, median(results[b * 2 + 1][key]) * scale, unit);
        std::printf("\n");
    };
    frameRow("  update, thread CPU", "update", 1e6, "us");
    frameRow("  draw calls, main thread CPU", "draw", 1e6, "us");
    frameRow("  draw to presented and finished, all CPU", "drawAll", 1e6, "us");
    frameRow("  draw to presented and finished, wall", "drawWall", 1e6, "us");
    if (median(results[1]["instructions"]) > 0) frameRow("  update, thousand instructions", "instructions", 1e-3, "");
    if (median(results[1]["inFlight"]) > 0) {
        std::printf("the same with 200 bullets of the demo's shot, 100 a side, eroding (%.1f in flight on average):\n",
                    median(results[1]["inFlight"]));
        frameRow("  update, thread CPU", "bulletUpdate", 1e6, "us");
        frameRow("  draw to presented and finished, all CPU", "bulletDrawAll", 1e6, "us");
        if (median(results[1]["bulletInstructions"]) > 0)
            frameRow("  update, thousand instructions", "bulletInstructions", 1e-3, "");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return child(argv[2], std::atoi(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "--prepare") == 0) return prepareRunFolder(argv[2]);
    std::vector<std::string> benches{fs::canonical("/proc/self/exe").string()};
    int runs = 3, frames = 300;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--against") == 0 && i + 1 < argc) {
            benches.push_back(fs::absolute(argv[++i]).string());
        } else {
            frames = std::atoi(argv[i]);
            if (frames <= 0) runs = 0;
        }
    }
    if (runs <= 0 || frames <= 0) {
        std::fputs("usage: game_match_bench [--runs N] [--against OTHER_BENCH] [FRAMES]\n", stderr);
        return 1;
    }
    return parent(benches, runs, frames);
}
