// Not a test: the time from process start to the first presented frame of a match on the demo
// stage, with its steps, and the CPU time of one match frame's update (two players: one on
// the keyboard, the brain) and draw, headless on the offscreen video driver; then the same
// update with two hundred bullets of the demo's shot in flight, a hundred a side, eroding
// (kept apart, so they live on; topped up after every update). Run from anywhere: it plays in
// a copy of the game's run folder.
//   game_match_bench [FRAMES]
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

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

double seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The process start on the boot clock, from /proc/self/stat (field 22, in clock ticks).
double processStart() {
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return seconds(CLOCK_BOOTTIME);
    const char* p = stat.c_str() + close + 2;
    for (int field = 3; field < 22 && *p; ++field) p = std::strchr(p, ' ') + 1;
    return double(std::strtoull(p, nullptr, 10)) / double(sysconf(_SC_CLK_TCK));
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

} // namespace

int main(int argc, char** argv) {
    const double start = processStart();
    const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
    if (frames <= 0) {
        std::fputs("usage: game_match_bench [FRAMES]\n", stderr);
        return 1;
    }
    const fs::path run = fs::temp_directory_path() / ("match-bench-" + std::to_string(getpid()));
    fs::create_directories(run);
    fs::copy_file(fs::path(GAME_RUN_FOLDER) / "game", run / "game");
    for (const char* folder : {"sys", "tz"}) fs::copy(fs::path(GAME_RUN_FOLDER) / folder, run / folder, fs::copy_options::recursive);
    std::ofstream(run / "answers.txt") << "dialog config\nclick ゲーム開始\ndialog 101\nclick 1\n";
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);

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
    char* name[] = {argv[0], nullptr};
    if (!application.Init(1, name)) return 1;
    noxl::DSetApplication(&application);
    const std::u16string folder = os::utf8ToUtf16(run.string() + "/");
    _brkFileSetModuleFolder(folder.c_str());

    const double t0 = seconds(CLOCK_BOOTTIME);
    double tInit = 0, tRenderer = 0, tSetup = 0, tFirst = 0, update = 0, draw = 0;
    double bulletUpdate = 0, bulletDraw = 0;
    uint64_t inFlight = 0;
    long long plainInstructions = -1;
    InstructionCounter counter, bulletCounter;
    int code = 0;
    try {
        if (!tz::appInit()) throw std::runtime_error("start-up cancelled");
        tInit = seconds(CLOCK_BOOTTIME);
        tz::g_system->rendererSetup();
        tRenderer = seconds(CLOCK_BOOTTIME);
        {
            tz::Engine match;
            tz::EngineSettings settings;
            tz::appFillSettings(settings, *tz::g_system);
            match.setup(tz::g_system, settings);
            if (!match.player(0) || !match.player(1)) throw std::runtime_error("the demo match has no two players");
            tSetup = seconds(CLOCK_BOOTTIME);
            tz::System& sys = *tz::g_system;
            auto frame = [&](bool timed, InstructionCounter& count, double& updateTime, double& drawTime) {
                sys.frameUpdate();
                double c = seconds(CLOCK_THREAD_CPUTIME_ID);
                if (timed) count.start();
                match.update();
                if (timed) count.stop();
                double d = seconds(CLOCK_THREAD_CPUTIME_ID);
                sys.advanceEffects();
                sys.beginDraw();
                const double e = seconds(CLOCK_THREAD_CPUTIME_ID);
                match.draw();
                const double f = seconds(CLOCK_THREAD_CPUTIME_ID);
                sys.present();
                if (timed) {
                    updateTime += d - c;
                    drawTime += f - e;
                }
            };
            frame(false, counter, update, draw);
            tFirst = seconds(CLOCK_BOOTTIME);
            for (int i = 0; i < frames; ++i) frame(true, counter, update, draw);
            plainInstructions = counter.total();

            tz::BulletManager& bullets = match.bulletManager();
            tz::BulletMotion* const standing[2] = {standingShot(bullets, 0), standingShot(bullets, 1)};
            if (!standing[0] || !standing[1]) throw std::runtime_error("the demo has no shot type");
            topUp(bullets, standing);
            for (int i = 0; i < frames; ++i) {
                frame(true, bulletCounter, bulletUpdate, bulletDraw);
                inFlight += bullets.activeCount();
                topUp(bullets, standing);
            }
        }
    } catch (...) {
        code = 1;
    }
    tz::appTerm();
    fs::remove_all(run);
    if (code) {
        std::fputs("game_match_bench: the match did not start (see the log in the run folder)\n", stderr);
        return code;
    }
    std::printf("start-up to the first presented frame: %.1f ms\n", (tFirst - start) * 1e3);
    std::printf("  process start to main's set-up:      %.1f ms\n", (t0 - start) * 1e3);
    std::printf("  appInit (window, device, renderer):  %.1f ms\n", (tInit - t0) * 1e3);
    std::printf("  renderer rebuilt for the match:      %.1f ms\n", (tRenderer - tInit) * 1e3);
    std::printf("  match set-up (scripts, stage, fx):   %.1f ms\n", (tSetup - tRenderer) * 1e3);
    std::printf("  first frame, drawn and presented:    %.1f ms\n", (tFirst - tSetup) * 1e3);
    std::printf("match frame over %d frames (thread CPU): update with two players %.1f us, draw %.1f us\n", frames,
                update / frames * 1e6, draw / frames * 1e6);
    if (plainInstructions >= 0)
        std::printf("  update: %.1f thousand instructions a frame\n", static_cast<double>(plainInstructions) / frames / 1e3);
    std::printf("the same with 200 bullets (100 a side, eroding; %.1f in flight on average): update %.1f us, draw %.1f us\n",
                static_cast<double>(inFlight) / frames, bulletUpdate / frames * 1e6, bulletDraw / frames * 1e6);
    const long long bulletInstructions = bulletCounter.total();
    if (bulletInstructions >= 0)
        std::printf("  update: %.1f thousand instructions a frame\n", static_cast<double>(bulletInstructions) / frames / 1e3);
    return 0;
}
