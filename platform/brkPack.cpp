// Mounting "res.dat": every count, name length and size of the index is checked against
// the file before anything is allocated or read for it, so a pack that lies is refused.
#include <cstdlib>
#include <cstring>

#include "platform/brkFileInternal.h"
#include "platform/brkLog.h"
#include "platform/brkString.h"

using namespace brk_file;

namespace {

constexpr uint32_t kPackMagic = 0x52515A56;  // "RQZV"
constexpr uint64_t kHeaderBytes = 20;
constexpr uint64_t kMinEntryBytes = 4 + 8;  // name length and size, with an empty name

// Reads the index through the pack's own handle, knowing how much of the file is left.
class IndexReader {
public:
    explicit IndexReader(BRENK_FILE* f) : f_(f) {}
    uint64_t left() const { return f_->size - f_->position; }
    bool u32(uint32_t* v) { return left() >= 4 && brkFileReadU32BE(f_, v) >= 0; }
    bool u64(uint64_t* v) { return left() >= 8 && brkFileReadU64BE(f_, v) >= 0; }
    bool units(uint32_t n, char16_t* out) { return left() >= uint64_t(n) * 2 && brkFileReadStrBE(f_, n, out) >= 0; }
    bool skip(uint64_t n) { return left() >= n && brkFileSeek(f_, 1, static_cast<int64_t>(n)) >= 0; }
    uint64_t position() const { return f_->position; }

private:
    BRENK_FILE* f_;
};

BRENK_RESULT mount(uint32_t mode, const char16_t* path) {
    State& st = state();
    BRENK_FILE* file = brkFileOpen(mode, path, BRENK_FILE_SCRAMBLED);
    if (!file) return BRENK_E_OPEN;
    auto* pack = static_cast<Pack*>(std::calloc(1, sizeof(Pack)));
    if (!brkMemCheck(pack)) {
        brkFileClose(file);
        return BRENK_E_IO;
    }
    pack->file = file;
    bool ok = false;
    brkFileEnter();
    do {
        IndexReader in(file);
        uint32_t magic = 0, zero = 1, count = 0;
        if (file->size < kHeaderBytes) break;
        if (!in.u32(&magic) || magic != kPackMagic) break;
        if (!in.u32(&zero) || zero != 0) break;
        if (!in.skip(8) || !in.u32(&count)) break;
        if (count > in.left() / kMinEntryBytes) break;
        pack->entries = static_cast<PackEntry*>(std::calloc(count ? count : 1, sizeof(PackEntry)));
        if (!brkMemCheck(pack->entries)) break;
        uint32_t built = 0;
        for (; built < count; ++built) {
            PackEntry& e = pack->entries[built];
            uint32_t length = 0;
            if (!in.u32(&length)) break;
            // The name and the size field that follows must both be in the file.
            if (in.left() < 8 || length > (in.left() - 8) / 2) break;
            e.name = static_cast<char16_t*>(std::malloc((size_t(length) + 1) * sizeof(char16_t)));
            if (!brkMemCheck(e.name)) break;
            pack->count = built + 1;  // so a failure below frees this name too
            if (!in.units(length, e.name)) break;
            e.name[length] = 0;
            brkStrLower(e.name);
            if (!in.u64(&e.size)) break;
        }
        if (built != count) break;
        pack->count = count;
        // The data follows the index back to back; every entry must end inside the file.
        uint64_t offset = in.position();
        bool fits = true;
        for (uint32_t i = 0; i < count && fits; ++i) {
            PackEntry& e = pack->entries[i];
            if (e.size > file->size - offset) {
                fits = false;
                break;
            }
            e.offset = file->base + offset;  // absolute in the underlying file
            offset += e.size;
        }
        if (!fits) break;
        brkHashCreate(&pack->names, 256, nullptr);
        if (!pack->names.buckets) break;
        for (uint32_t i = 0; i < count; ++i)
            brkHashInsert(&pack->names, pack->entries[i].name, &pack->entries[i]);  // the first of equal names wins
        st.packs.push_back(pack);
        ok = true;
    } while (false);
    brkFileLeave();
    if (!ok) {
        freePack(pack);
        return BRENK_E_IO;
    }
    return BRENK_OK;
}

} // namespace

void brk_file::freePack(Pack* pack) {
    if (!pack) return;
    if (pack->names.buckets) brkHashDestroy(&pack->names);
    if (pack->entries) {
        for (uint32_t i = 0; i < pack->count; ++i) std::free(pack->entries[i].name);
        std::free(pack->entries);
    }
    if (pack->file) brkFileClose(pack->file);
    std::free(pack);
}

BRENK_RESULT brkFileMountPack() {
    return mount(BRENK_FILE_READ, u"res.dat");
}

BRENK_RESULT brkFileMountPackPath(const char16_t* path) {
    return mount(BRENK_FILE_READ_DISK, path);
}

void brkFileUnmountAll() {
    State& st = state();
    brkFileEnter();
    std::vector<Pack*> packs;
    packs.swap(st.packs);
    for (Pack* p : packs) freePack(p);
    brkFileLeave();
}

uint32_t brkFileMountedCount() {
    brkFileEnter();
    auto n = static_cast<uint32_t>(state().packs.size());
    brkFileLeave();
    return n;
}
