// An output without sound hardware: a thread mixes as many frames as real time has passed
// and drops them, so buffers play, end and notify as they would on a device.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "os/sound/sound.h"

namespace os::sound {
namespace {

class NullOutput : public Output {
public:
    // Destroying a std::thread that is still joinable ends the program, so the thread is joined
    // here.
    ~NullOutput() override { close(); }

    bool open(const Mixer& mixer, const PcmFormat& format) override {
        close();
        // Needs no lock, because close() has just joined the earlier thread.
        stopping_ = false;
        // Mixer and format are captured by value, so the caller's objects need not outlive open().
        thread_ = std::thread([this, mixer, format] { run(mixer, format); });
        return true;
    }

    void close() override {
        if (!thread_.joinable()) return;
        {
            // Setting the flag under the lock keeps the wake-up from falling between the thread's
            // test and its wait.
            std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    std::string description() const override { return "null output"; }
    std::string module() const override { return "none"; }

private:
    void run(Mixer mixer, PcmFormat format) {
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        uint64_t done = 0;
        std::vector<int16_t> scratch;
        std::unique_lock<std::mutex> guard(lock_);
        while (!stopping_) {
            wake_.wait_for(guard, std::chrono::milliseconds(10));
            const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - start).count();
            // Counted from the start so rounding does not build up: at 22050 Hz, 10 ms gives 220
            // frames and 20 ms gives 441 in total.
            const uint64_t due = uint64_t(elapsed) * format.rate / 1000000;
            if (due > done) {
                // After a long stall at most one second is mixed; done still jumps to due, so the
                // rest is skipped.
                const uint32_t frames = static_cast<uint32_t>(std::min<uint64_t>(due - done, format.rate));
                scratch.resize(size_t(frames) * format.channels);
                // Released while mixing, so close() can set its flag without waiting for the
                // render.
                guard.unlock();
                mixer.render(scratch.data(), frames);
                guard.lock();
                done = due;
            }
        }
    }

    std::thread thread_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

} // namespace

std::unique_ptr<Output> makeNullOutput() { return std::make_unique<NullOutput>(); }

} // namespace os::sound
