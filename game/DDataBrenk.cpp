/*
 * Connects the base library's streams, pack lookups and debug log to the platform's file
 * functions. LFmBrenk converts the path, opens the file and gives the stream a DDataBrenk around
 * it; from then on the stream's reads, writes and seeks go to that one handle, which is closed
 * when the back end is destroyed. Negative platform results come back as -1 or false. Debug text
 * takes a path of its own: DDataBrenkLog cuts it, converts it and writes it while holding the
 * log's lock.
 */
#include "game/DDataBrenk.h"

#include <cstring>
#include <string>

#include "base/DPath.h"
#include "base/DString.h"
#include "base/LMessage.h"
#include "base/BaseMessages.h"
#include "game/GameMessages.h"
#include "os/text/cp932.h"
#include "platform/brkLog.h"
#include "platform/brkMsw.h"

namespace {

// Holds the platform file layer's section for one call.
struct FileSection {
    FileSection() { brkFileEnter(); }
    ~FileSection() { brkFileLeave(); }
    FileSection(const FileSection&) = delete;
    FileSection& operator=(const FileSection&) = delete;
};

} // namespace

DDataBrenk::~DDataBrenk() {
    if (file_) brkFileClose(file_);
}

int64_t DDataBrenk::Write(const void* buffer, int64_t n) {
    // The platform counts in unsigned 64 bits, so a negative n must stop here: -1 would be cast to
    // a request for 2^64-1 bytes.
    if (n < 0) return -1;
    FileSection lock;
    uint64_t written = 0;
    if (brkFileWrite(buffer, file_, static_cast<uint64_t>(n), &written) < 0) return -1;
    return static_cast<int64_t>(written);
}

int64_t DDataBrenk::Read(void* buffer, int64_t n) {
    if (n < 0) return -1;
    FileSection lock;
    uint64_t got = 0;
    if (brkFileRead(static_cast<uint64_t>(n), buffer, file_, &got) < 0) return -1;
    return static_cast<int64_t>(got);
}

bool DDataBrenk::Seek(int64_t position, int mode) {
    const uint32_t whence = mode == noxl::kDSeekBegin ? 0 : mode == noxl::kDSeekEnd ? 2 : 1;
    return brkFileSeek(file_, whence, position) >= 0;
}

int64_t DDataBrenk::Tell() {
    FileSection lock;
    uint64_t position = 0;
    if (brkFileTell(file_, &position) < 0) return -1;
    return static_cast<int64_t>(position);
}

int64_t DDataBrenk::GetSize() {
    uint64_t size = 0;
    if (brkFileGetSize(file_, &size) < 0) return -1;
    return static_cast<int64_t>(size);
}

bool DDataBrenk::Truncate() { return brkFileTruncate(file_) >= 0; }

bool DDataBrenk::Flush() { return brkFileCommit(file_) >= 0; }

DDataBrenkLog& DDataBrenkLog::Instance() {
    // Never destroyed: the debug log may still write while static objects go away.
    static DDataBrenkLog* log = new DDataBrenkLog;
    return *log;
}

int64_t DDataBrenkLog::Write(const void* text, int64_t n) {
    // Null text and counts of zero or less hand n straight back, so the conversion below has at
    // least a readable first byte.
    if (!text || n <= 0) return n;
    const char* bytes = static_cast<const char*>(text);
    // The text ends at n bytes or at the first zero byte, whichever comes first.
    int64_t length = 0;
    while (length < n && bytes[length]) ++length;
    // Cut at the limit without leaving half of a two-byte character behind.
    int64_t cut = 0;
    while (cut < length && cut < kMaxBytes) {
        // A lead byte that is the last byte of the text has no partner and counts as one step, so
        // cut cannot pass length.
        const int64_t step = os::isCp932LeadByte(static_cast<uint8_t>(bytes[cut])) && cut + 1 < length ? 2 : 1;
        // After 767 single bytes a two-byte character would end at 769, over 768, so the cut stays
        // at 767.
        if (cut + step > kMaxBytes) break;
        cut += step;
    }
    const std::u16string line = os::cp932ToUtf16(std::string_view(bytes, static_cast<size_t>(cut)));
    // The conversion is done before the lock is taken; the lock covers fetching the log file, the
    // write and the flush. Without a log file the text is dropped.
    brkLockEnter(brkLogLock());
    if (BRENK_FILE* file = brkFileGetLogFile()) {
        uint32_t consumed = 0;
        brkFileWriteText(line.c_str(), file, &consumed, static_cast<uint32_t>(line.size()));
        if (brkMswLogFlushEveryLine()) _brkFileFlushLog();
    }
    brkLockLeave(brkLogLock());
    return n;
}

void LFmBrenk::_ConvertPath(const char* path, char16_t* out) {
    std::u16string wide = os::cp932ToUtf16(path ? path : "");
    // A cut path would name another file: one that does not fit names none.
    if (wide.size() > noxl::kPathBufferSize) wide.clear();
    // Replaced after the conversion, not in the bytes: in CP932 the second byte of a two-byte
    // character can be 0x5C, the code of the backslash.
    for (size_t i = 0; i < wide.size(); ++i) out[i] = wide[i] == u'\\' ? u'/' : wide[i];
    out[wide.size()] = 0;
}

bool LFmBrenk::IsDataExist(const char* path) {
    char16_t wide[noxl::kPathBufferSize + 1];
    _ConvertPath(path, wide);
    return brkFileExists(wide) >= 0;
}

bool LFmBrenk::OpenData(noxl::DData& stream, const char* path, uint32_t flags) {
    const uint32_t mode = (flags & 1) ? BRENK_FILE_READ : BRENK_FILE_WRITE;
    uint32_t options = 0;
    // Flags 0xC open for writing and create the file, 0 opens for writing without creating, 1
    // opens for reading.
    if ((flags & 0xC) == 0xC) options = BRENK_FILE_CREATE;
    else if (flags & 4) lFatalError("%s", tz::msg::OpenAlways());
    else if (flags & 8) lFatalError("%s", tz::msg::OpenNew());
    char16_t wide[noxl::kPathBufferSize + 1];
    _ConvertPath(path, wide);
    BRENK_FILE* file = brkFileOpen(mode, wide, options);
    if (!file) lFatalError(noxl::msg::CannotOpen(), path ? path : "");
    noxl::rcptr<noxl::DDataOverride> backend = noxl::rcptr<DDataBrenk>::Make(file);
    return stream.OpenOverride(path, backend);
}
