// Mutation fuzzer for the readers of outside data: "DMF " archives, the position-keyed pack
// readers, the Shift-JIS scanner, stream sub-views, "res.dat" packs, the platform line
// reader, the image side-car, settings text and the CP932 / UTF-8 conversions.
//
// Build it in the sanitizer configuration and run one target for a time box:
//   cmake -S . -B build/fuzz-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DENGINE_SANITIZE=ON
//   cmake --build build/fuzz-asan --target fuzz_parsers
//   build/fuzz-asan/tests/fuzz/fuzz_parsers <target> [seconds] [rng-seed]
//   build/fuzz-asan/tests/fuzz/fuzz_parsers all 120          (every target, 120 s each)
//   build/fuzz-asan/tests/fuzz/fuzz_parsers <target> --replay <file>
// Targets: dmf lfm dtext ddata pack packplain readline packrt ait ini text path dpath.
// Each input is a seed from the fixture writers with one to four mutations (bit flips, bytes
// set to 0 / 0x7F / 0x80 / 0xFF, truncation, insertion, 32-bit fields set to boundary values).
// A sanitizer report, a failed check or an input that runs longer than the watchdog allows
// writes the input to fuzz-<target>-crash.bin in the current folder before the run ends.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
// Set only when the compiler announces the address sanitizer. main registers deathCallback under
// this macro, so in a plain build nothing calls that function, which is why it carries
// maybe_unused.
#define FUZZ_SANITIZED 1
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/DData.h"
#include "base/DMFile.h"
#include "base/DPath.h"
#include "base/DText.h"
#include "base/LMessage.h"
#include "base/lfm.h"
#include "os/ini/ini.h"
#include "os/msgbox/recording.h"
#include "os/text/cp932.h"
#include "platform/brkCore.h"
#include "platform/brkFile.h"
#include "platform/brkImage.h"
#include "platform/brkLog.h"
#include "platform/brkPackWriter.h"
#include "platform/brkString.h"
#include "tests/support/byte_writer.h"
#include "tests/support/temp_dir.h"

using Bytes = std::vector<uint8_t>;

namespace {

std::string g_target;
// The input being run, kept global because three places outside the runner write it out: the
// sanitizer's death callback, fail() and the watchdog thread. It has to be assigned before the
// target runs and left alone until the target returns, since the watchdog reads it without a lock.
Bytes g_current;
// Counts finished mutated inputs. The watchdog only compares it with its value one second earlier,
// so it has to change after each input; during a replay it stays at 0 and the single input gets
// the whole time allowance.
std::atomic<uint64_t> g_progress{0};
std::atomic<bool> g_busy{false};

// Uses the target's name for the file, so a run over all targets does not overwrite another
// target's input. A second dump for the same target replaces the first.
void dumpCurrent(const char* why) {
    std::string name = "fuzz-" + g_target + "-crash.bin";
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(g_current.data()), static_cast<std::streamsize>(g_current.size()));
    std::fprintf(stderr, "fuzz: %s; input (%zu bytes) written to %s\n", why, g_current.size(), name.c_str());
}

[[maybe_unused]] void deathCallback() {
    dumpCurrent("sanitizer report");
}

// Does not return, so a runner can treat everything after a passed check as established. The input
// is written before abort(), because nothing in the process runs normally afterwards.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz: check failed: %s\n", what);
    dumpCurrent("check failed");
    std::abort();
}
// Stays active in builds that define NDEBUG, unlike assert, and evaluates its condition exactly
// once. That lets callers put calls with side effects inside it, such as OpenMemory or a mount.
// The do/while makes it one statement, so it can be the body of an if without braces.
#define FUZZ_CHECK(c) \
    do {              \
        if (!(c)) fail(#c); \
    } while (0)

// ---- mutations ----

class Mutator {
public:
    // runTarget makes a new Mutator for each target, so with the same seed a target sees the same
    // sequence of inputs whether it runs alone or as part of "all". Only the number of inputs
    // depends on the machine's speed.
    explicit Mutator(uint64_t seed) : rng_(seed) {}
    uint32_t below(uint32_t n) { return n ? static_cast<uint32_t>(rng_() % n) : 0; }

    // Works on its own copy, so the seed it came from stays intact for later rounds. Insertions
    // are the only step that grows the input; the final cut to 65536 bytes keeps single runs
    // short, and the loop limits in readAllOf and runReadline are larger than that.
    Bytes mutate(Bytes b) {
        int rounds = 1 + static_cast<int>(below(4));
        for (int i = 0; i < rounds; ++i) step(b);
        if (b.size() > 1 << 16) b.resize(1 << 16);
        return b;
    }

private:
    void step(Bytes& b) {
        static const uint8_t kBytes[] = {0x00, 0xFF, 0x7F, 0x80, 0x81, 0x0A, 0x0D, 0x22, 0x5C, 0x3D};
        static const uint32_t kWords[] = {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFEu,
                                          0x100u, 0xFFFFu, 0x10000u, 264u, 263u, 1024u};
        // An empty buffer can only take case 0, since the other cases need at least one byte to
        // index. Earlier rounds can empty it by truncation, so this is decided again at each step.
        switch (below(b.empty() ? 1 : 6)) {
        case 0: { // insertion
            size_t at = below(static_cast<uint32_t>(b.size() + 1));
            size_t n = 1 + below(8);
            Bytes ins(n);
            // About one inserted byte in three comes from the special list, the rest are uniform.
            // The list includes LF, CR, the quote, the backslash and the equals sign, which the
            // text formats here use as syntax.
            for (auto& x : ins) x = below(3) == 0 ? kBytes[below(sizeof kBytes)] : static_cast<uint8_t>(below(256));
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), ins.begin(), ins.end());
            break;
        }
        case 1: // bit flip
            b[below(static_cast<uint32_t>(b.size()))] ^= static_cast<uint8_t>(1u << below(8));
            break;
        case 2: // special byte
            b[below(static_cast<uint32_t>(b.size()))] = kBytes[below(sizeof kBytes)];
            break;
        case 3: // truncation
            // The new length is drawn from 0 to size - 1, so this always removes at least one byte
            // and may leave nothing.
            b.resize(below(static_cast<uint32_t>(b.size())));
            break;
        case 4: { // 32-bit field, aligned or not, either byte order
            if (b.size() < 4) break;
            // Drawing below size - 3 keeps all four bytes inside: a 10-byte input gives a start
            // from 0 to 6. Rounding down to a multiple of four, as from 6 to 4, can only move the
            // start back, so it stays in range.
            size_t at = below(static_cast<uint32_t>(b.size() - 3));
            if (below(2)) at &= ~size_t{3};
            uint32_t v = kWords[below(sizeof kWords / sizeof kWords[0])];
            bool big = below(2);
            // For v = 0x100 the big-endian form stores 00 00 01 00 and the little-endian form 00
            // 01 00 00.
            for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (big ? 24 - 8 * i : 8 * i));
            break;
        }
        default: { // random byte run
            size_t at = below(static_cast<uint32_t>(b.size()));
            size_t n = 1 + below(4);
            for (size_t i = at; i < b.size() && i < at + n; ++i) b[i] = static_cast<uint8_t>(below(256));
        }
        }
    }
    std::mt19937_64 rng_;
};

Bytes fromText(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A heap copy of exactly the input's size, so any read past it is reported.
struct Exact {
    // An empty input still gets one allocated byte while n stays 0, so p is never null. The struct
    // owns p and the implicit copy would free it twice, so keep it as a local and do not pass it
    // by value.
    explicit Exact(const Bytes& b) : p(new uint8_t[b.size() ? b.size() : 1]), n(b.size()) {
        if (!b.empty()) std::memcpy(p, b.data(), b.size());
    }
    ~Exact() { delete[] p; }
    uint8_t* p;
    size_t n;
};

// Created in main before any target runs. The module folder and the application folder both point
// into it, so files that the runners write here are also what relative names resolve to.
std::unique_ptr<testsupport::TempDir> g_dir;

// A read-only back end over bytes that may hide its size (GetSize -1), as a game's own
// stream can.
class BytesOverride : public noxl::DDataOverride {
public:
    BytesOverride(const Bytes& d, bool knownSize) : data_(d), known_(knownSize) {}
    int64_t Write(const void*, int64_t) override { return -1; }
    int64_t Read(void* b, int64_t n) override {
        // Negative after a seek past the end, which Seek allows. Read then reports 0 bytes, the
        // ordinary end of data, instead of forming a pointer outside data_.
        const int64_t left = static_cast<int64_t>(data_.size()) - pos_;
        if (left <= 0 || n <= 0) return 0;
        if (n > left) n = left;
        std::memcpy(b, data_.data() + pos_, static_cast<size_t>(n));
        pos_ += n;
        return n;
    }
    bool Seek(int64_t p, int mode) override {
        const int64_t size = static_cast<int64_t>(data_.size());
        // Only a target before the start is refused, and then the position stays as it was. Any
        // mode value other than begin or end counts as relative to the current position.
        const int64_t target = mode == noxl::kDSeekBegin ? p : mode == noxl::kDSeekEnd ? size + p : pos_ + p;
        if (target < 0) return false;
        pos_ = target;
        return true;
    }
    int64_t Tell() override { return pos_; }
    int64_t GetSize() override { return known_ ? static_cast<int64_t>(data_.size()) : -1; }
    bool Truncate() override { return false; }
    bool Flush() override { return true; }

private:
    Bytes data_;
    bool known_;
    int64_t pos_ = 0;
};

void openOverride(noxl::DData& s, const Bytes& in, bool knownSize) {
    FUZZ_CHECK(s.OpenOverride("fuzz", noxl::rcptr<noxl::DDataOverride>::Adopt(new BytesOverride(in, knownSize))));
}

// ---- dmf ----

std::vector<std::string> kDmfNames = {"a.txt", "Dir/B.bin", "\x83\x41\x83\x43.dat", "", "c"};

// The stored names are all in kDmfNames, so an unmutated archive gives successful look-ups and the
// entry reads are reached. The empty archive covers a directory without entries.
std::vector<Bytes> dmfSeeds() {
    using testsupport::DmfEntry;
    std::vector<Bytes> s;
    s.push_back(testsupport::buildDmf({{"a.txt", fromText("hello")},
                                      {"Dir/B.bin", Bytes(40, 7)},
                                      {"\x83\x41\x83\x43.dat", fromText("sjis")}}));
    s.push_back(testsupport::buildDmf({{"c", {}}}));
    s.push_back(testsupport::buildDmf({}));
    return s;
}

void readAllOf(noxl::DData& d) {
    uint8_t buf[64];
    // The bound of 4096 reads of 64 bytes is 262144 bytes, four times the largest mutated input. A
    // stream that keeps reporting data therefore cannot hold the run here for ever.
    for (int i = 0; i < 4096; ++i) {
        int64_t got = d.Read(sizeof buf, buf);
        FUZZ_CHECK(got <= static_cast<int64_t>(sizeof buf));
        if (got <= 0) break;
    }
}

// The archive at offset 5 of a larger block, opened through a view: entries are relative to
// the view, and each entry's bytes must be the block's bytes at its place.
void runDmfInView(const Bytes& in) {
    // Five bytes of 0xEE, the archive, then three bytes of 0xDD: a 10-byte input makes an 18-byte
    // block with the archive at 5 to 14. The filler gives a reader that forgets the view's base,
    // or runs past its end, real bytes to return, so the mistake shows in the checks below rather
    // than as a failed read.
    Bytes whole(in.size() + 8, 0xDD);
    std::fill(whole.begin(), whole.begin() + 5, 0xEE);
    std::copy(in.begin(), in.end(), whole.begin() + 5);
    noxl::rcptr<unsigned char> block;
    block.Allocate(whole.size());
    std::memcpy(block.get(), whole.data(), whole.size());
    noxl::DData root, view;
    FUZZ_CHECK(root.OpenMemory("fuzz.bin", block, static_cast<int64_t>(whole.size()), noxl::DData::kMemRead));
    FUZZ_CHECK(view.OpenSub(root, 5, static_cast<int64_t>(in.size())));
    noxl::DMFile dmf;
    if (!dmf.Open(view)) return;
    for (const auto& name : kDmfNames) {
        noxl::DData entry;
        if (!dmf.OpenEntry(entry, name.c_str())) continue;
        int64_t size = entry.GetSize();
        // GetBase counts from the start of the whole block, not from the view, so the allowed
        // range is 5 to 5 + in.size(), both for the entry's start and for its end.
        FUZZ_CHECK(entry.GetBase() >= 5 && size >= 0 && entry.GetBase() + size <= 5 + static_cast<int64_t>(in.size()));
        std::vector<uint8_t> got(static_cast<size_t>(size) + 1);
        // Asks for one byte more than the entry holds, with a buffer that has room for it. A
        // 40-byte entry must answer 41 with 40; returning 41 would mean the entry's limit is not
        // enforced.
        int64_t n = size ? entry.Read(size + 1, got.data()) : 0;
        FUZZ_CHECK(n == size);
        FUZZ_CHECK(std::memcmp(got.data(), whole.data() + entry.GetBase(), static_cast<size_t>(n)) == 0);
    }
}

void runDmfOverride(const Bytes& in, bool knownSize) {
    noxl::DData stream;
    openOverride(stream, in, knownSize);
    noxl::DMFile dmf;
    if (!dmf.Open(stream)) return;
    for (const auto& name : kDmfNames) {
        noxl::DData entry;
        if (!dmf.OpenEntry(entry, name.c_str())) continue;
        // From here a bad read has to come back as a return value, because readAllOf has no
        // handler for exceptions.
        entry.SetThrow(false);
        readAllOf(entry);
    }
}

void runDmf(const Bytes& in) {
    runDmfInView(in);
    runDmfOverride(in, false);
    runDmfOverride(in, true);
    // The first pass opens the archive with exceptions off, the second with them on. Both ways of
    // reporting a damaged archive are exercised, and a thrown DExceptFile counts the same as Open
    // returning false.
    for (int pass = 0; pass < 2; ++pass) {
        noxl::rcptr<unsigned char> block;
        block.Allocate(in.size() ? in.size() : 1);
        if (!in.empty()) std::memcpy(block.get(), in.data(), in.size());
        noxl::DData stream;
        FUZZ_CHECK(stream.OpenMemory("fuzz.dmf", block, static_cast<int64_t>(in.size()), noxl::DData::kMemRead));
        stream.SetThrow(pass == 1);
        noxl::DMFile dmf;
        bool ok = false;
        try {
            ok = dmf.Open(stream);
        } catch (const noxl::DExceptFile&) {
            ok = false;
        }
        if (!ok) continue;
        for (const auto& name : kDmfNames) {
            const auto* info = dmf.Find(name.c_str());
            noxl::DData entry;
            bool opened = dmf.OpenEntry(entry, name.c_str());
            // Look-up and opening have to agree: a name that Find reports must open, and one that
            // it does not report must not.
            FUZZ_CHECK(opened == (info != nullptr));
            if (!opened) continue;
            entry.SetThrow(false);
            FUZZ_CHECK(entry.GetBase() >= 0);
            FUZZ_CHECK(entry.GetSize() <= static_cast<int64_t>(in.size()));
            readAllOf(entry);
        }
    }
}

// ---- lfm ----

std::vector<Bytes> lfmSeeds() {
    // First byte: the order of reads; the rest: position-keyed data from offset 0 of the stream.
    std::vector<Bytes> s;
    testsupport::ByteWriter w;
    w.i32(5).text("hello").i32(0).i32(0x1010).i32(0x1000).i32(9).i32(-7).f32(2.5f).u8(3);
    w.i32(3).text(std::string("a\0b", 3)).i32(0x2000 + 60).i32(0x2000).i32(1);
    // The key starts at position 1 because the order byte takes offset 0 of the stream, and the
    // reader counts positions from the stream's start. Starting it at 0 would shift the key by one
    // and spoil every value.
    Bytes body = testsupport::positionKeyed(w.data(), 1);
    // Two bits select each read, lowest pair first. 0x00 repeats read 0, 0x1B gives 3, 2, 1, 0,
    // 0xE4 gives 0, 1, 2, 3 and 0x93 gives 3, 0, 1, 2.
    for (uint8_t order : {0x00, 0x1B, 0xE4, 0x93}) {
        Bytes b{order};
        b.insert(b.end(), body.begin(), body.end());
        s.push_back(b);
    }
    return s;
}

void runLfmOn(noxl::DData& stream);

void runLfm(const Bytes& in) {
    noxl::rcptr<unsigned char> block;
    block.Allocate(in.size() ? in.size() : 1);
    if (!in.empty()) std::memcpy(block.get(), in.data(), in.size());
    noxl::DData stream;
    FUZZ_CHECK(stream.OpenMemory("fuzz.lfm", block, static_cast<int64_t>(in.size()), noxl::DData::kMemRead));
    runLfmOn(stream);
    // The same bytes again through a stream that reports its size as -1, so the readers cannot
    // check a length against the size and have to cope with running out of data. A new stream is
    // used because the first run has moved the other one's position.
    noxl::DData hidden;
    openOverride(hidden, in, false);
    runLfmOn(hidden);
}

void runLfmOn(noxl::DData& stream) {
    uint8_t order = 0;
    if (stream.Read(1, &order) != 1) return;
    // Stands in for the object that offset pointers refer into. A pointer that comes back non-null
    // must lie inside these 64 bytes, whatever offsets the data gave.
    alignas(8) static unsigned char target[64];
    try {
        for (int i = 0; i < 64; ++i) {
            switch ((order >> ((i % 4) * 2)) & 3) {
            case 0: {
                noxl::DString str;
                lfmReadString(stream, str);
                break;
            }
            case 1: {
                LFmOffsetPointer p;
                lfmReadOffsetPointer(p, stream, target, sizeof target);
                if (p.pointer) {
                    auto* q = static_cast<unsigned char*>(p.pointer);
                    FUZZ_CHECK(q >= target && q < target + sizeof target);
                }
                break;
            }
            case 2:
                lfmReadInt(stream);
                lfmReadFloat(stream);
                lfmReadPlainInt(stream);
                break;
            default: {
                // The length is itself read from the data and reduced to 0 to 31, so the buffer
                // always fits the request and the zero-length read is covered too.
                uint8_t n = lfmReadByte(stream);
                std::vector<uint8_t> buf(n % 32);
                lfmReadBytes(buf.data(), static_cast<int64_t>(buf.size()), stream);
            }
            }
        }
    } catch (const LExceptGame&) {
    }
}

// ---- dtext ----

std::vector<Bytes> dtextSeeds() {
    return {fromText("key = value\r\nname=\"quoted \\\" text\"  other = 3\n\n\ttoken1 token2\n"),
            fromText("\x81\x40 \x83\x41\x83\x43 = \"\x95\\\x8E\x9A\"\r\n\x81"),
            fromText("a=\\\n\"unterminated\n  = empty\n")};
}

void runDText(const Bytes& in) {
    Bytes text = in;
    // The scanner works on terminated text, so a NUL is added and then copied into a buffer of
    // exactly that size. end is the address of that NUL: a cursor may stop on it but not go
    // beyond. A NUL inside the input ends the loop early.
    text.push_back(0);
    Exact buf(text);
    const char* cur = reinterpret_cast<const char*>(buf.p);
    const char* end = cur + in.size();
    char token[16];
    char str[24];
    int guard = 0;
    while (*cur && guard++ < static_cast<int>(in.size()) * 4 + 16) {
        const char* before = cur;
        // The byte under the cursor picks the function, so mutations change the call order as well
        // as the text. 'k' is 107 and gives 2, a string read; 'a' is 97 and gives 1, a token.
        switch (static_cast<uint8_t>(*cur) % 3) {
        case 0: {
            bool lineEnd = false;
            for (int k = 0; k < 256 && !lineEnd; ++k) {
                const char *ks = nullptr, *vs = nullptr;
                int kl = 0, vl = 0;
                const char* was = cur;
                noxl::DTextGetKeyValue(cur, &ks, &kl, &vs, &vl, &lineEnd);
                FUZZ_CHECK(cur >= was && cur <= end);
                // Keys and values come back as a start and a length inside the text, not as
                // terminated strings. Both ends are checked here, and the value is copied into v
                // before it goes to DTextGetString, which needs the terminator.
                if (ks) FUZZ_CHECK(kl >= 0 && ks + kl <= end);
                if (vs) {
                    FUZZ_CHECK(vl >= 0 && vs + vl <= end);
                    std::string v(vs, static_cast<size_t>(vl));
                    noxl::DTextGetString(str, sizeof str, v.c_str());
                    FUZZ_CHECK(std::strlen(str) < sizeof str);
                }
                // Without this a position at which no pair can be read would be tried up to 256
                // times. DTextNextLine below then moves the cursor on.
                if (cur == was && !lineEnd) break;
            }
            break;
        }
        case 1:
            noxl::DTextGetToken(cur, token, sizeof token);
            FUZZ_CHECK(std::strlen(token) < sizeof token);
            FUZZ_CHECK(cur <= end);
            noxl::DTextSkipSpace(cur);
            break;
        default: {
            size_t n = noxl::DTextGetString(str, sizeof str, cur);
            FUZZ_CHECK(n < sizeof str);
            // In place, over a copy of the rest.
            std::string rest(cur);
            // Source and destination are the same buffer. The capacity is size() + 1 because a
            // std::string also holds its terminator.
            noxl::DTextGetString(rest.data(), rest.size() + 1, rest.data());
        }
        }
        FUZZ_CHECK(cur <= end);
        noxl::DTextNextLine(cur);
        FUZZ_CHECK(cur <= end);
        // By now the cursor must have moved or be on the terminator; standing still anywhere else
        // would loop over the same text.
        if (cur == before && *cur) fail("no progress");
    }
}

// ---- ddata: sub-views over a memory block, checked against the bytes ----

int kDSeekModes(int32_t v) {
    static const int kModes[] = {noxl::kDSeekBegin, noxl::kDSeekCurrent, noxl::kDSeekEnd, 0};
    // Maps any operation word to one of four values. The cast comes first because a negative
    // remainder would be a negative index: -1 becomes 0xFFFFFFFF and selects entry 3.
    return kModes[static_cast<uint32_t>(v) % 4];
}


std::vector<Bytes> ddataSeeds() {
    // 32 bytes of operations, then the block.
    std::vector<Bytes> s;
    testsupport::ByteWriter w;
    // The words in order: view a starts at 4 with size 20, then seeks 3 with mode entry 2, the
    // end. View b starts at -1 within a, the read length is 5, b's size is 1 and its seek is 8.
    // The block after them holds multiples of 7, all different within 48 bytes, so a read from the
    // wrong place cannot match by chance.
    w.u32(4).u32(20).u32(3).u32(2).u32(0xFFFFFFFF).u32(5).u32(1).u32(8);
    for (int i = 0; i < 48; ++i) w.u8(static_cast<uint8_t>(i * 7));
    s.push_back(w.take());
    return s;
}

void runDData(const Bytes& in) {
    if (in.size() < 32) return;
    int32_t op[8];
    std::memcpy(op, in.data(), 32);
    Bytes data(in.begin() + 32, in.end());
    noxl::rcptr<unsigned char> block;
    block.Allocate(data.size() ? data.size() : 1);
    if (!data.empty()) std::memcpy(block.get(), data.data(), data.size());
    const int64_t total = static_cast<int64_t>(data.size());
    noxl::DData root;
    FUZZ_CHECK(root.OpenMemory("fuzz.bin", block, total, noxl::DData::kMemRead));
    root.SetThrow(false);
    // Reads n bytes at the view's position and compares with the block.
    auto check = [&](noxl::DData& v, int64_t n) {
        // Each read is judged by the view's own base and position before the call. A refused or
        // empty read is acceptable; bytes that are returned must be the block's bytes at base +
        // position and must end within the view's limit.
        int64_t pos = v.Tell();
        if (pos < 0) return;
        // Lengths outside 1 to 4095 become 1, so a mutated operation word cannot ask for a huge
        // buffer.
        std::vector<uint8_t> buf(static_cast<size_t>(n > 0 && n < 4096 ? n : 1));
        int64_t got = v.Read(static_cast<int64_t>(buf.size()), buf.data());
        FUZZ_CHECK(got <= static_cast<int64_t>(buf.size()));
        if (got > 0) {
            int64_t at = v.GetBase() + pos;
            FUZZ_CHECK(at >= 0 && at + got <= total);
            FUZZ_CHECK(std::memcmp(buf.data(), data.data() + at, static_cast<size_t>(got)) == 0);
            if (v.GetLimit() != noxl::DData::kUnlimited) FUZZ_CHECK(pos + got <= v.GetLimit());
        }
    };
    noxl::DData a, b;
    // Either result is acceptable, since the offset and the size are arbitrary; only a view that
    // did open is checked.
    bool okA = a.OpenSub(root, op[0], op[1]);
    if (okA) {
        a.SetThrow(false);
        // A view may start past the data's end; it is then empty.
        FUZZ_CHECK(a.GetBase() >= 0);
        FUZZ_CHECK(a.GetSize() >= 0);
        if (a.GetLimit() == noxl::DData::kUnlimited)
            FUZZ_CHECK(a.GetSize() == std::max<int64_t>(0, total - a.GetBase()));
        a.Seek(op[2], kDSeekModes(op[3]));
        check(a, op[5]);
        bool okB = b.OpenSub(a, op[4], op[6]);
        if (okB) {
            b.SetThrow(false);
            FUZZ_CHECK(b.GetBase() >= a.GetBase());
            // A sized view of an unlimited parent keeps its size (the back end may grow).
            FUZZ_CHECK(b.GetSize() >= 0);
            if (a.GetLimit() != noxl::DData::kUnlimited)
                FUZZ_CHECK(b.GetBase() + b.GetSize() <= std::max(a.GetBase() + a.GetSize(), b.GetBase()));
            // The parents are closed before b is used, so b must keep what it needs alive by
            // itself. With a dependency on root or a, the reads below would touch released memory.
            root.Close();
            a.Close();
            // The same word gives the offset and, from its upper bits, the mode: the seed's 8
            // seeks 8 from the beginning, because 8 >> 8 is 0.
            b.Seek(op[7], kDSeekModes(op[7] >> 8));
            check(b, op[5] >> 4);
            check(b, 4095);
        }
    }
}

// ---- pack: "res.dat" mount, look-up and reads ----

std::vector<std::u16string> kPackNames = {u"a.txt", u"dir/b.bin", u"\u30A2.dat", u"c"};

std::vector<Bytes> packSeeds() {
    std::vector<Bytes> s;
    s.push_back(brkpack::build({{u"a.txt", fromText("hello")},
                                {u"dir/b.bin", Bytes(300, 9)},
                                {u"\u30A2.dat", fromText("kana")}}));
    s.push_back(brkpack::build({{u"c", {}}}));
    s.push_back(brkpack::build({}));
    // Unscrambled too, so mutations hit the plain fields as well.
    s.push_back(brkpack::buildPlain({{u"a.txt", fromText("x")}, {u"c", Bytes(3, 1)}}));
    return s;
}

std::u16string dirPath(const std::string& name) {
    return os::utf8ToUtf16(g_dir->file(name));
}

void readHandle(BRENK_FILE* f) {
    uint8_t buf[700];
    // Stays 0 if the size query fails, so the seek below still has a defined argument.
    uint64_t size = 0;
    brkFileGetSize(f, &size);
    brkFileEnter();
    for (int i = 0; i < 64; ++i) {
        uint64_t got = 0;
        // Leaves the loop rather than the function, so brkFileLeave always pairs with the
        // brkFileEnter above.
        if (brkFileRead(sizeof buf, buf, f, &got) < 0 || got == 0) break;
        FUZZ_CHECK(got <= sizeof buf);
    }
    brkFileLeave();
    brkFileSeek(f, 2, -1);
    // The seek results are ignored: the calls only have to return without a memory error,
    // including this one to five bytes past the end.
    brkFileSeek(f, 0, static_cast<int64_t>(size) + 5);
    brkFileSeek(f, 1, -3);
}

void runPack(const Bytes& in, bool plain) {
    Bytes file = in;
    // Scrambling after the mutation lets a changed field reach the reader with the value the
    // mutator chose. With a mutation on scrambled bytes, a boundary word such as 0xFFFFFFFF would
    // arrive as something else.
    if (plain) brkpack::scramble(file);
    g_dir->write("fuzz.dat", file);
    BRENK_RESULT r = brkFileMountPackPath(dirPath("fuzz.dat").c_str());
    if (r == BRENK_OK) {
        for (const auto& name : kPackNames) {
            brkFileExists(name.c_str());
            BRENK_FILE* f = brkFileOpen(BRENK_FILE_READ, name.c_str(), 0);
            if (!f) continue;
            readHandle(f);
            brkFileClose(f);
        }
        // This handle stays open across the unmount and is read afterwards, so an open file must
        // not depend on its pack still being mounted.
        BRENK_FILE* keep = brkFileOpen(BRENK_FILE_READ, kPackNames[1].c_str(), BRENK_FILE_TEXT);
        brkFileUnmountAll();
        if (keep) {
            readHandle(keep);
            brkFileClose(keep);
        }
    }
    // Holds after a refused pack too. A mount left behind would answer look-ups for the inputs
    // that follow and make a failure impossible to replay from one file.
    FUZZ_CHECK(brkFileMountedCount() == 0);
}

// Packs built from the input (names, sizes, contents), read back through every entry with
// reads and seeks of sizes the input chooses; what is read must be what was stored.
void runPackRoundTrip(const Bytes& in) {
    size_t at = 0;
    // Hands out the input's bytes in a circle, so a short input can still drive any number of
    // choices; an empty one yields zeros.
    auto next = [&]() -> uint8_t { return in.empty() ? 0 : in[at++ % in.size()]; };
    std::vector<brkpack::Entry> entries;
    uint32_t count = 1 + next() % 6;
    for (uint32_t i = 0; i < count; ++i) {
        brkpack::Entry e;
        uint32_t len = 1 + next() % 6;
        for (uint32_t k = 0; k < len; ++k) e.name.push_back(static_cast<char16_t>(u"ab/c.1"[next() % 6]));
        uint32_t size = (next() | next() << 8) % 3000;
        // Adding k keeps the content varied when the input is short or empty: with all choices 0
        // the data runs 0, 1, 2 and so on, which makes a read from the wrong offset visible.
        for (uint32_t k = 0; k < size; ++k) e.data.push_back(static_cast<uint8_t>(next() + k));
        entries.push_back(e);
    }
    g_dir->write("rt.dat", brkpack::build(entries));
    FUZZ_CHECK(brkFileMountPackPath(dirPath("rt.dat").c_str()) == BRENK_OK);
    std::map<std::u16string, const Bytes*> first;
    // emplace keeps the entry already there, so of several entries with the same name the first is
    // the expected one. The map holds pointers into entries, which must not change from here on.
    for (const auto& e : entries) first.emplace(e.name, &e.data);
    for (const auto& [name, data] : first) {
        BRENK_FILE* f = brkFileOpen(BRENK_FILE_READ, name.c_str(), 0);
        if (!f) continue;  // names the path rules refuse ("a/", "/x", "a//b")
        uint64_t size = 0;
        brkFileGetSize(f, &size);
        FUZZ_CHECK(size == data->size());
        for (int op = 0; op < 6; ++op) {
            // Reaches one past the end: a 10-byte entry gets positions 0 to 11. Only a position
            // beyond the size may be refused, so the read below works from what brkFileTell
            // reports, not from where.
            uint32_t where = (next() | next() << 8) % (static_cast<uint32_t>(size) + 2);
            uint32_t n = (next() | next() << 8) % 2100;
            FUZZ_CHECK(brkFileSeek(f, 0, where) >= 0 || where > size);
            uint64_t pos = 0;
            brkFileTell(f, &pos);
            std::vector<uint8_t> buf(n + 1);
            uint64_t got = 0;
            brkFileEnter();
            BRENK_RESULT r = brkFileRead(n, buf.data(), f, &got);
            brkFileLeave();
            FUZZ_CHECK(r >= 0);
            // Reads must be complete, not merely valid: at position 250 of 300 a request for 100
            // has to give exactly 50.
            FUZZ_CHECK(pos <= size && got == std::min<uint64_t>(n, size - pos));
            FUZZ_CHECK(got == 0 || std::memcmp(buf.data(), data->data() + pos, got) == 0);
        }
        brkFileClose(f);
    }
    brkFileUnmountAll();
}

// ---- readline and ait ----

std::vector<Bytes> readlineSeeds() {
    std::string longLine(1500, 'x');
    return {fromText("\xEF\xBB\xBFline one\r\nline two\n\nthree\r"),
            fromText("\xE3\x81\x82\xF0\x9F\x98\x80 wide\n" + longLine + "\nend"),
            fromText("no newline at all"),
            fromText(std::string(1019, 'a') + "\r\n" + std::string(2, 'b') + "\n\r\n\r" + std::string(1030, 'c') + "\r\r" +
                     std::string(1021, 'd') + "\n")};
}

// The lines of ASCII text without NUL: CR, LF, CR LF and LF CR end a line; a line keeps
// its first BRENK_FILE_LINE - 1 characters.
bool expectedLines(const Bytes& in, std::vector<std::u16string>* out) {
    size_t i = in.size() >= 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF ? 3 : 0;
    // The simple model below does not cover NUL or multi-byte text, so for such input it declines
    // and the caller checks only bounds and progress.
    for (size_t k = i; k < in.size(); ++k)
        if (in[k] == 0 || in[k] >= 0x80) return false;
    if (i == 3 && in.size() == 3) out->push_back(u"");  // the caller reads while the position is short of the size
    while (i < in.size()) {
        std::u16string line;
        while (i < in.size() && in[i] != '\r' && in[i] != '\n') {
            // Characters beyond the limit are dropped but still consumed, so the rest of an
            // overlong line does not turn up as a line of its own.
            if (line.size() + 1 < BRENK_FILE_LINE) line.push_back(in[i]);
            ++i;
        }
        if (i < in.size()) {
            uint8_t b = in[i++];
            // A second line-end character belongs to the first only if it differs. In the last
            // seed, LF CR LF CR after "bb" ends that line and one empty line, and CR CR after the
            // run of 'c' likewise ends that line and one empty line.
            if (i < in.size() && (in[i] == '\r' || in[i] == '\n') && in[i] != b) ++i;
        }
        out->push_back(line);
    }
    return true;
}

void runReadline(const Bytes& in) {
    g_dir->write("fuzz.txt", in);
    std::vector<std::u16string> expected;
    const bool ascii = expectedLines(in, &expected);
    // Only the plain text mode is compared with the model. The other two flag sets interpret the
    // bytes differently, so for them the loop checks just the terminator, the guard units and
    // progress.
    for (uint32_t flags : {BRENK_FILE_TEXT, BRENK_FILE_TEXT | BRENK_FILE_SCRAMBLED, 0u}) {
        BRENK_FILE* f = brkFileOpen(BRENK_FILE_READ_DISK, dirPath("fuzz.txt").c_str(), flags);
        FUZZ_CHECK(f != nullptr);
        uint64_t size = 0, pos = 0, last = 0;
        brkFileGetSize(f, &size);
        std::vector<std::u16string> got;
        // Above the 65536-byte limit on mutated inputs, and each line must consume at least one
        // byte, so a correct reader reaches the end of the file first.
        for (int i = 0; i < 70000; ++i) {
            brkFileTell(f, &pos);
            if (pos >= size) break;
            if (i > 0 && pos <= last) fail("readline made no progress");
            last = pos;
            // Eight guard units follow the space a line may use. They are filled with a marker
            // before each call, and a changed marker shows a write beyond BRENK_FILE_LINE that
            // stays inside this array and would otherwise go unnoticed.
            char16_t line[BRENK_FILE_LINE + 8];
            for (auto& u : line) u = 0xABCD;
            uint32_t count = 0;
            if (brkFileReadLine(&count, line, f) < 0) break;
            FUZZ_CHECK(count < BRENK_FILE_LINE);
            FUZZ_CHECK(line[count] == 0);
            for (uint32_t k = BRENK_FILE_LINE; k < BRENK_FILE_LINE + 8; ++k) FUZZ_CHECK(line[k] == 0xABCD);
            got.emplace_back(line, count);
        }
        if (ascii && flags == BRENK_FILE_TEXT) FUZZ_CHECK(got == expected);
        brkFileClose(f);
    }
}

std::vector<Bytes> aitSeeds() {
    return {fromText("; comment\n\n@prop noalpha cellCount=\"2 0x2\" blend=add\n"),
            fromText("@prop cellSize=\"16 16\" blend=mul square\r\n@prop alpha blend=\"rmul\"\n"),
            fromText("\xEF\xBB\xBF@prop cellCount=\"0 0\" cellSize=\"4294967295 1\" blend=test\n@other x=1\n")};
}

void runAit(const Bytes& in) {
    g_dir->write("img.ait", in);
    // The call is given a picture path, but only the side-car is ever written. The dimensions are
    // set by hand so that cell counts and sizes have a picture to relate to. No result is checked
    // here; the sanitizer is the judge.
    BRENK_IMAGE_INFO info{};
    info.width = 64;
    info.height = 32;
    _brkImageLoadCommonInfo(&info, dirPath("img.png").c_str());
}

// ---- ini ----

std::vector<Bytes> iniSeeds() {
    return {fromText("\xEF\xBB\xBF[Video]\r\nWidth = 640\r\nname=\"a b\"\r\n\r\n[Sound]\nvolume=0x1F\n"),
            fromText("; c\n[video]\nwidth=1\nWidth=2\n[Video]\nheight = -3 \n[\xE3\x81\x82]\n\xE3\x81\x82=\xE3\x81\x84\n"),
            fromText("key=before any section\n[Sound\nvolume\n=\n")};
}

void runIni(const Bytes& in) {
    std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
    static const std::pair<std::u16string, std::u16string> kKeys[] = {
        {u"Video", u"Width"}, {u"video", u"height"}, {u"Sound", u"volume"}, {u"\u3042", u"\u3042"}, {u"", u"key"}};
    for (const auto& [section, key] : kKeys) {
        bool found = false;
        os::ini::lookup(text, section, key, &found);
        std::string updated = os::ini::update(text, section, key, u"v 1");
        // For the empty section the calls above only have to survive; reading back is not
        // required.
        if (section.empty()) continue;
        std::u16string v = os::ini::lookup(updated, section, key, &found);
        // What was written is what is read back, and no other value changes.
        FUZZ_CHECK(found && v == u"v 1");
        for (const auto& [s2, k2] : kKeys) {
            // Compares addresses, not text: both names refer into kKeys, so this skips exactly the
            // pair just written. "Video" and "video" are separate entries with different keys, and
            // writing Width in one must leave height in the other as it was.
            if (&s2 == &section) continue;
            bool before = false, after = false;
            std::u16string v1 = os::ini::lookup(text, s2, k2, &before);
            std::u16string v2 = os::ini::lookup(updated, s2, k2, &after);
            FUZZ_CHECK(before == after && v1 == v2);
        }
    }
}

// ---- text conversions ----

std::vector<Bytes> textSeeds() {
    // The second seed collects malformed UTF-8: an encoded surrogate (ED A0 80), an overlong form
    // (C0 AF) and a value above U+10FFFF (F4 90 80 80). The third is read as big-endian units: a
    // surrogate pair, a lone low half and 'A'.
    return {fromText("ascii \x83\x41\x83\x43\x81\x40\x82\xA0 \xE3\x81\x82 \xF0\x9F\x98\x80"),
            fromText("\x81\xFF\xFD\xA0\xDF\x80\xED\xA0\x80\xC0\xAF\xF4\x90\x80\x80"),
            Bytes{0xD8, 0x3D, 0xDE, 0x00, 0xDC, 0x00, 0x00, 0x41}};
}

void runText(const Bytes& in) {
    std::string_view bytes(reinterpret_cast<const char*>(in.data()), in.size());
    std::u16string a = os::cp932ToUtf16(bytes);
    // Neither decoder may produce more units than it got bytes; in UTF-8 even a four-byte sequence
    // gives only two.
    FUZZ_CHECK(a.size() <= in.size());
    std::string back = os::utf16ToCp932(a);
    std::u16string b = os::utf8ToUtf16(bytes);
    FUZZ_CHECK(b.size() <= in.size());
    std::string b8 = os::utf16ToUtf8(b);
    // b may already contain replacements for malformed input, so the comparison starts from b and
    // not from the original bytes. Once decoded, text must survive encoding and decoding
    // unchanged.
    FUZZ_CHECK(os::utf8ToUtf16(b8) == b);
    std::u16string units;
    for (size_t i = 0; i + 1 < in.size(); i += 2) units.push_back(static_cast<char16_t>(in[i] << 8 | in[i + 1]));
    std::string u8 = os::utf16ToUtf8(units);
    bool paired = true;  // no lone surrogate
    for (size_t i = 0; i < units.size(); ++i) {
        char16_t c = units[i];
        // Steps over the low half of a proper pair so that it is not taken for a lone one. D83D
        // DE00 leaves paired true; DC00 by itself clears it, and the exact round trip is then not
        // demanded.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) ++i;
        else if (c >= 0xD800 && c <= 0xDFFF) paired = false;
    }
    if (paired) FUZZ_CHECK(os::utf8ToUtf16(u8) == units);
    // What CP932 decodes to encodes back to bytes that decode the same.
    FUZZ_CHECK(os::cp932ToUtf16(back) == a);
    os::utf16ToCp932(units);
    os::cp932ToUtf8(bytes);
    os::utf8ToCp932(bytes);
}

// ---- paths named by data ----

std::vector<Bytes> pathSeeds() {
    auto units = [](const std::u16string& t) {
        Bytes b;
        // Low byte first, the order in which runPath puts the units together again.
        for (char16_t c : t) b.push_back(static_cast<uint8_t>(c)), b.push_back(static_cast<uint8_t>(c >> 8));
        return b;
    };
    return {units(u"..\\..\\a.txt"), units(u"//C:/x/y.png"), units(u"\\\\host\\share\\f.ait"),
            units(u"./a/../b/./c.dat"), units(std::u16string(140, u'a') + u"/" + std::u16string(130, u'b') + u".png"),
            units(u"dir/b.bin")};
}

// A heap array of exactly n units, so a write past it is reported.
struct Units {
    explicit Units(uint32_t n) : p(new char16_t[n ? n : 1]), n(n) {}
    ~Units() { delete[] p; }
    bool terminated() const {
        // Looks only within the n units, so a missing terminator gives false instead of a read
        // past the buffer.
        for (uint32_t i = 0; i < n; ++i)
            if (p[i] == 0) return true;
        return false;
    }
    char16_t* p;
    uint32_t n;
};

void runPath(const Bytes& in) {
    std::u16string path;
    for (size_t i = 0; i + 1 < in.size(); i += 2) path.push_back(static_cast<char16_t>(in[i] | in[i + 1] << 8));
    const char16_t* s = path.c_str();
    // A capacity from 1 to 40 taken from the first byte, so that most paths have to be cut: '.' is
    // 46 and gives 7. The two fixed sizes let longer paths through.
    uint32_t small = in.empty() ? 1 : 1 + in[0] % 40;
    for (uint32_t n : {small, 128u, 512u}) {
        Units a(n), b(n), c(n), d(n);
        brkPathFromNative(n, a.p, s);
        FUZZ_CHECK(a.terminated());
        brkPathToNative(s, n, b.p);
        FUZZ_CHECK(b.terminated());
        brkPathAbsolute(nullptr, c.p, n, s);
        FUZZ_CHECK(c.terminated());
        brkPathReplaceExt(n, d.p, s, u"ait");
        FUZZ_CHECK(d.terminated());
    }
    // These two functions take no capacity, so the buffers are made exactly BRENK_PATH_SHORT units
    // long: a longer result is a write past the allocation, which the sanitizer sees.
    Units j(BRENK_PATH_SHORT), f(BRENK_PATH_SHORT);
    brkPathJoin(s, j.p, s, u"png");
    FUZZ_CHECK(j.terminated());
    brkPathFolder(f.p, s);
    FUZZ_CHECK(f.terminated());
    brkPathFirstSeparator(s);
    brkPathLastSeparator(s);
    brkFileExists(s);
    if (BRENK_FILE* h = brkFileOpen(BRENK_FILE_READ, s, 0)) brkFileClose(h);
}

// ---- Shift-JIS paths and pack names named by data ----

std::vector<Bytes> dpathSeeds() {
    // name, NUL, extension list, NUL, a second name
    auto mk = [](const std::string& a, const std::string& b, const std::string& c) {
        Bytes r = fromText(a);
        r.push_back(0);
        r.insert(r.end(), b.begin(), b.end());
        r.push_back(0);
        r.insert(r.end(), c.begin(), c.end());
        return r;
    };
    return {mk("a.txt", "txt:bin", "Dir/B.bin"), mk("..\\..\\x\\y", ":png:\x83\x41", "C:\\dir\\f.e"),
            mk(std::string(300, 'n') + ".ext", std::string(280, 'e') + ":b", "\x83\\/\x83"),
            mk("./a/../../b/./c", "a:b:c:d:e", "//host/share/file")};
}

// A 264-byte heap buffer, so a write past it is reported.
struct PathBuf {
    // Starts as an empty string, so a function that refuses its input and writes nothing still
    // passes the terminator check.
    PathBuf() : p(new char[noxl::kPathBufferSize]) { p[0] = 0; }
    ~PathBuf() { delete[] p; }
    bool terminated() const { return std::memchr(p, 0, noxl::kPathBufferSize) != nullptr; }
    char* p;
};

void runDPath(const Bytes& in) {
    std::string parts[3];
    size_t k = 0;
    for (uint8_t b : in) {
        // Only the first two NULs separate the three parts; later ones are dropped, so a NUL b NUL
        // c NUL d gives "a", "b" and "cd". Missing parts stay empty.
        if (b == 0 && k < 2) ++k;
        else if (b != 0) parts[k].push_back(static_cast<char>(b));
    }
    const char* name = parts[0].c_str();
    const char* exts = parts[1].c_str();
    const char* other = parts[2].c_str();
    {
        PathBuf d, n, e, dr, m, pre, slash;
        noxl::DPathSplit(name, d.p, n.p, e.p);
        FUZZ_CHECK(d.terminated() && n.terminated() && e.terminated());
        noxl::DPathSplitDrive(other, d.p, n.p, dr.p);
        FUZZ_CHECK(d.terminated() && n.terminated() && dr.terminated());
        noxl::DPathMake(other, m.p, name, exts);
        FUZZ_CHECK(m.terminated());
        // DPathPrepend changes its buffer in place, so it needs a copy that already fits. Together
        // the two names can exceed the buffer, and the result must still be terminated.
        noxl::DStrCopyN(pre.p, name, noxl::kPathBufferSize);
        noxl::DPathPrepend(other, pre.p);
        FUZZ_CHECK(pre.terminated());
        noxl::DStrCopyN(slash.p, other, noxl::kPathBufferSize);
        noxl::DPathToSlash(slash.p);
        noxl::DString combined;
        noxl::DPathCombine(name, combined, other);
        noxl::DPathToNative(name);
        noxl::DData f;
        if (f.Open(name)) f.Close();
    }
    // The registry: a folder pack and an archive pack.
    static int folderPack = -1, archivePack = -1;
    // Done once per process: the numbers are kept in statics and the registered packs are used
    // again for each later input. Both names resolve through the application folder, which main
    // has set to the temporary folder.
    if (folderPack < 0) {
        g_dir->write("fz/a.txt", std::string("x"));
        g_dir->write("arc.dmf", testsupport::buildDmf({{"a.txt", fromText("y")}, {"dir/b.bin", Bytes(3, 1)}}));
        folderPack = lfmRegistPack("fz");
        archivePack = lfmRegistPack("arc");
    }
    for (int pack : {folderPack, archivePack}) {
        PathBuf result, fileName;
        lfmIsPackDataExist(pack, name);
        lfmFindPackData(result.p, pack, name, exts);
        FUZZ_CHECK(result.terminated());
        lfmGetPackFileName(pack, fileName.p, name);
        FUZZ_CHECK(fileName.terminated());
        // A name that is not in the pack is the usual case with mutated input, and LExceptGame is
        // an accepted answer to it.
        try {
            noxl::DData stream;
            lfmOpenPackData(pack, stream, other);
        } catch (const LExceptGame&) {
        }
    }
}

struct Target {
    const char* name;
    std::function<std::vector<Bytes>()> seeds;
    // Returning means the input passed. A failed check ends the process, so no result is handed
    // back.
    std::function<void(const Bytes&)> run;
};

std::vector<Target> targets() {
    // A new target needs only a row here; main finds it by name and "all" runs the rows in this
    // order. packrt takes the pack seeds merely as a source of bytes for its choices, not as
    // packs.
    return {
        {"dmf", dmfSeeds, runDmf},
        {"lfm", lfmSeeds, runLfm},
        {"dtext", dtextSeeds, runDText},
        {"ddata", ddataSeeds, runDData},
        {"pack", packSeeds, [](const Bytes& b) { runPack(b, false); }},
        {"packplain", packSeeds, [](const Bytes& b) { runPack(b, true); }},
        {"readline", readlineSeeds, runReadline},
        {"packrt", packSeeds, runPackRoundTrip},
        {"ait", aitSeeds, runAit},
        {"ini", iniSeeds, runIni},
        {"text", textSeeds, runText},
        {"path", pathSeeds, runPath},
        {"dpath", dpathSeeds, runDPath},
    };
}

void watchdog() {
    uint64_t last = 0;
    int still = 0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        uint64_t now = g_progress.load();
        // Polled once a second. The count rises only while the same input is still running, and an
        // idle moment or a finished input sets it back to zero, so many quick inputs never add up
        // to a hang.
        if (g_busy.load() && now == last) {
            if (++still >= 10) {
                dumpCurrent("no progress for 10 s (hang)");
                // Ends the process at once without running destructors or exit handlers, because
                // the main thread is still inside the stuck call and may be using the objects they
                // would destroy.
                std::_Exit(3);
            }
        } else {
            still = 0;
        }
        last = now;
    }
}

Bytes readBytes(const std::string& path) {
    // A file that cannot be opened gives an empty vector, so the replay then runs the empty input.
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

int runTarget(const Target& t, double seconds, uint64_t seed) {
    g_target = t.name;
    Mutator m(seed);
    auto seeds = t.seeds();
    auto start = std::chrono::steady_clock::now();
    uint64_t n = 0;
    // The seeds run first as they are, which separates a reader that rejects good data from one
    // that fails on damage. They count towards the time box, and with 0 seconds they are all that
    // runs.
    for (const auto& s : seeds) {
        g_current = s;
        t.run(s);
    }
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        // Each input starts from an original seed, not from the previous mutation, so damage does
        // not accumulate and most of the structure stays readable.
        const Bytes& base = seeds[m.below(static_cast<uint32_t>(seeds.size()))];
        g_current = m.mutate(base);
        g_busy = true;
        t.run(g_current);
        g_busy = false;
        ++n;
        g_progress = n;
        // Messages are queued rather than shown while a target runs; emptying the queue after each
        // input keeps it from growing over a long run.
        lShowPendingMessages();
    }
    std::printf("fuzz: %s: %llu inputs in %.0f s, no fault\n", t.name, static_cast<unsigned long long>(n), seconds);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <target|all> [seconds] [rng-seed] | <target> --replay <file>\n", argv[0]);
        return 2;
    }
#ifdef FUZZ_SANITIZED
    __sanitizer_set_death_callback(deathCallback);
#endif
    brkCoreInit();
    // Warnings about bad input are expected by the thousand: keep them off the terminal.
    brkLogSetSink([](BRENK_LOG_LEVEL, const char16_t*) {});
    g_dir = std::make_unique<testsupport::TempDir>();
    // This and the next three calls must come before the first target: the runners rely on the
    // folders, and messages must already go to the queue when the first bad input raises one.
    _brkFileSetModuleFolder(os::utf8ToUtf16(g_dir->path()).c_str());
    lfmSetApplicationFolder((g_dir->path() + "/").c_str());
    lSetMessageMode(kLMessageQueue);
    os::RecordingMessageBox boxes;
    std::thread(watchdog).detach();

    std::string which = argv[1];
    auto all = targets();
    // Replay sets the same globals as a normal run, so the dump and the time limit work for it as
    // well. It needs one exact target name; "all" matches no row and gives exit code 2.
    if (argc >= 4 && std::string(argv[2]) == "--replay") {
        for (const auto& t : all) {
            if (which != t.name) continue;
            g_target = t.name;
            g_current = readBytes(argv[3]);
            g_busy = true;
            t.run(g_current);
            std::printf("fuzz: %s: replay of %zu bytes passed\n", t.name, g_current.size());
            return 0;
        }
        return 2;
    }
    double seconds = argc >= 3 ? std::atof(argv[2]) : 60;
    // Base 0 accepts decimal, 0x and octal forms. The default of 1 makes runs without a seed
    // repeat the same sequence.
    uint64_t seed = argc >= 4 ? std::strtoull(argv[3], nullptr, 0) : 1;
    bool any = false;
    for (const auto& t : all) {
        if (which != "all" && which != t.name) continue;
        any = true;
        runTarget(t, seconds, seed);
        boxes.clear();
    }
    if (!any) {
        std::fprintf(stderr, "unknown target %s\n", which.c_str());
        return 2;
    }
    // The module folder is reset before the temporary folder is removed, so the file layer does
    // not keep a path that no longer exists.
    _brkFileSetModuleFolder(nullptr);
    g_dir.reset();
    return 0;
}
