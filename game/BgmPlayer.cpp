#include "game/BgmPlayer.h"

#include "audio/DsndManager.h"
#include "base/DData.h"
#include "base/lfm.h"
#include "os/text/cp932.h"
#include "platform/brkString.h"

namespace tz {

BgmPlayer::~BgmPlayer() {
    stop();
    manager_ = nullptr;
}

void BgmPlayer::stop() {
    // Closing stops the refill thread and takes the stream out of the manager's list, which
    // would otherwise keep every stopped stream, its buffer and open pieces, until the end.
    if (stream_) stream_->Close();
    stream_.Release();
    playlist_.Release();
}

bool BgmPlayer::add(const char16_t* folder, const char16_t* name, int32_t loopCount) {
    if (!name || !*name) return false;
    char16_t path[BRENK_PATH_SHORT];
    // A path cut to the buffer would name another file.
    if (brkPathJoin(folder, path, name, u"ogg") >= BRENK_PATH_SHORT) return false;
    std::string sjis = os::utf16ToCp932(path);
    if (sjis.size() >= BRENK_PATH_SHORT || !lfmIsPackDataExist(pack_, sjis.c_str())) return false;
    noxl::DData stream;
    lfmOpenPackData(pack_, stream, sjis.c_str());
    bool added = playlist_->Add(stream, loopCount);
    stream.Close();
    return added;
}

void BgmPlayer::play(const char16_t* intro, const char16_t* main, const char16_t* folder, bool repeat) {
    stop();
    playlist_.Create();
    bool any = add(folder, intro, 0);
    any = add(folder, main, repeat ? -1 : 0) || any;
    if (!any || muted_ || !manager_) return;
    stream_ = manager_->CreateStream(playlist_);
    if (stream_) stream_->Play();
}

} // namespace tz
