/*
 * Builds a list of sound-effect group names and loads the groups it names. The list is one buffer
 * of zero-terminated names closed by an empty name; seGroupNames writes it and loadSeGroups walks
 * it. The writer holds back room for the closing zeros, so even a list that was cut short stays
 * walkable.
 */
#include "game/SeGroupNames.h"

#include <string>
#include <string_view>

#include "game/GameModel.h"
#include "graphics3d/L3DRenderer.h"

namespace tz {

namespace {

// The last component of a folder, a trailing '/' (or '\\') left out.
std::u16string_view lastComponent(const char16_t* folder) {
    std::u16string_view f = folder ? folder : u"";
    // One trailing separator is dropped first, or the last component would be empty: "a/b/" gives
    // "b".
    if (!f.empty() && (f.back() == u'/' || f.back() == u'\\')) f.remove_suffix(1);
    const size_t cut = f.find_last_of(u"/\\");
    return cut == std::u16string_view::npos ? f : f.substr(cut + 1);
}

// Appends names to a caller's buffer, cutting what does not fit and keeping room for the
// list's final empty name.
class NameWriter {
public:
    NameWriter(char16_t* out, size_t capacity) : out_(out), capacity_(capacity) {}

    void add(std::initializer_list<std::u16string_view> pieces) {
        // Room is kept for this name's zero and the list's final one.
        if (used_ + 2 > capacity_) return;
        for (std::u16string_view piece : pieces)
            for (char16_t c : piece)
                if (used_ + 2 < capacity_) out_[used_++] = c;
        // The loop stops early enough that this zero fits and one unit stays free for finish().
        // With a capacity of 8, "systemCommon" is cut to "system", its zero goes to index 6 and
        // the final one to index 7.
        out_[used_++] = 0;
    }
    size_t finish() {
        if (capacity_ == 0) return 0;
        out_[used_ < capacity_ ? used_ : capacity_ - 1] = 0;
        return used_ < capacity_ ? used_ + 1 : capacity_;
    }

private:
    char16_t* out_;
    size_t capacity_;
    size_t used_ = 0;
};

} // namespace

size_t seGroupNames(char16_t* out, size_t capacity, const char16_t* seFolder, const char16_t* stageFolder,
                    const char16_t* playerFolder, bool stageGroups) {
    const std::u16string_view se = seFolder ? seFolder : u"";
    const std::u16string_view stage = lastComponent(stageFolder);
    NameWriter w(out, capacity);
    w.add({se, u"systemCommon"});
    w.add({se, u"system", stage});
    if (playerFolder) {
        const std::u16string_view player = lastComponent(playerFolder);
        w.add({se, u"player", player, u"Common"});
        w.add({se, u"player", player, stage});
    }
    if (stageGroups) w.add({se, u"stage", stage});
    return w.finish();
}

void loadSeGroups(L3DRenderer* renderer, const char16_t* names, LSeManager::_GROUPLIST& list) {
    // Emptied before the early return, so the caller sees no stale groups when nothing is loaded.
    list = {};
    if (!renderer || !renderer->seManager || !names) return;
    uint32_t count = 0;
    // Counted in a first pass because the array is allocated once, at its full size.
    for (const char16_t* n = names; *n; n += std::char_traits<char16_t>::length(n) + 1) ++count;
    list.groups.Allocate(count);
    for (const char16_t* n = names; *n; n += std::char_traits<char16_t>::length(n) + 1) {
        list.groups[list.count++] = renderer->seManager->LoadGroup(packName(n).c_str());
    }
}

} // namespace tz
