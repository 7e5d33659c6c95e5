#include "os/file/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "os/text/cp932.h"

namespace os {

File::~File() { close(); }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

namespace {

int openRetry(const std::string& path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool existsExact(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

} // namespace

namespace {

bool existsLink(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// Case folding of names: ASCII and full-width A-Z, as a case-free file system folds them.
char16_t foldUnit(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xFF21 && c <= 0xFF3A)) return static_cast<char16_t>(c + 32);
    return c;
}

bool equalNoCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (foldUnit(a[i]) != foldUnit(b[i])) return false;
    return true;
}

// The entry of the folder that matches the name without case; the first in byte order when
// several spellings exist, so the choice does not depend on the folder's order.
bool findInFolder(const std::string& folder, const std::string& name, std::string* found) {
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return false;
    const std::u16string want = utf8ToUtf16(name);
    bool any = false;
    while (dirent* e = ::readdir(d)) {
        if (!equalNoCase(utf8ToUtf16(e->d_name), want)) continue;
        if (!any || std::string(e->d_name) < *found) *found = e->d_name;
        any = true;
    }
    ::closedir(d);
    return any;
}

} // namespace

std::string resolvePathNoCase(std::string_view pathView, bool* found) {
    if (found) *found = false;
    std::string path(pathView);
    if (path.empty()) return path;
    if (existsExact(path)) {
        if (found) *found = true;
        return path;
    }
    // Component by component: one that exists as written is kept, the others are looked up
    // without case; from the first that is missing on, the rest stays as written.
    std::string result = path[0] == '/' ? "/" : "";
    auto join = [&result](const std::string& comp) {
        return result.empty() || result.back() == '/' ? result + comp : result + '/' + comp;
    };
    bool missing = false;
    for (size_t pos = 0; pos < path.size();) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        const std::string comp = path.substr(pos, slash - pos);
        pos = slash + 1;
        if (comp.empty() || comp == ".") continue;
        std::string match;
        if (missing || comp == ".." || existsLink(join(comp))) {
            result = join(comp);
        } else if (findInFolder(result, comp, &match)) {
            result = join(match);
        } else {
            missing = true;
            result = join(comp);
        }
    }
    if (found) *found = !missing && !result.empty() && existsExact(result);
    return result;
}

std::optional<std::string> findPathNoCase(std::string_view path) {
    bool found = false;
    std::string result = resolvePathNoCase(path, &found);
    if (!found) return std::nullopt;
    return result;
}

bool isRegularFile(std::string_view path) {
    auto found = findPathNoCase(path);
    if (!found) return false;
    struct stat st;
    return ::stat(found->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool File::openRead(std::string_view path) {
    close();
    auto found = findPathNoCase(path);
    if (!found) return false;
    fd_ = openRetry(*found, O_RDONLY, 0);
    if (fd_ < 0) return false;
    struct stat st;
    if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) { // a folder is not a file to read
        close();
        return false;
    }
    return true;
}

bool File::openReadWrite(std::string_view path, bool create, bool truncate) {
    close();
    auto found = findPathNoCase(path);
    std::string p = found ? *found : std::string(path);
    int flags = O_RDWR | (create ? O_CREAT : 0) | (truncate ? O_TRUNC : 0);
    fd_ = openRetry(p, flags, 0644);
    return fd_ >= 0;
}

void File::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

int64_t File::read(void* buffer, int64_t n) {
    if (fd_ < 0 || n < 0) return -1;
    char* p = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < n) {
        ssize_t r = ::read(fd_, p + done, static_cast<size_t>(n - done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        done += r;
    }
    return done;
}

int64_t File::write(const void* buffer, int64_t n) {
    if (fd_ < 0 || n < 0) return -1;
    const char* p = static_cast<const char*>(buffer);
    int64_t done = 0;
    while (done < n) {
        ssize_t r = ::write(fd_, p + done, static_cast<size_t>(n - done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;  // nothing more can be written (a full device): report what was
        done += r;
    }
    return done;
}

int64_t File::seek(int64_t offset, SeekFrom from) {
    if (fd_ < 0) return -1;
    int whence = from == SeekFrom::Begin ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t File::size() const {
    if (fd_ < 0) return -1;
    struct stat st;
    if (::fstat(fd_, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool File::truncateHere() {
    int64_t pos = tell();
    return pos >= 0 && ::ftruncate(fd_, static_cast<off_t>(pos)) == 0;
}

bool File::flush() { return fd_ >= 0 && ::fsync(fd_) == 0; }

} // namespace os
