// A short piece of music as text: voices (a waveform with a volume and an envelope) and the
// notes each voice plays, all starting together. The synthesiser turns it into mono samples,
// the encoder into an Ogg Vorbis file.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace music {

enum class Wave { Sine, Triangle, Square, Saw };

struct Voice {
    std::string name;
    Wave wave = Wave::Sine;
    double volume = 0.5;     // 0 to 1 of full scale
    double attackMs = 10;    // rise at the start of every note
    double releaseMs = 10;   // fall inside the end of every note, so notes never overlap
};

struct Note {
    size_t voice = 0;
    double startBeat = 0;
    double beats = 0;
    double hz = 0;  // 0: a rest
};

struct Piece {
    uint32_t rate = 22050;  // samples per second
    double tempo = 120;     // beats per minute
    double quality = 0.4;   // Vorbis quality, -0.1 to 1
    double lengthBeats = 0; // 0: the end of the longest voice
    std::vector<Voice> voices;
    std::vector<Note> notes;

    double beats() const;
    size_t sampleAt(double beat) const;  // the sample a beat starts on
    size_t samples() const { return sampleAt(beats()); }
};

// The refusal of a description, with its line number in the text.
class DescriptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr double kMaxSeconds = 600;  // keeps the sample buffer bounded

Piece parseDescription(const std::string& text);

// A note name (C4, F#3, Bb5; octave -1 to 9, A4 = 440 Hz) in Hz; 0 when it is not one.
double noteFrequency(const std::string& name);

// The piece as mono samples in [-1, 1].
std::vector<float> synthesise(const Piece& piece);

// Ogg Vorbis of mono samples at the rate; the stream serial is fixed so the same piece
// always gives the same bytes. Throws std::runtime_error when the encoder refuses.
std::vector<uint8_t> encodeVorbis(const std::vector<float>& samples, uint32_t rate, double quality);

} // namespace music
