/*
 * Builds RIFF files from the inside out: each body is finished as a byte vector before riffChunk
 * wraps it, so the stored size comes from the real length. Lists and whole files are chunks too,
 * whose bodies start with a four-character type. The WAVE and AVI writers only join such chunks in
 * order.
 */
#include "wave_writers.h"

#include "byte_writer.h"

namespace testsupport {

Bytes riffChunkSized(const std::string& id, uint32_t size, const Bytes& body) {
    ByteWriter w;
    w.text(id.substr(0, 4)).u32(size).bytes(body);
    return w.take();
}

Bytes riffChunk(const std::string& id, const Bytes& body) {
    Bytes out = riffChunkSized(id, static_cast<uint32_t>(body.size()), body);
    // The pad byte is not counted in the stored size: a 3-byte body stores 3 but takes 12 bytes
    // with its header.
    if (body.size() & 1) out.push_back(0);
    return out;
}

Bytes riffList(const std::string& type, const Bytes& children) {
    ByteWriter w;
    w.text(type.substr(0, 4)).bytes(children);
    return riffChunk("LIST", w.take());
}

Bytes riffFile(const std::string& form, const Bytes& chunks) {
    ByteWriter w;
    w.text(form.substr(0, 4)).bytes(chunks);
    return riffChunk("RIFF", w.take());
}

Bytes formatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t bytesPerSecond, uint16_t blockAlign,
                 uint16_t bits, const Bytes& extra) {
    ByteWriter w;
    auto u16 = [&](uint16_t v) { w.u8(uint8_t(v)).u8(uint8_t(v >> 8)); };
    u16(tag);
    u16(channels);
    w.u32(rate).u32(bytesPerSecond);
    u16(blockAlign);
    u16(bits);
    // Without extra bytes the size field is left out too, so the body stays at 16 bytes.
    if (!extra.empty()) {
        u16(static_cast<uint16_t>(extra.size()));
        w.bytes(extra);
    }
    return w.take();
}

Bytes pcmFormatBody(uint16_t channels, uint32_t rate, uint16_t bits, bool withExtraSize) {
    // Bytes per sample frame: 2 channels of 16 bits give 4, so 44100 Hz gives 176400 bytes per
    // second.
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    Bytes b = formatBody(1, channels, rate, rate * align, align, bits);
    if (withExtraSize) b.insert(b.end(), {0, 0});
    return b;
}

Bytes waveFile(const Bytes& formatBodyBytes, const Bytes& data, const Bytes& between) {
    Bytes chunks = riffChunk("fmt ", formatBodyBytes);
    // `between` is copied as it is, so it must already consist of complete, padded chunks.
    chunks.insert(chunks.end(), between.begin(), between.end());
    const Bytes d = riffChunk("data", data);
    chunks.insert(chunks.end(), d.begin(), d.end());
    return riffFile("WAVE", chunks);
}

Bytes sampleBytes(const std::vector<int16_t>& samples) {
    Bytes out;
    out.reserve(samples.size() * 2);
    for (int16_t s : samples) {
        // Going through uint16_t keeps the two's complement bits: -2 is 0xFFFE, stored as FE FF.
        out.push_back(uint8_t(uint16_t(s)));
        out.push_back(uint8_t(uint16_t(s) >> 8));
    }
    return out;
}

Bytes wave16(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples) {
    return waveFile(pcmFormatBody(channels, rate, 16), sampleBytes(samples));
}

Bytes aviFile(const std::vector<AviStream>& streams, const std::vector<AviChunk>& chunks) {
    // The main header is all zeros, and the stream headers hold only the type, so counts and rates
    // read from them are 0.
    Bytes hdrl = riffChunk("avih", Bytes(56, 0));
    for (const AviStream& s : streams) {
        Bytes strh(56, 0);
        for (size_t i = 0; i < 4 && i < s.type.size(); ++i) strh[i] = uint8_t(s.type[i]);
        Bytes strl = riffChunk("strh", strh);
        // An empty format becomes 40 zero bytes, the size of a BITMAPINFOHEADER, whatever the
        // stream type.
        const Bytes strf = riffChunk("strf", s.format.empty() ? Bytes(40, 0) : s.format);
        strl.insert(strl.end(), strf.begin(), strf.end());
        const Bytes list = riffList("strl", strl);
        hdrl.insert(hdrl.end(), list.begin(), list.end());
    }
    Bytes movi;
    for (const AviChunk& c : chunks) {
        const Bytes b = riffChunk(c.id, c.data);
        movi.insert(movi.end(), b.begin(), b.end());
    }
    Bytes all = riffList("hdrl", hdrl);
    const Bytes m = riffList("movi", movi);
    all.insert(all.end(), m.begin(), m.end());
    return riffFile("AVI ", all);
}

} // namespace testsupport
