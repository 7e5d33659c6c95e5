// Disk side of the file layer: names found without case, native opens, positioned transfers.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "os/text/cp932.h"
#include "platform/brkFileInternal.h"
#include "platform/brkString.h"

namespace brk_file {

namespace {

bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// A case-free match of one name inside a folder; the first in byte order when several
// spellings exist, so the choice does not depend on the folder's order.
bool findNoCase(const std::string& folder, const std::string& name, std::string* found) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    std::u16string want = os::utf8ToUtf16(name);
    bool any = false;
    std::string best;
    while (dirent* e = readdir(dir)) {
        std::u16string have = os::utf8ToUtf16(e->d_name);
        if (!brkStrEqualNoCase(have.c_str(), want.c_str())) continue;
        if (!any || std::string(e->d_name) < best) best = e->d_name;
        any = true;
    }
    closedir(dir);
    if (any) *found = best;
    return any;
}

} // namespace

std::string resolveDiskPath(const char16_t* path) {
    char16_t absolute[1024];
    uint32_t len = brkPathAbsolute(nullptr, absolute, 1024, path);
    std::u16string abs;
    if (len < 1024) {
        abs = absolute;
    } else {
        std::vector<char16_t> big(len + 1);
        brkPathAbsolute(nullptr, big.data(), len + 1, path);
        abs = big.data();
    }
    std::vector<char16_t> native(abs.size() + 8);
    brkPathToNative(abs.c_str(), static_cast<uint32_t>(native.size()), native.data());
    std::string exact = os::utf16ToUtf8(native.data());
    if (exact.empty() || exists(exact)) return exact;

    // Walk the components, keeping each that exists as written and looking the others up
    // without case.
    auto join = [](const std::string& a, const std::string& b) {
        if (a.empty()) return b;
        return a.back() == '/' ? a + b : a + "/" + b;
    };
    std::vector<std::string> comps;
    for (size_t pos = 0; pos <= exact.size();) {
        size_t end = exact.find('/', pos);
        if (end == std::string::npos) end = exact.size();
        if (end > pos) comps.push_back(exact.substr(pos, end - pos));
        pos = end + 1;
    }
    std::string out = exact[0] == '/' ? "/" : "";
    for (size_t i = 0; i < comps.size(); ++i) {
        const std::string& comp = comps[i];
        std::string candidate = join(out, comp);
        std::string found;
        if (comp == "." || comp == ".." || exists(candidate)) {
            out = candidate;
        } else if (findNoCase(out, comp, &found)) {
            out = join(out, found);
        } else {
            // Missing: the rest stays as written (a new file, or an open that fails).
            for (; i < comps.size(); ++i) out = join(out, comps[i]);
            return out;
        }
    }
    return out;
}

int osOpen(const std::string& native, uint32_t mode, uint32_t flags) {
    int oflags = O_CLOEXEC;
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
