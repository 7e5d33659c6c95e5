// The renderer's registry of resource names. A name registered once gets an NNID (the address
// of its entry) that stays valid until the registry is emptied; names are folded (ASCII
// upper case to lower case, Shift-JIS pairs untouched) and cut to 263 bytes, and found through
// 256 chains keyed by the byte sum of the folded name.
#pragma once
#include <cstdint>

#include "base/DBuffer.h"
#include "base/DList.h"

struct L3D_RENDERER_NNID {
    char name[264] = {};
    int32_t length = 0;
    int32_t hash = 0;
    L3D_RENDERER_NNID* prev = nullptr;
    L3D_RENDERER_NNID* next = nullptr;
};
using NNID = const L3D_RENDERER_NNID*;

class LResManager {
public:
    static constexpr uint32_t kBlockEntries = 32;

    LResManager() = default;
    LResManager(const LResManager&) = delete;
    LResManager& operator=(const LResManager&) = delete;

    NNID AddNnid(const char* name);
    NNID _FindNnid(const char* name);
    NNID GetNnid(const char* name);
    const char* GetNnidName(NNID nnid);
    // Count 0, entries freed, chains cleared: every NNID handed out is void afterwards.
    void _ClearNnid();
    int32_t GetNnidCount() const { return count_; }

    // The folded form of a name (264 bytes out) and its chain number.
    static int32_t _FoldName(char* out, const char* name);
    static int32_t _CalcHash(const char* folded, int32_t length);

private:
    struct Block {
        L3D_RENDERER_NNID entries[kBlockEntries];
    };
    L3D_RENDERER_NNID* newEntry();

    int32_t count_ = 0;
    // Entries live in blocks of 32 that never move once made.
    noxl::DList<Block> blocks_;
    L3D_RENDERER_NNID* heads_[256] = {};
};
