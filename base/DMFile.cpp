/*
 * Turns an archive's index into named sub-views and finds them again by hash. Open walks the index
 * with the stream's own position and passes each entry to _AddEntry, which stores a record in
 * entries_ and links it into buckets_. The list owns the records and the bucket chains are plain
 * pointers into it, so both are cleared together. Lookups fold the name exactly as storing did,
 * then search a single chain.
 */
#include "base/DMFile.h"

#include <cstring>
#include <string>

#include "os/bytes/byte_cursor.h"
#include "base/DString.h"

namespace noxl {

namespace {

// A short count and -1 both become the exception that Open catches, so a cut index cannot yield a
// half-filled number.
uint32_t readU32(DData& s) {
    unsigned char b[4];
    if (s.Read(4, b) != 4) throw DExceptFile();
    return os::ByteCursor(b, 4).U32();
}

uint8_t byteSum(const char* s) {
    uint8_t sum = 0;
    for (; *s; ++s) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(*s));
    return sum;
}

} // namespace

// The out buffer needs 264 bytes. Pairs are copied unfolded because their second byte can lie in
// the range 'A' to 'Z', and folding it would change the character.
void DMFile::LowerName(char* out, const char* name) {
    size_t i = 0;
    while (name[i] && i < 263) {
        if (DStrIsPair(name + i)) {
            if (i + 2 > 263) break; // never keep half a character
            out[i] = name[i];
            out[i + 1] = name[i + 1];
            i += 2;
        } else {
            const char c = name[i];
            out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            ++i;
        }
    }
    out[i] = 0;
}

bool DMFile::Open(DData& stream) {
    const bool oldThrow = stream.GetThrow();
    if (open_) {
        Close();
        return false;
    }
    open_ = true;
    for (auto& b : buckets_) b = nullptr;
    // An unknown size must come back as -1 here, not as an exception; the flag then goes on for
    // the index reads, and the caller's setting is put back on each way out.
    stream.SetThrow(false);
    const int64_t streamSize = stream.GetSize(); // entries are checked against it when known
    stream.SetThrow(true);
    char streamName[264];
    DStrCopyN(streamName, stream.GetName(), sizeof(streamName));
    bool ok = false;
    try {
        unsigned char head[8];
        if (!stream.Seek(0, kDSeekBegin) || stream.Read(8, head) != 8) throw DExceptFile();
        os::ByteCursor fields(head, sizeof head);
        const uint32_t magic = fields.U32();
        const uint32_t count = fields.U32();
        ok = magic == kMagic && view_.OpenSub(stream, 0, DData::kUnlimited);
        for (uint32_t i = 0; ok && i < count; ++i) {
            const uint32_t len = readU32(stream);
            if (len > 263) throw DExceptFile();
            char name[264];
            if (len && stream.Read(len, name) != static_cast<int64_t>(len)) throw DExceptFile();
            name[len] = 0;
            const int64_t offset = readU32(stream);
            int64_t size = readU32(stream);
            if (streamSize >= 0) {
                if (offset > streamSize) {
                    ok = false;
                    break;
                }
                // With a stream of 1000 bytes, an entry at 900 claiming 200 is cut to 100, and one
                // at exactly 1000 becomes empty. The offset check above keeps this difference from
                // going negative.
                if (size > streamSize - offset) size = streamSize - offset;
            }
            char lower[264];
            LowerName(lower, name);
            DData temp;
            if (!temp.OpenSub(stream, offset, size)) {
                ok = false;
                break;
            }
            temp.SetName((std::string(streamName) + " | " + lower).c_str()); // cut to 263 bytes
            temp.SetThrow(oldThrow);
            ok = _AddEntry(lower, temp);
        }
    } catch (const DExceptFile&) {
        Close();
        stream.SetThrow(oldThrow);
        if (oldThrow) throw;
        return false;
    }
    // A failure midway also drops the entries already added: the archive ends up with its full
    // index or closed.
    if (!ok) Close();
    stream.SetThrow(oldThrow);
    return ok;
}

// The local stream dies on return, but the views made from it keep the back end open. Its throw
// flag is off, so a broken index gives false here.
bool DMFile::OpenPath(const char* path) {
    DData temp;
    if (!temp.Open(path)) return false;
    return Open(temp);
}

// Destroys the records, so a pointer obtained from Find is valid only until this call.
bool DMFile::Close() {
    open_ = false;
    entries_.Clear();
    for (auto& b : buckets_) b = nullptr;
    view_.Close();
    return true;
}

// The caller holds lock_. "A.B" folds to "a.b", whose bytes 97 + 46 + 98 select bucket 241; "b.a"
// lands there too, which is why length and bytes are compared as well.
DMFile::DMFileINFO* DMFile::findLocked(const char* name) {
    if (!open_ || !name) return nullptr;
    // Stored names have at most 263 bytes: a longer one must not match its cut prefix.
    if (std::strlen(name) > 263) return nullptr;
    char lower[264];
    LowerName(lower, name);
    const uint32_t len = static_cast<uint32_t>(std::strlen(lower));
    for (DMFileINFO* e = buckets_[byteSum(lower)]; e; e = e->next)
        if (e->nameLength == len && std::memcmp(e->name, lower, len) == 0) return e;
    return nullptr;
}

const DMFile::DMFileINFO* DMFile::Find(const char* name) {
    DSectionLock lk(lock_);
    return findLocked(name);
}

bool DMFile::OpenEntry(DData& stream, const char* name) {
    DSectionLock lk(lock_);
    DMFileINFO* e = findLocked(name);
    if (!e || stream.IsOpen()) return false;
    return stream.OpenSub(e->view, 0, DData::kUnlimited);
}

bool DMFile::_AddEntry(const char* name, DData& view) {
    DSectionLock lk(lock_);
    if (!open_ || !name) return false;
    rcptr<DMFileINFO> rec;
    rec.Create();
    LowerName(rec->name, name);
    // Uses findLocked because the lock is already held. A duplicate returns false, which makes
    // Open reject the whole archive.
    if (findLocked(rec->name)) return false;
    rec->nameLength = static_cast<uint32_t>(std::strlen(rec->name));
    rec->bucket = byteSum(rec->name);
    // Opened before the record is linked anywhere, so a failure leaves the list and the buckets as
    // they were.
    if (!rec->view.OpenSub(view, 0, DData::kUnlimited)) return false;
    entries_.AddTail(rec);
    DMFileINFO** link = &buckets_[rec->bucket];
    while (*link) link = &(*link)->next;
    *link = rec.get();
    return true;
}

} // namespace noxl
