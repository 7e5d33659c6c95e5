// The stage music: an optional intro played once, then an optional main piece once or
// forever, Ogg Vorbis files of the stage's folder streamed by the sound manager.
#pragma once
#include "audio/DsndList.h"
#include "audio/DsndStream.h"
#include "base/rcptr.h"
#include "game/AppMain.h"

namespace noxl { class DsndManager; }

namespace tz {

class BgmPlayer {
public:
    // The files are looked up in the pack registry's pack (the game's registered one).
    BgmPlayer(noxl::DsndManager* manager, bool muted, int pack = appPack())
        : manager_(manager), muted_(muted), pack_(pack) {}
    ~BgmPlayer();
    BgmPlayer(const BgmPlayer&) = delete;
    BgmPlayer& operator=(const BgmPlayer&) = delete;

    // Names without extension, either may be null or empty; a missing file is skipped.
    void play(const char16_t* intro, const char16_t* main, const char16_t* folder, bool repeat);
    void stop();

    bool muted() const { return muted_; }
    const noxl::rcptr<noxl::DsndList>& playlist() const { return playlist_; }
    const noxl::rcptr<noxl::DsndStream>& stream() const { return stream_; }

private:
    // Appends folder/name.ogg when the pack has it; false when it does not.
    bool add(const char16_t* folder, const char16_t* name, int32_t loopCount);
    noxl::DsndManager* manager_;
    bool muted_;
    int pack_;
    noxl::rcptr<noxl::DsndList> playlist_;
    noxl::rcptr<noxl::DsndStream> stream_;
};

} // namespace tz
