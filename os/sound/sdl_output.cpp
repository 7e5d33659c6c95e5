// The real output: an SDL2 audio device pulling the mix from its callback thread.
#include <SDL.h>

#include <optional>

#include "os/sound/sound.h"

namespace os::sound {
namespace {

class SdlOutput : public Output {
public:
    ~SdlOutput() override { close(); }

    bool open(const Mixer& mixer, const PcmFormat& format) override {
        close();
        // A successful start of the audio subsystem is matched by one SDL_QuitSubSystem, on the
        // failure path below or in close().
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        // Must be in place before the device is unpaused, as the callback uses it unchecked.
        mixer_.emplace(mixer);
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(format.rate);
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(format.channels);
        // Counted in frames: at 22050 Hz, 512 last about 23 ms.
        want.samples = 512;
        want.callback = &SdlOutput::callback;
        // SDL keeps this raw pointer, so the object must stay at its address until close().
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts to whatever the hardware takes.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            mixer_.reset();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        channels_ = format.channels;
        // SDL opens devices paused, so the callback first runs after channels_ is set.
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void close() override {
        // Makes a repeated close harmless and keeps the subsystem count balanced.
        if (device_ == 0) return;
        SDL_CloseAudioDevice(device_);  // waits for a running callback
        device_ = 0;
        // Only after the device is closed, since a running callback would still be using the
        // mixer.
        mixer_.reset();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    std::string description() const override {
        // SDL gives null when no audio driver is initialised.
        const char* driver = SDL_GetCurrentAudioDriver();
        return std::string("SDL audio (") + (driver ? driver : "none") + ")";
    }
    std::string module() const override { return "SDL2"; }

private:
    static void callback(void* self, Uint8* stream, int bytes) {
        auto* out = static_cast<SdlOutput*>(self);
        // Two bytes per sample: 2048 bytes of stereo are 512 frames.
        const uint32_t frames = static_cast<uint32_t>(bytes) / (2u * out->channels_);
        out->mixer_->render(reinterpret_cast<int16_t*>(stream), frames);
    }

    SDL_AudioDeviceID device_ = 0;
    uint32_t channels_ = 2;
    std::optional<Mixer> mixer_;
};

} // namespace

std::unique_ptr<Output> makeSdlOutput() { return std::make_unique<SdlOutput>(); }

} // namespace os::sound
