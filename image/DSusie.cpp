// Image plug-ins: every ".spi" beside the executable that loads as a shared object and
// answers "00IN" is listed at start-up; the reader offers each stream to them in turn.
#include <strings.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "base/DDebug.h"
#include "base/DList.h"
#include "image/DimgLoad.h"
#include "os/plugin/plugin.h"

namespace noxl {

// One listed plug-in. The function pointers lead into the code of module, so they may be called
// only while it stays open.
struct _DSUSIEINFO {
    os::PluginLibrary module;
    SpiIsSupportedFn IsSupported = nullptr;
    SpiGetPictureInfoFn GetPictureInfo = nullptr;  // required at load time, never called
    SpiGetPictureFn GetPicture = nullptr;
};

namespace {

// The list is built on first use, so it exists whenever a caller asks. Its order is load order,
// which is also the order in which plug-ins are asked.
DList<_DSUSIEINFO>& plugins() {
    static DList<_DSUSIEINFO> list;
    return list;
}

void logPath(const char* before, const std::string& path, const char* after) {
    DDebug::Write(before);
    DDebug::Write("\"");
    DDebug::Write(path.c_str());
    DDebug::Write("\"");
    DDebug::Write(after);
}

// The answer must be exactly four characters, compared without regard to case: "00in" passes,
// "00IN1" does not. The last byte is forced to zero so that strlen stays inside the buffer even
// when the plug-in fills it.
bool versionMatches(SpiGetPluginInfoFn getInfo) {
    char text[256] = {};
    if (getInfo(0, text, sizeof text) == 0) return false;
    text[sizeof text - 1] = 0;
    return std::strlen(text) == 4 && strncasecmp(text, "00IN", 4) == 0;
}

// Frees the two handles of one GetPicture call on every exit.
struct PictureHandles {
    SpiHandle info = nullptr;
    SpiHandle bits = nullptr;
    // Also runs on early returns, when a handle may still be null or not yet locked. Unlocking
    // comes before freeing.
    ~PictureHandles() {
        os::localUnlock(info);
        os::localUnlock(bits);
        os::localFree(info);
        os::localFree(bits);
    }
};

} // namespace

// A null or empty folder means the current directory. Each call appends without looking for
// duplicates, and a plug-in that fails a check is skipped without stopping the rest.
void _DSusieInitFolder(const char* folder) {
    const std::string dir = folder && *folder ? folder : ".";
    for (const std::string& name : os::findPlugins(dir)) {
        const std::string path = dir + "/" + name;
        os::PluginLibrary lib;
        if (!lib.open(path)) continue;  // not a shared object for this machine
        auto getInfo = reinterpret_cast<SpiGetPluginInfoFn>(lib.symbol("GetPluginInfo"));
        if (!getInfo) {
            DDebug::Write("[_DSusieInit] can't get \"GetPluginInfo\"");
            logPath(" in ", path, "\n");
            continue;
        }
        if (!versionMatches(getInfo)) {
            logPath("[_DSusieInit] ", path, ": version error.\n");
            continue;
        }
        rcptr<_DSUSIEINFO> info = rcptr<_DSUSIEINFO>::Make();
        info->IsSupported = reinterpret_cast<SpiIsSupportedFn>(lib.symbol("IsSupported"));
        info->GetPictureInfo = reinterpret_cast<SpiGetPictureInfoFn>(lib.symbol("GetPictureInfo"));
        info->GetPicture = reinterpret_cast<SpiGetPictureFn>(lib.symbol("GetPicture"));
        if (!info->IsSupported || !info->GetPictureInfo || !info->GetPicture) {
            logPath("[_DSusieInit] ", path, ": can't find functions.\n");
            continue;
        }
        // The entry takes over the library, which would otherwise end with this iteration while
        // the list still held pointers into it.
        info->module = std::move(lib);
        plugins().AddTail(info);
        logPath("[_DSusieInit] ", path, ": loaded.\n");
    }
}

void _DSusieInit() { _DSusieInitFolder(os::executableFolder().c_str()); }

// Modules are closed while their entries still exist; clearing the list then keeps later loads
// from calling into closed code.
void _DSusieTerm() {
    DList<_DSUSIEINFO>& list = plugins();
    for (auto it = list.Begin(); !list.IsEnd(it); it = DList<_DSUSIEINFO>::GetNext(it))
        DList<_DSUSIEINFO>::GetValue(it)->module.close();
    list.Clear();
}

// The image is first touched by Create, after decoding and conversion have succeeded, so an
// earlier refusal leaves it as it was.
bool _DimgLoadSusie(DImage& image, DData& stream) {
    DList<_DSUSIEINFO>& list = plugins();
    if (list.GetCount() == 0) return false;
    stream.Seek(0, kDSeekBegin);
    const int64_t size = stream.GetSize();
    // The plug-in interface passes lengths as 32-bit signed values.
    if (size < 0 || size > INT32_MAX) return false;
    std::vector<char> data(static_cast<size_t>(size));
    if (size > 0 && stream.Read(size, data.data()) != size) return false;
    // Plug-ins may look at the first 2 KiB from either offset 0 or 128.
    std::vector<char> padded;
    const char* head = data.data();
    // A short stream is probed through a zero-filled copy: 100 bytes become 100 plus 3996 zeros,
    // so 2 KiB from offset 128 (up to byte 2176) stays in bounds.
    if (size < 4096) {
        padded.assign(4096, 0);
        if (size > 0) std::memcpy(padded.data(), data.data(), static_cast<size_t>(size));
        head = padded.data();
    }

    _DSUSIEINFO* chosen = nullptr;
    bool prefix = false;
    for (auto it = list.Begin(); !list.IsEnd(it) && !chosen; it = DList<_DSUSIEINFO>::GetNext(it)) {
        _DSUSIEINFO* p = DList<_DSUSIEINFO>::GetValue(it).get();
        // The first plug-in to accept wins, and each is asked about offset 0 before 128. If its
        // GetPicture then fails, no later plug-in is tried.
        if (p->IsSupported(stream.GetName(), head)) chosen = p;
        else if (p->IsSupported(stream.GetName(), head + 128)) chosen = p, prefix = true;
    }
    if (!chosen) return false;

    const char* picture = data.data();
    int32_t length = static_cast<int32_t>(size);
    // A match at 128 drops those bytes: a 1000-byte stream is passed on as 872. Below 128 bytes
    // the whole stream goes, as the length would turn negative.
    if (prefix && size >= 128) picture += 128, length -= 128;
    PictureHandles handles;
    if (chosen->GetPicture(picture, length, 1, &handles.info, &handles.bits, nullptr, 0) != 0) return false;
    const void* info = os::localLock(handles.info);
    const void* bits = os::localLock(handles.bits);
    if (!info || !bits) return false;
    os::Bgr24Image converted;
    if (!os::convertDib(info, os::localSize(handles.info), bits, os::localSize(handles.bits), converted)) return false;
    // Taking over the converted pitch lets one memcpy move all rows, padding included.
    if (!image.Create(converted.width, converted.height, converted.pitch, DIMG_BGR888)) return false;
    std::memcpy(image.LockWrite(), converted.pixels.data(), converted.pixels.size());
    image.Unlock();
    return true;
}

} // namespace noxl
