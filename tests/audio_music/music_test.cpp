// The music tool: a description's faults name their line, notes sound at their pitch for
// their length, and the encoded file decodes through the game's own Ogg Vorbis reader to the
// same piece.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "audio/DWave.h"
#include "base/DData.h"
#include "tests/support/goertzel.h"
#include "tests/support/temp_dir.h"
#include "tools/musicmake/MusicDescription.h"

namespace {

// The window must lie inside s, since from + count is not checked against its size. In the
// synthesis test each window holds whole cycles, which keeps the tones of a mix from blurring into
// each other: 4000 samples at 8000 Hz hold 220 cycles of 440 Hz, 110 of 220 Hz and 150 of 300 Hz.
double amplitudeAt(const std::vector<float>& s, size_t from, size_t count, double hz, double rate) {
    return testsupport::toneAmplitude(s.data() + from, count, hz, rate);
}

// Turns the outcome into text to compare: the exception's message, or a marker that matches no
// expected fault, so a description accepted by mistake shows up as a plain mismatch. Another type
// of exception passes through and fails the test.
std::string faultOf(const std::string& text) {
    try {
        music::parseDescription(text);
    } catch (const music::DescriptionError& e) {
        return e.what();
    }
    return "<accepted>";
}

TEST(MusicDescription, NoteNamesGiveTheirPitch) {
    struct Row {
        const char* name;
        double hz;  // 0: not a note
    };
    // A#4 and Bb4 are one pitch, a semitone above A4: 440 * 2^(1/12) = 466.16. C-1 and G9 are the
    // two ends of the MIDI range; A10 and Cb-2 lie beyond them and must give 0, as must a
    // lower-case letter, a missing octave or trailing text.
    const Row rows[] = {
        {"A4", 440},       {"A3", 220},       {"C4", 261.6256}, {"A#4", 466.1638}, {"Bb4", 466.1638},
        {"C-1", 8.1758},   {"G9", 12543.85},  {"H4", 0},        {"a4", 0},         {"A", 0},
        {"C#", 0},         {"A10", 0},        {"Cb-2", 0},      {"A4x", 0},        {"", 0},
    };
    for (const Row& r : rows) EXPECT_NEAR(music::noteFrequency(r.name), r.hz, 0.01) << r.name;
}

TEST(MusicDescription, FaultsNameTheLine) {
    struct Row {
        const char* text;
        const char* fault;
    };
    // Three rows rest on arithmetic. Without a rate statement the rate is 22050, so 12000hz is
    // above half of it, 11025. Volumes 0.6 and 0.5 make 1.1, and voice b counts although it plays
    // nothing. At tempo 20 a beat takes 3 seconds, so 201 beats take 603.
    const Row rows[] = {
        {"tempo 500", "line 1: tempo 500 is outside 20 to 400"},
        {"\nrate 4000", "line 2: rate 4000 is outside 8000 to 48000"},
        {"rate fast", "line 1: rate 'fast' is not a number"},
        {"tempo 120 130", "line 1: unexpected '130'"},
        {"melody A4 1", "line 1: unknown statement 'melody'"},
        {"voice a organ", "line 1: unknown waveform 'organ' (sine, triangle, square or saw)"},
        {"voice a sine\nvoice a saw", "line 2: voice 'a' is named twice"},
        {"voice a sine loud 1", "line 1: unknown voice option 'loud' (volume, attack or release)"},
        {"voice a sine volume 2", "line 1: volume 2 is outside 0 to 1"},
        {"notes a A4 1", "line 1: no voice 'a' before its notes"},
        {"voice a sine\nnotes a", "line 2: missing notes"},
        {"voice a sine\nnotes a A4", "line 2: missing length in beats"},
        {"voice a sine\nnotes a H4 1", "line 2: 'H4' is not a note (C4, F#3, Bb5, 220hz or r)"},
        {"voice a sine\nnotes a 12000hz 1", "line 2: '12000hz' is outside 20 Hz to half the rate"},
        {"voice a sine\nnotes a A4 0", "line 2: length in beats 0 is outside 0.001 to 1e+06"},
        {"voice a sine volume 0.6\nvoice b sine volume 0.5\nnotes a A4 1",
         "the voices' volumes add up to more than 1"},
        {"voice a sine", "the piece has no notes"},
        {"tempo 20\nvoice a sine\nnotes a A4 201", "the piece is longer than 600 seconds"},
        {"# only a comment", "the piece has no notes"},
    };
    for (const Row& r : rows) EXPECT_EQ(faultOf(r.text), r.fault) << r.text;
}

TEST(MusicSynthesis, VoicesPlayTogetherAndNotesFollowEachOther) {
    // 120 beats a minute: half a second a beat. Voice a plays A4 for a beat, rests, then
    // 300 Hz on a second line; voice b holds A3 for all three beats.
    const music::Piece piece = music::parseDescription(
        "rate 8000\ntempo 120\n"
        "voice a sine volume 0.4 attack 0 release 0\nvoice b sine volume 0.3 attack 20 release 20\n"
        "notes a A4 1 r 1\nnotes b A3 3\nnotes a 300hz 1\n");
    const std::vector<float> s = music::synthesise(piece);
    // Three beats of 4000 samples. Voice a's second line must go on where its first ended, at beat
    // 2; starting after voice b instead would make the piece longer.
    ASSERT_EQ(s.size(), 12000u);
    const double rate = 8000;
    struct Row {
        size_t beat;
        double hz, amplitude;
    };
    // The zero rows matter as much as the others: they show that voice a is silent in its rest and
    // that 440 Hz and 300 Hz stay within their own beats.
    const Row rows[] = {
        {0, 440, 0.4}, {0, 220, 0.3}, {0, 300, 0},
        {1, 440, 0},   {1, 220, 0.3}, {1, 300, 0},
        {2, 440, 0},   {2, 220, 0.3}, {2, 300, 0.4},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(amplitudeAt(s, r.beat * 4000, 4000, r.hz, rate), r.amplitude, 0.02)
            << "beat " << r.beat << ", " << r.hz << " Hz";
    // Without an attack a sine note starts at phase 0; with one it rises from silence.
    EXPECT_EQ(s[0], 0.0f);
    // Voice b's attack of 20 ms covers 160 samples at this rate and rises linearly, so its gain at
    // sample 2 is 2/160 of its volume. Voice a has no attack and is at its full 0.4 from the
    // start.
    EXPECT_NEAR(s[2], 0.4 * std::sin(2 * M_PI * 440 * 2 / rate) + 0.3 * (2 / 160.0) * std::sin(2 * M_PI * 220 * 2 / rate),
                1e-6);
    // The mix never leaves full scale.
    for (float v : s) ASSERT_LE(std::fabs(v), 1.0f);
}

TEST(MusicSynthesis, TheLengthStatementCutsOrPadsThePiece) {
    // At tempo 60 a beat is a second, so the note lasts 2 seconds: length 1 cuts it to half and
    // length 3 adds a second of silence. The expected sizes also depend on the default rate of
    // 22050.
    const char* voices = "tempo 60\nvoice a square volume 1 attack 0 release 0\nnotes a 100hz 2\n";
    EXPECT_EQ(music::synthesise(music::parseDescription(std::string(voices) + "length 1\n")).size(), 22050u);
    const std::vector<float> padded = music::synthesise(music::parseDescription(std::string(voices) + "length 3\n"));
    ASSERT_EQ(padded.size(), 3u * 22050);
    EXPECT_EQ(padded[22050 * 2 + 100], 0.0f) << "silence after the last note";
    // A cycle of 100 Hz takes 220.5 samples, so sample 100 is still in the first half cycle, where
    // a square wave stands at full level. The absolute value leaves its sign open.
    EXPECT_EQ(std::fabs(padded[100]), 1.0f);
}

// Decodes Ogg Vorbis bytes through the game's own reader into mono samples.
std::vector<float> decode(const testsupport::TempDir& dir, const std::vector<uint8_t>& ogg, uint32_t& rate) {
    noxl::DData stream;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. The steps below therefore run even after a failed check.
    EXPECT_TRUE(stream.Open(dir.write("piece.ogg", ogg).c_str()));
    noxl::DWave wave;
    EXPECT_TRUE(wave.Open(stream));
    EXPECT_EQ(wave.GetKind(), noxl::DWave::kVorbis);
    EXPECT_EQ(wave.GetFormat().nChannels, 1);
    EXPECT_EQ(wave.GetFormat().wBitsPerSample, 16);
    rate = wave.GetFormat().nSamplesPerSec;
    EXPECT_TRUE(wave.BeginDecode());
    // The size is taken once decoding has begun and counts decoded bytes, two per mono sample. A
    // single Read has to deliver all of them.
    std::vector<uint8_t> pcm(wave.GetSize());
    EXPECT_EQ(wave.Read(pcm.data(), static_cast<uint32_t>(pcm.size())), int32_t(pcm.size()));
    return testsupport::monoFromS16(pcm, 1);
}

TEST(MusicEncoding, TheGameDecodesThePieceAtItsRateLengthAndPitch) {
    testsupport::TempDir dir;
    const music::Piece piece = music::parseDescription(
        "rate 22050\ntempo 120\nvoice drone sine volume 0.45 attack 0 release 0\n"
        "voice lead sine volume 0.25\nnotes drone A3 4\nnotes lead r 2 D5 2\n");
    const std::vector<float> samples = music::synthesise(piece);
    const std::vector<uint8_t> ogg = music::encodeVorbis(samples, piece.rate, piece.quality);
    // Ogg streams carry a serial number, so one picked at random for each call would break this
    // equality.
    EXPECT_EQ(music::encodeVorbis(samples, piece.rate, piece.quality), ogg) << "the same piece, the same bytes";
    uint32_t rate = 0;
    const std::vector<float> decoded = decode(dir, ogg, rate);
    EXPECT_EQ(rate, 22050u);
    // Vorbis works in blocks, so an equal count shows that the padding of the last block was
    // trimmed and not played.
    ASSERT_EQ(decoded.size(), samples.size());
    // The drone throughout, the lead's D5 only in the second second.
    const size_t second = 22050;
    EXPECT_NEAR(amplitudeAt(decoded, 0, second, 220, rate), 0.45, 0.02);
    EXPECT_NEAR(amplitudeAt(decoded, second, second, 220, rate), 0.45, 0.02);
    EXPECT_LT(amplitudeAt(decoded, 0, second, 587.33, rate), 0.01);
    EXPECT_NEAR(amplitudeAt(decoded, second, second, 587.33, rate), 0.25, 0.02);
}

// The arguments pass through a shell, which is why callers put paths in single quotes. A run ended
// by a signal gives -1, so a crash cannot pass for the tool's own status 0 or 1.
int musicmake(const std::string& args) {
    const int status = std::system((std::string(MUSICMAKE_EXE) + " " + args + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MusicTool, WritesTheFileOrNothingWithAClearStatus) {
    testsupport::TempDir dir;
    EXPECT_EQ(musicmake("--help"), 0);
    EXPECT_EQ(musicmake(""), 1);
    EXPECT_EQ(musicmake("'" + dir.file("none.txt") + "' '" + dir.file("none.ogg") + "'"), 1);
    dir.write("good.txt", std::string("voice a sine\nnotes a A4 1\n"));
    ASSERT_EQ(musicmake("'" + dir.file("good.txt") + "' '" + dir.file("good.ogg") + "'"), 0);
    const std::vector<uint8_t> ogg = testsupport::readFile(dir.file("good.ogg"));
    // Guards the four-byte read below, which would run past the end of a shorter file.
    ASSERT_GE(ogg.size(), 4u);
    EXPECT_EQ(std::string(ogg.begin(), ogg.begin() + 4), "OggS");
    // A refused description leaves no output behind, not even a half one.
    dir.write("bad.txt", std::string("voice a sine\nnotes a A4 x\n"));
    EXPECT_EQ(musicmake("'" + dir.file("bad.txt") + "' '" + dir.file("bad.ogg") + "'"), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.ogg")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.ogg.tmp")));
    // A folder is no description: refused with the status, not a crash.
    std::filesystem::create_directory(dir.file("folder.txt"));
    EXPECT_EQ(musicmake("'" + dir.file("folder.txt") + "' '" + dir.file("from-folder.ogg") + "'"), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("from-folder.ogg")));
    // A folder cannot be written over.
    std::filesystem::create_directory(dir.file("folder.ogg"));
    // The description is the good one, so the failure can only come from the output side, and the
    // temporary file must be gone afterwards.
    EXPECT_EQ(musicmake("'" + dir.file("good.txt") + "' '" + dir.file("folder.ogg") + "'"), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("folder.ogg.tmp")));
}

} // namespace
