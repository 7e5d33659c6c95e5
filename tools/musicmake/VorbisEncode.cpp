// Mono samples to Ogg Vorbis through libvorbisenc (variable bitrate at a quality).
#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstring>

#include "tools/musicmake/MusicDescription.h"

namespace music {

namespace {

// The encoder's state, cleared in the reverse order of its set-up.
struct Encoder {
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
    // Set only once dsp, block and stream are all initialised, so the destructor knows whether
    // they may be cleared. When the rate or quality is refused, only info and comment exist and
    // only they are cleared.
    bool analysing = false;

    Encoder() {
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~Encoder() {
        if (analysing) {
            ogg_stream_clear(&stream);
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
};

// An Ogg page comes as two separate buffers owned by the stream, so both are copied out, header
// first, before the next page is asked for.
void append(std::vector<uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

} // namespace

std::vector<uint8_t> encodeVorbis(const std::vector<float>& samples, uint32_t rate, double quality) {
    Encoder e;
    if (vorbis_encode_init_vbr(&e.info, 1, static_cast<long>(rate), static_cast<float>(quality)) != 0)
        throw std::runtime_error("the Vorbis encoder refuses rate " + std::to_string(rate));
    vorbis_comment_add_tag(&e.comment, "ENCODER", "musicmake");
    vorbis_analysis_init(&e.dsp, &e.info);
    vorbis_block_init(&e.dsp, &e.block);
    ogg_stream_init(&e.stream, 0x6d757369);  // fixed, so a piece always encodes the same
    e.analysing = true;

    std::vector<uint8_t> out;
    ogg_packet header, comments, codebooks;
    // Vorbis requires these three packets first and in this order: a decoder can't read audio
    // before it has the codebooks.
    vorbis_analysis_headerout(&e.dsp, &e.comment, &header, &comments, &codebooks);
    ogg_stream_packetin(&e.stream, &header);
    ogg_stream_packetin(&e.stream, &comments);
    ogg_stream_packetin(&e.stream, &codebooks);
    ogg_page page;
    // The audio starts on a page of its own.
    while (ogg_stream_flush(&e.stream, &page) != 0) append(out, page);

    constexpr size_t kChunk = 1024;
    size_t at = 0;
    bool finished = false;
    while (!finished) {
        // 2500 samples go in as 1024, 1024 and 452, then n is 0 and marks the end. Empty input
        // reaches the end mark on the first pass.
        const size_t n = std::min(kChunk, samples.size() - at);
        if (n == 0) {
            vorbis_analysis_wrote(&e.dsp, 0);  // the end of the stream
        } else {
            float** buffer = vorbis_analysis_buffer(&e.dsp, static_cast<int>(n));
            std::memcpy(buffer[0], samples.data() + at, n * sizeof(float));
            vorbis_analysis_wrote(&e.dsp, static_cast<int>(n));
            at += n;
        }
        // One write may complete no block or several, so each stage is drained before more samples
        // go in. After the zero-length write this also yields the last packet, whose page carries
        // the end-of-stream flag and stops the outer loop.
        while (vorbis_analysis_blockout(&e.dsp, &e.block) == 1) {
            vorbis_analysis(&e.block, nullptr);
            vorbis_bitrate_addblock(&e.block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&e.dsp, &packet) == 1) {
                ogg_stream_packetin(&e.stream, &packet);
                while (ogg_stream_pageout(&e.stream, &page) != 0) {
                    append(out, page);
                    if (ogg_page_eos(&page)) finished = true;
                }
            }
        }
        // Without a packet left the last flush above ended the stream.
        if (n == 0 && !finished) {
            while (ogg_stream_flush(&e.stream, &page) != 0) append(out, page);
            // Set even when no end-of-stream page was seen, since otherwise the loop would mark
            // the end again and again.
            finished = true;
        }
    }
    return out;
}

} // namespace music
