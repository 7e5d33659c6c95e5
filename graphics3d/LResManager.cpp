/*
 * Interns resource names as entries whose addresses serve as identifiers. Adding and finding both
 * fold the name first and pick a chain from its hash, so names that differ only in ASCII case
 * share one entry. Entries are taken in order from blocks, and count_ tells both how many exist
 * and where the next one goes.
 */
#include "graphics3d/LResManager.h"

#include <cstring>

#include "base/LMessage.h"
#include "graphics3d/L3DRendererMessages.h"

namespace {

// The ranges of Shift-JIS lead bytes, each of which starts a two-byte character.
bool isLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

} // namespace

int32_t LResManager::_FoldName(char* out, const char* name) {
    int32_t n = 0;
    while (n < 263 && name[n]) {
        const unsigned char c = static_cast<unsigned char>(name[n]);
        if (isLeadByte(c)) {
            // A pair such as 0x83 0x41 stays intact, while a lone 0x41 becomes 0x61.
            out[n++] = static_cast<char>(c);
            // The trail byte is kept as it is, even one in the range of the upper-case letters.
            if (n < 263 && name[n]) out[n] = name[n], ++n;
            continue;
        }
        out[n++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    }
    // n is at most 263 here, so the terminator fits the 264-byte buffer.
    out[n] = 0;
    return n;
}

int32_t LResManager::_CalcHash(const char* folded, int32_t length) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < length; ++i) sum += static_cast<unsigned char>(folded[i]);
    // The mask keeps the result within the 256 chains; "ab" gives 97 + 98 = 195.
    return static_cast<int32_t>(sum & 0xFF);
}

NNID LResManager::_FindNnid(const char* name) {
    if (!name || !*name) lFatalError("%s", l3d::rmsg::HashOfNoName());
    char folded[264];
    const int32_t length = _FoldName(folded, name);
    for (const L3D_RENDERER_NNID* e = heads_[_CalcHash(folded, length)]; e; e = e->next)
        if (e->length == length && std::memcmp(e->name, folded, static_cast<size_t>(length)) == 0) return e;
    return nullptr;
}

L3D_RENDERER_NNID* LResManager::newEntry() {
    // With 32 entries made the slot is 0 and a new block is added; with 33 it is slot 1 of that
    // last block.
    const uint32_t slot = static_cast<uint32_t>(count_) % kBlockEntries;
    if (slot == 0) blocks_.AddTail(noxl::rcptr<Block>::Make());
    ++count_;
    return &noxl::DList<Block>::GetValue(noxl::DList<Block>::GetPrev(blocks_.End()))->entries[slot];
}

NNID LResManager::AddNnid(const char* name) {
    if (!name || !*name) lFatalError("%s", l3d::rmsg::AddNoName());
    char folded[264];
    const int32_t length = _FoldName(folded, name);
    const int32_t hash = _CalcHash(folded, length);
    // "Door" after "door" is a duplicate and fatal.
    if (_FindNnid(name)) lFatalError(l3d::rmsg::NameExists(), name);
    L3D_RENDERER_NNID* e = newEntry();
    std::memcpy(e->name, folded, static_cast<size_t>(length) + 1);
    e->length = length;
    e->hash = hash;
    e->prev = nullptr;
    e->next = heads_[hash];
    if (e->next) e->next->prev = e;
    heads_[hash] = e;
    return e;
}

NNID LResManager::GetNnid(const char* name) {
    NNID e = _FindNnid(name);
    if (!e) lFatalError(l3d::rmsg::NameMissing(), name);
    return e;
}

const char* LResManager::GetNnidName(NNID nnid) {
    if (!nnid) lFatalError(l3d::rmsg::BadNnid(), 0);
    return nnid->name;
}

void LResManager::_ClearNnid() {
    // The count must return to 0 along with the blocks, so that the next entry starts a new block.
    count_ = 0;
    blocks_.Clear();
    for (L3D_RENDERER_NNID*& h : heads_) h = nullptr;
}
