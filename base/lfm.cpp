/*
 * Turns a pack number and a name into an open stream, and takes the position key off the bytes
 * read from it. lfmRegistPack hands out the numbers; the existence tests and the open functions
 * look them up in one shared Registry, where an installed override comes before a pack's archive
 * and the archive before plain files. The application folder and any override should be set before
 * packs are registered, because registration decides then and there whether a pack gets an
 * archive. The typed readers go through lfmReadBytes, except lfmReadPlainInt, which reads the
 * stream directly.
 */
#include "base/lfm.h"

#include <cstring>
#include <string>

#include "base/BaseMessages.h"
#include "base/DBuffer.h"
#include "os/bytes/byte_cursor.h"
#include "base/DPath.h"
#include "base/LMessage.h"

namespace {

struct Registry {
    noxl::DBuffer<_PACKINFO, 32> packs;
    // Pack numbers run from 0 to count - 1; this count, not the size of the storage, decides which
    // are valid.
    uint32_t count = 0;
    noxl::rcptr<LFmOverride> override;
    noxl::DString folder;
};

// Built on first call, so code that runs during static initialisation can already register packs.
Registry& reg() {
    static Registry r;
    return r;
}

_PACKINFO& entry(uint32_t i) { return reg().packs[i]; }

// The sign is tested before the cast. With three packs, 0 to 2 pass, while -1 and 3 are fatal and
// the number is handed to the message.
void checkPack(int pack, const char* message) {
    if (pack < 0 || static_cast<uint32_t>(pack) >= reg().count) lFatalError(message, pack);
}

// The disk path of a name in a folder pack without override.
void folderPath(char* out, const _PACKINFO& p, const char* name) {
    // A pack with an empty name stands for the application folder itself, so the name is combined
    // with that folder directly. Otherwise the pack's folder is built first and the name is added
    // to it.
    const char* app = reg().folder.c_str();
    if (p.name.IsEmpty()) {
        noxl::DString full;
        noxl::DPathCombine(name, full, app);
        noxl::DStrCopyN(out, full.c_str(), noxl::kPathBufferSize);
    } else {
        char dir[noxl::kPathBufferSize];
        noxl::DPathMake(app, dir, p.name.c_str(), nullptr);
        noxl::DPathMake(dir, out, name, nullptr);
    }
}

} // namespace

int lfmRegistPack(const char* name) {
    if (!name) name = "";
    Registry& r = reg();
    for (uint32_t i = 0; i < r.count; ++i)
        if (noxl::DStrCompareNoCase(entry(i).name.c_str(), name) == 0) return static_cast<int>(i);
    const uint32_t index = r.count;
    // Growing may move the entries, so the new one is fetched by index afterwards and no reference
    // is held across this call.
    r.packs.Grow(index + 1);
    r.count = index + 1;
    entry(index).name = name;
    // A null file marks a folder pack, which this stays unless an archive is opened below.
    entry(index).file.Release();
    // With an override installed no archive is looked for. Such a pack keeps its null file even
    // after the override is released, since registering the name again only returns the old
    // number.
    if (!r.override && *name) {
        char path[noxl::kPathBufferSize];
        noxl::DPathMake(r.folder.c_str(), path, name, "dmf");
        if (noxl::DPathIsFile(path)) {
            noxl::rcptr<noxl::DMFile> file;
            file.Create();
            if (!file->OpenPath(path)) lFatalError(noxl::msg::PackBroken(), path);
            entry(index).file = file;
        }
    }
    return static_cast<int>(index);
}

void lfmRegistOverride(const noxl::rcptr<LFmOverride>& override) {
    Registry& r = reg();
    if (override && r.override) lFatalError("%s", noxl::msg::OverrideTwice());
    r.override = override;
}

// Numbers handed out earlier become invalid, but the application folder is kept.
void lfmClearPack() {
    Registry& r = reg();
    r.packs.Free();
    r.count = 0;
    r.override.Release();
}

int lfmGetPackCount() { return static_cast<int>(reg().count); }

void lfmSetApplicationFolder(const char* folder) { reg().folder = folder ? folder : ""; }
const char* lfmGetApplicationFolder() { return reg().folder.c_str(); }

char* lfmGetPackFileName(int pack, char* result, const char* name) {
    checkPack(pack, noxl::msg::BadPackName());
    const _PACKINFO& p = entry(static_cast<uint32_t>(pack));
    if (!name) name = "";
    // For an archive or an override the result is only the pack name joined with the name; a
    // folder pack gives the full disk path.
    if (p.file || reg().override) noxl::DPathMake(p.name.c_str(), result, name, nullptr);
    else folderPath(result, p, name);
    return result;
}

bool lfmIsPackDataExist(int pack, const char* name) {
    checkPack(pack, noxl::msg::BadPackExist());
    if (!name) name = "";
    Registry& r = reg();
    if (r.override) return r.override->IsDataExist(name);
    const _PACKINFO& p = entry(static_cast<uint32_t>(pack));
    if (p.file) return p.file->Find(name) != nullptr;
    char path[noxl::kPathBufferSize];
    folderPath(path, p, name);
    return noxl::DPathIsFile(path);
}

bool lfmFindPackData(char* result, int pack, const char* name, const char* extensions) {
    if (!name) name = "";
    // The result may be the name's own buffer, so keep a copy of the name.
    char base[noxl::kPathBufferSize];
    noxl::DStrCopyN(base, name, sizeof(base));
    if (lfmIsPackDataExist(pack, base)) {
        noxl::DStrCopyN(result, base, noxl::kPathBufferSize);
        return true;
    }
    const char* p = extensions ? extensions : "";
    // The list also ends at a line break. For the name "a" and the list "png:jpg", the order tried
    // is a, a.png, a.jpg.
    while (*p && *p != '\r' && *p != '\n') {
        char ext[noxl::kPathBufferSize];
        size_t n = 0;
        while (*p && *p != ':' && *p != '\r' && *p != '\n') {
            const size_t len = noxl::DStrIsPair(p) ? 2 : 1;
            // A character that no longer fits is dropped whole but still stepped over, so a
            // two-byte character is never cut and parsing reaches the next ':'. The terminator
            // below needs kPathMaxLength to be less than kPathBufferSize.
            if (n + len <= noxl::kPathMaxLength) {
                std::memcpy(ext + n, p, len);
                n += len;
            }
            p += len;
        }
        ext[n] = 0;
        if (*p == ':') ++p;
        char candidate[noxl::kPathBufferSize];
        noxl::DPathMake(nullptr, candidate, base, ext);
        if (lfmIsPackDataExist(pack, candidate)) {
            noxl::DStrCopyN(result, candidate, noxl::kPathBufferSize);
            return true;
        }
    }
    noxl::DStrCopyN(result, base, noxl::kPathBufferSize);
    return false;
}

void lfmOpenPackData(int pack, noxl::DData& stream, const char* name) {
    checkPack(pack, noxl::msg::BadPackOpen());
    if (!name) name = "";
    Registry& r = reg();
    const _PACKINFO& p = entry(static_cast<uint32_t>(pack));
    if (!r.override && p.file) {
        if (p.file->OpenEntry(stream, name)) return;
        lFatalError(noxl::msg::EntryMissing(), p.name.c_str(), name);
    }
    // This path is relative: _lfmOpenFile adds the application folder for a disk file, or passes
    // the path on as it is to the override.
    char path[noxl::kPathBufferSize];
    if (p.name.IsEmpty()) noxl::DStrCopyN(path, name, sizeof(path));
    else noxl::DPathMake(p.name.c_str(), path, name, nullptr);
    _lfmOpenFile(path, stream);
}

void _lfmOpenFile(const char* path, noxl::DData& stream) {
    Registry& r = reg();
    if (r.override) {
        // The extra reference keeps the override alive if its own OpenData causes the registry to
        // release it.
        noxl::rcptr<LFmOverride> hold = r.override;
        hold->OpenData(stream, path, 1);
        return;
    }
    noxl::DString full;
    noxl::DPathCombine(path, full, r.folder.c_str());
    stream.Close();
    if (!stream.Open(full.c_str())) lFatalError(noxl::msg::CannotOpen(), full.c_str());
}

void lfmReadBytes(void* buffer, int64_t n, noxl::DData& stream) {
    // The position must be taken before the read moves it, because the key of the first byte is
    // its offset. Four bytes read at position 254 are XORed with 254, 255, 0 and 1.
    int64_t p = -1;
    try {
        p = stream.Tell();
    } catch (const noxl::DExceptFile&) {
    }
    if (p < 0) lFatalError(noxl::msg::CannotTell(), stream.GetName());
    int64_t got = -1;
    if (n >= 0) {
        try {
            got = n == 0 ? 0 : stream.Read(n, buffer);
        } catch (const noxl::DExceptFile&) {
            got = -1;
        }
    }
    // A short read is as fatal as an exception, so bytes are decoded only when all of them have
    // arrived.
    if (got != n) lFatalError(noxl::msg::CannotRead(), stream.GetName());
    unsigned char* b = static_cast<unsigned char*>(buffer);
    for (int64_t i = 0; i < n; ++i) b[i] ^= static_cast<unsigned char>((p + i) & 0xFF);
}

int32_t lfmReadInt(noxl::DData& stream) {
    unsigned char b[4];
    lfmReadBytes(b, 4, stream);
    return os::ByteCursor(b, 4).I32();
}

float lfmReadFloat(noxl::DData& stream) {
    unsigned char b[4];
    lfmReadBytes(b, 4, stream);
    return os::ByteCursor(b, 4).F32();
}

uint8_t lfmReadByte(noxl::DData& stream) {
    unsigned char b;
    lfmReadBytes(&b, 1, stream);
    return b;
}

uint32_t lfmReadPlainInt(noxl::DData& stream) {
    unsigned char b[4];
    // Stays -1 when Read throws, so one test below covers both the exception and a short read.
    int64_t got = -1;
    try {
        got = stream.Read(4, b);
    } catch (const noxl::DExceptFile&) {
    }
    if (got != 4) lFatalError(noxl::msg::CannotRead(), stream.GetName());
    return os::ByteCursor(b, 4).U32();
}

void lfmReadString(noxl::DData& stream, noxl::DString& string) {
    const int32_t n = lfmReadInt(stream);
    if (n == 0) {
        string = "";
        return;
    }
    if (n < 0) lFatalError(noxl::msg::CannotRead(), stream.GetName());
    // Refuse a length beyond what the stream holds before allocating for it.
    int64_t size = -1, pos = -1;
    try {
        size = stream.GetSize();
        pos = stream.Tell();
    } catch (const noxl::DExceptFile&) {
    }
    // Skipped when the stream can't tell its size or position. With size 100 and position 40, a
    // length of 60 passes and 61 is fatal.
    if (size >= 0 && pos >= 0 && static_cast<int64_t>(n) > size - pos)
        lFatalError(noxl::msg::CannotRead(), stream.GetName());
    // Read in pieces, so that without a known size memory grows only with data that exists.
    constexpr int32_t kPiece = 1 << 16;
    std::string data;
    int32_t done = 0;
    // A length of 150000 is read as 65536, 65536 and 18928 bytes. Each call asks for the position
    // anew, so the key runs on correctly from piece to piece.
    while (done < n) {
        const int32_t piece = n - done < kPiece ? n - done : kPiece;
        data.resize(static_cast<size_t>(done + piece));
        lfmReadBytes(data.data() + done, piece, stream);
        done += piece;
    }
    // The old text is dropped only after every byte has been read, so a failed read leaves the
    // caller's string unchanged.
    string = "";
    string.Reserve(n + 1);
    std::memcpy(string.GetBuffer(), data.data(), static_cast<size_t>(n));
    string.GetBuffer()[n] = 0;
    string._UpdateLength();
}

void lfmReadOffsetPointer(LFmOffsetPointer& out, noxl::DData& stream, void* base, size_t blockSize) {
    // All three values are read before p is tested, so a null pointer also moves the stream on by
    // 12 bytes.
    const int32_t p = lfmReadInt(stream);
    const int32_t b = lfmReadInt(stream);
    const int32_t x = lfmReadInt(stream);
    if (p == 0) {
        out = LFmOffsetPointer{};
        return;
    }
    // The subtraction is done in 64 bits because two 32-bit values can differ by more than 32 bits
    // hold. With p = 4160 and b = 4096 the offset is 64, which needs a block of at least 65 bytes;
    // only the target's first byte is checked.
    const int64_t offset = static_cast<int64_t>(p) - static_cast<int64_t>(b);
    if (!base || offset < 0 || static_cast<uint64_t>(offset) >= blockSize)
        lFatalError(noxl::msg::CannotRead(), stream.GetName());
    out.pointer = static_cast<unsigned char*>(base) + offset;
    out.value = x;
}
