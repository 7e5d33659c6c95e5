// Plays a sound-effect group through SDL's "disk" audio driver and checks that the written
// output is not silent. Usage: audio_disk_demo FOLDER (the folder is made and filled).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "audio/DsndManager.h"
#include "audio/LSeManager.h"
#include "base/lfm.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wave_writers.h"

// Writes two short square waves and a group description into FOLDER, plays them for 45 frames
// through the sound-effect and sound managers, then reads back the raw output and counts the
// samples beyond 1000 in either direction. The exit code is 0 when at least one such sample
// exists, 1 when the driver does not open or the output is missing or silent, and 2 for wrong
// usage or unwritable demo files.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: audio_disk_demo FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder / "se");
    const std::string raw = (folder / "output.raw").string();
    // Output left by an earlier run would otherwise be counted if the driver wrote nothing this
    // time.
    std::filesystem::remove(raw);
    // SDL reads both variables when it opens audio, so they must be set before manager.Create.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);

    // A 0.2 s square wave in slot 0 and a quieter one in slot 1.
    std::vector<int16_t> loud, soft;
    for (int i = 0; i < 4410; ++i) {
        loud.push_back((i / 25) % 2 ? 8000 : -8000);
        soft.push_back((i / 50) % 2 ? 2000 : -2000);
    }
    const std::string prp = "@prop count=2\r\n@se0 name=loud\r\n@se1 name=soft flags=\"3d slave\"\r\n";
    auto put = [&](const char* name, const std::vector<uint8_t>& bytes) {
        FILE* f = std::fopen((folder / name).string().c_str(), "wb");
        if (!f) return false;
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        // fclose comes first in the condition so that the file is closed even after a short write;
        // a failed final flush also counts as failure.
        return std::fclose(f) == 0 && ok;
    };
    if (!put("se/loud.wav", testsupport::wave16(1, 22050, loud)) || !put("se/soft.wav", testsupport::wave16(1, 22050, soft)) ||
        !put("se/demo.prp", testsupport::Bytes(prp.begin(), prp.end()))) {
        std::fprintf(stderr, "audio_disk_demo: cannot write the demo files\n");
        return 2;
    }

    lfmSetApplicationFolder((folder.string() + "/").c_str());
    const int pack = lfmRegistPack("");
    noxl::DsndManager manager;
    if (!manager.Create(nullptr)) {
        std::fprintf(stderr, "audio_disk_demo: the disk audio driver did not open\n");
        return 1;
    }
    {
        // The block destroys the effect manager before the sound manager it views is released.
        LSeManager se;
        se.SetSoundManager(noxl::rcptr<noxl::DsndManager>::View(&manager));
        se.SetVelocityFactor(60.0f);
        se.SetPack(pack);
        LSeManager::_GROUPINFO* group = se.LoadGroup("se/demo");
        const float emitter[9] = {};
        for (int frame = 0; frame < 45; ++frame) {  // three quarters of a second at 60 frames
            // Slot 0 starts at frames 0, 15 and 30, slot 1 at 0, 20 and 40, so the two overlap.
            if (frame % 15 == 0) se.Play(group, nullptr, 0, nullptr);
            if (frame % 20 == 0) se.Play(group, emitter, 1, &manager);
            se.Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        se.UnloadGroup(group);
    }
    manager.Release();
    lfmClearPack();

    FILE* f = std::fopen(raw.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "audio_disk_demo: no output file '%s'\n", raw.c_str());
        return 1;
    }
    size_t samples = 0, loudSamples = 0;
    int16_t s;
    while (std::fread(&s, 2, 1, f) == 1) {
        ++samples;
        // The waves were written at 8000 and 2000, both above this threshold.
        if (s > 1000 || s < -1000) ++loudSamples;
    }
    std::fclose(f);
    std::printf("audio_disk_demo: %zu samples written, %zu of them not silent\n", samples, loudSamples);
    return loudSamples > 0 ? 0 : 1;
}
