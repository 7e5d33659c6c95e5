// musicmake: synthesises a short piece from a text description and writes it as Ogg Vorbis.
#include <cstdio>

#include "tools/musicmake/MusicDescription.h"
#include "tools/toolio/ToolIo.h"

namespace {

const char* kUsage =
    "usage: musicmake DESCRIPTION.txt OUT.ogg\n"
    "Synthesises the piece of DESCRIPTION.txt and writes it as mono Ogg Vorbis.\n"
    "\n"
    "The description holds one statement per line ('#' starts a comment):\n"
    "  rate N                      samples per second, 8000 to 48000 (default 22050)\n"
    "  tempo BPM                   beats per minute, 20 to 400 (default 120)\n"
    "  quality Q                   Vorbis quality, -0.1 to 1 (default 0.4)\n"
    "  length BEATS                the piece's length (default: where the longest voice ends)\n"
    "  voice NAME WAVE [volume V] [attack MS] [release MS]\n"
    "                              WAVE sine, triangle, square or saw; volume 0 to 1 (default\n"
    "                              0.5); attack and release in ms (default 10), inside each note\n"
    "  notes VOICE NOTE BEATS ...  notes of a voice, one after the other; every voice starts at\n"
    "                              beat 0 and a further notes line goes on where the last ended.\n"
    "                              NOTE is a name (C4, F#3, Bb5; A4 = 440 Hz), a frequency (220hz)\n"
    "                              or r for a rest\n"
    "The voices' volumes add up to 1 at most, so the mix never clips; a piece is at most 600 s.\n"
    "The same description always gives the same file.\n"
    "Exit status: 0 on success, 1 when the description is refused or a file cannot be used.\n";

} // namespace

int main(int argc, char** argv) {
    // A status of 0 or more is the exit status for a run that ends here; a negative one means the
    // arguments are usable and the work goes on.
    if (const int status = toolio::checkInOut(argc, argv, kUsage); status >= 0) return status;
    std::string text;
    if (!toolio::readWhole("musicmake", argv[1], text)) return 1;
    // Declared outside the try block so that the encoded bytes outlive it and are written only
    // after every step that can throw has finished. A refused description therefore never reaches
    // the write.
    std::vector<uint8_t> bytes;
    try {
        const music::Piece piece = music::parseDescription(text);
        // The rate goes to the encoder from the same piece that the samples were made with; a
        // different one would change pitch and length.
        bytes = music::encodeVorbis(music::synthesise(piece), piece.rate, piece.quality);
    } catch (const std::exception& e) {
        // Refusals of the description and of the encoder both derive from std::runtime_error, so
        // they share this one report, prefixed with the description's path.
        std::fprintf(stderr, "musicmake: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return toolio::writeWhole("musicmake", argv[2], bytes) ? 0 : 1;
}
