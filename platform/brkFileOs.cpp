// Disk side of the file layer: names found without case, native opens, positioned transfers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "os/file/file.h"
#include "os/text/cp932.h"
#include "platform/brkFileInternal.h"
#include "platform/brkString.h"
#include "platform/brkStringOut.h"

namespace brk_file {

std::string resolveDiskPath(const char16_t* path) {
    using brk_detail::whole;
    std::u16string abs = whole([&](char16_t* out, uint32_t n) { return brkPathAbsolute(nullptr, out, n, path); });
    std::u16string native = whole([&](char16_t* out, uint32_t n) { return brkPathToNative(abs.c_str(), n, out); });
    // Components missing as written are found without case; what is missing stays as written.
    return os::resolvePathNoCase(os::utf16ToNativePath(native));
}

int osOpen(const std::string& native, uint32_t mode, uint32_t flags) {
    // Never waits on the open: a FIFO by the name (no writer, or no reader) fails at once, and
    // a reader of anything but a regular file is refused after it.
    int oflags = O_CLOEXEC | O_NONBLOCK;
    if (mode >= 2) {
        oflags |= O_WRONLY;
        if (flags & BRENK_FILE_CREATE) oflags |= O_CREAT | O_TRUNC;
    } else {
        oflags |= O_RDONLY;
    }
    int fd;
    do {
        fd = ::open(native.c_str(), oflags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

namespace {
// pread or pwrite until the whole size has moved, the file ends (reads) or the call stops
// making progress; -1 on an error.
template <class Op>
int64_t transferAt(Op op, uint64_t size, uint64_t offset) {
    uint64_t done = 0;
    while (done < size) {
        ssize_t n = op(done, static_cast<size_t>(std::min<uint64_t>(size - done, 1u << 30)),
                       static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<uint64_t>(n);
    }
    return static_cast<int64_t>(done);
}
} // namespace

int64_t readAt(int fd, void* buffer, uint64_t size, uint64_t offset) {
    auto* p = static_cast<uint8_t*>(buffer);
    return transferAt([&](uint64_t done, size_t n, off_t at) { return ::pread(fd, p + done, n, at); }, size, offset);
}

int64_t writeAt(int fd, const void* buffer, uint64_t size, uint64_t offset) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    return transferAt([&](uint64_t done, size_t n, off_t at) { return ::pwrite(fd, p + done, n, at); }, size, offset);
}

void unscramble(uint8_t* bytes, uint64_t size, uint64_t absoluteOffset) {
    for (uint64_t i = 0; i < size; ++i) bytes[i] ^= static_cast<uint8_t>((absoluteOffset + i) & 0xFF);
}

} // namespace brk_file
