/*
 * Reads, writes and replaces files over POSIX descriptors, and finds names whose case differs from
 * the disk's. A File owns one descriptor; opening it by name goes through the case-free lookup,
 * which tries the exact spelling first. The two whole-file functions take the path as spelled and
 * share one process-wide FileCalls pointer for the calls a test may want to fail. They report
 * errors through an errno value, while File's methods return false or -1.
 */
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
    // Assigning a File to itself must not close the descriptor it is to keep.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

namespace {

// A signal can interrupt an open, which is then tried again. O_CLOEXEC keeps the descriptor from
// passing to programs started with exec.
int openRetry(const std::string& path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// stat follows links, so a link whose target is gone counts as missing here.
bool existsExact(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

} // namespace

namespace {

// lstat looks at the entry itself, so a link with no target still counts as a name that exists as
// written.
bool existsLink(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// Case folding of names: ASCII and full-width A-Z, as a case-free file system folds them.
char16_t foldUnit(char16_t c) {
    // Capital and small letters lie 32 apart in both ranges: 'A' 0x41 becomes 0x61, and full-width
    // 0xFF21 becomes 0xFF41.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xFF21 && c <= 0xFF3A)) return static_cast<char16_t>(c + 32);
    return c;
}

bool equalNoCase(const std::u16string& a, const std::u16string& b) {
    // Folding maps one unit to one unit, so names of different lengths cannot match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (foldUnit(a[i]) != foldUnit(b[i])) return false;
    return true;
}

// The entry of the folder that matches the name without case; the first in byte order when
// several spellings exist, so the choice does not depend on the folder's order.
bool findInFolder(const std::string& folder, const std::string& name, std::string* found) {
    // An empty folder is the start of a relative path, hence the current directory.
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return false;
    const std::u16string want = nativePathToUtf16(name);
    bool any = false;
    while (dirent* e = ::readdir(d)) {
        if (!equalNoCase(nativePathToUtf16(e->d_name), want)) continue;
        // The whole folder is read to find the smallest spelling: "DATA" wins over "Data", since
        // 'A' sorts before 'a'.
        if (!any || std::string(e->d_name) < *found) *found = e->d_name;
        any = true;
    }
    ::closedir(d);
    return any;
}

} // namespace

// With "data/bgm" on disk, "Data/BGM/new.ogg" becomes "data" and then "data/bgm"; if no entry
// matches new.ogg, that name is added as written and found is false.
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
        // Drops doubled slashes and "." parts, so a path that was not matched exactly may come
        // back shorter: "a//./b" gives "a/b".
        if (comp.empty() || comp == ".") continue;
        std::string match;
        // After a missing component there is no folder left to search, so no more lookups are
        // made. ".." is a step up, not a name to match.
        if (missing || comp == ".." || existsLink(join(comp))) {
            result = join(comp);
        } else if (findInFolder(result, comp, &match)) {
            result = join(match);
        } else {
            missing = true;
            result = join(comp);
        }
    }
    // The last check is needed because a component may be a link whose target does not exist.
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
    // stat follows links, so a link to a regular file counts as one.
    return ::stat(found->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool File::openRead(std::string_view path) {
    // The old file is closed first, so a failed open leaves the object closed.
    close();
    auto found = findPathNoCase(path);
    if (!found) return false;
    fd_ = openRetry(*found, O_RDONLY, 0);
    if (fd_ < 0) return false;
    struct stat st;
    // Opening a folder with O_RDONLY succeeds, so its kind has to be checked afterwards.
    if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) { // a folder is not a file to read
        close();
        return false;
    }
    return true;
}

bool File::openReadWrite(std::string_view path, bool create, bool truncate) {
    close();
    // An existing file in another spelling is opened itself, so create does not add a second one
    // beside it.
    auto found = findPathNoCase(path);
    std::string p = found ? *found : std::string(path);
    int flags = O_RDWR | (create ? O_CREAT : 0) | (truncate ? O_TRUNC : 0);
    fd_ = openRetry(p, flags, 0644);
    return fd_ >= 0;
}

void File::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Marks the object as closed, so the destructor or a second close does not close a number
        // that may since belong to another file.
        fd_ = -1;
    }
}

// read may deliver less than asked for, so the loop goes on; a count below n therefore means the
// end of the file. After an error the bytes already read are not reported, though the position has
// moved past them.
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

// When the position lies past the end, ftruncate extends the file with zero bytes instead.
bool File::truncateHere() {
    int64_t pos = tell();
    return pos >= 0 && ::ftruncate(fd_, static_cast<off_t>(pos)) == 0;
}

bool File::flush() { return fd_ >= 0 && ::fsync(fd_) == 0; }

std::string executablePath() {
    std::string buf(256, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n <= 0) return {};
        // readlink cuts a long path without saying so and adds no terminator. Only a count below
        // the buffer size proves the path is whole; with 256 bytes filled, the next try uses 512.
        if (static_cast<size_t>(n) < buf.size()) {
            buf.resize(static_cast<size_t>(n));
            return buf;
        }
        buf.resize(buf.size() * 2);  // maybe cut: read again with room to spare
    }
}

int FileCalls::open(const char* path, int flags, unsigned mode) { return ::open(path, flags, static_cast<mode_t>(mode)); }
long FileCalls::write(int fd, const void* data, size_t n) { return ::write(fd, data, n); }
int FileCalls::fsync(int fd) { return ::fsync(fd); }
int FileCalls::rename(const char* from, const char* to) { return ::rename(from, to); }

namespace {

FileCalls gSystemCalls;
// Shared by the whole process and not owned: an installed object must outlive its use.
FileCalls* gCalls = &gSystemCalls;

// The file a chain of symbolic links ends at (the last name when the chain ends in nothing).
std::string followLinks(std::string path) {
    // The limit ends a circle of links such as a to b to a.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        // One byte more than the reported length, so a target that has grown since lstat fills the
        // buffer and is noticed. 255 stands in when no length is reported.
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) break;
        target.resize(static_cast<size_t>(n));
        size_t slash = path.rfind('/');
        // A relative target counts from the link's own folder: "/a/cfg" pointing to "b/cfg" gives
        // "/a/b/cfg".
        path = target[0] == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
    }
    return path;
}

} // namespace

void installFileCalls(FileCalls* calls) { gCalls = calls ? calls : &gSystemCalls; }

ReadResult readWholeFile(const std::string& path, std::string* out, int* error) {
    out->clear();
    *error = 0;
    int fd;
    do {
        // O_NONBLOCK lets the open of a FIFO return at once, so that its kind can be checked
        // below.
        fd = gCalls->open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = errno;
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    }
    File file;
    // From here the File closes the descriptor on each way out.
    file.adopt(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        *error = errno;
        return ReadResult::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return ReadResult::Failed;
    }
    char chunk[65536];
    for (;;) {
        int64_t n = file.read(chunk, sizeof chunk);
        if (n < 0) {
            *error = errno;
            // The caller gets no partial contents.
            out->clear();
            return ReadResult::Failed;
        }
        out->append(chunk, static_cast<size_t>(n));
        // File::read falls short only at the end of the file. A file of exactly 65536 bytes takes
        // a second read, which returns 0.
        if (n < static_cast<int64_t>(sizeof chunk)) return ReadResult::Ok;
    }
}

bool replaceWholeFile(const std::string& path, std::string_view bytes, int* error) {
    *error = 0;
    // Renaming onto a link would replace the link itself, so the temporary file goes beside the
    // file it leads to. Being in the same folder also lets rename work, as it cannot cross file
    // systems.
    const std::string target = followLinks(path);
    const std::string temp = target + ".tmp";
    struct stat old;
    const bool exists = ::stat(target.c_str(), &old) == 0;
    // Saves errno before close and unlink can change it, with EIO when none was set. The temporary
    // file is removed only if this call made it.
    auto fail = [&](int fd, bool made) {
        *error = errno ? errno : EIO;
        if (fd >= 0) ::close(fd);
        if (made) ::unlink(temp.c_str());
        return false;
    };
    errno = 0;
    // O_EXCL refuses an existing name, so nothing already there is opened and written through.
    int fd = gCalls->open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {  // left over from a run that stopped half-way: ours by name
        ::unlink(temp.c_str());
        fd = gCalls->open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    }
    if (fd < 0) return fail(-1, false);
    // The mode given to open is reduced by the umask, so the old file's permissions are set again
    // here.
    if (exists) {
        ::fchmod(fd, old.st_mode & 07777);
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        }  // only root may give a file away; others keep their own
    }
    for (size_t done = 0; done < bytes.size();) {
        long n = gCalls->write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return fail(fd, true);
        }
        done += static_cast<size_t>(n);
    }
    // The bytes must be on the disk before the rename; otherwise a crash could leave the new name
    // on incomplete contents.
    if (gCalls->fsync(fd) != 0) return fail(fd, true);
    // The descriptor is given up even when close fails, so fail gets -1 and does not close it
    // again.
    if (::close(fd) != 0) return fail(-1, true);
    if (gCalls->rename(temp.c_str(), target.c_str()) != 0) return fail(-1, true);
    // The rename itself reaches the disk with the folder.
    size_t slash = target.rfind('/');
    // The new file is already in place, so failing to open or sync the folder does not turn the
    // result into an error.
    int dir = ::open(slash == std::string::npos ? "." : target.substr(0, slash + 1).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace os
