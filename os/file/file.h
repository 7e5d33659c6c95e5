// Files over POSIX descriptors. Names are UTF-8 paths with '/' separators; when the exact
// name does not exist, each component is looked up without case, since the game's data names
// files as a case-free file system would.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace os {

enum class SeekFrom { Begin, Current, End };

class File {
public:
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    File& operator=(File&& other) noexcept;

    // Opens an existing file for reading.
    bool openRead(std::string_view path);
    // Opens for reading and writing; create makes a missing file, truncate empties it.
    bool openReadWrite(std::string_view path, bool create, bool truncate);
    bool isOpen() const { return fd_ >= 0; }
    // Takes over a descriptor opened elsewhere.
    void adopt(int fd) {
        close();
        fd_ = fd;
    }
    void close();

    // Reads until n bytes are read or the file ends: the count read, -1 on an error.
    int64_t read(void* buffer, int64_t n);
    // Writes all n bytes: n, or -1 on an error.
    int64_t write(const void* buffer, int64_t n);
    // The new absolute position, or -1.
    int64_t seek(int64_t offset, SeekFrom from);
    int64_t tell() { return seek(0, SeekFrom::Current); }
    // Size in bytes, or -1.
    int64_t size() const;
    // Cuts the file at the current position.
    bool truncateHere();
    bool flush();
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// The path as it stands on disk: matched exactly, or else component by component without
// case (ASCII and full-width A-Z; the first spelling in byte order when several exist). From
// the first component that does not exist on, the rest stays as written (a file about to be
// made). `found` says whether the whole path exists.
std::string resolvePathNoCase(std::string_view path, bool* found = nullptr);
// The path of an existing file or folder as resolvePathNoCase finds it; nothing when no such
// entry exists.
std::optional<std::string> findPathNoCase(std::string_view path);
// True for an existing regular file (found as findPathNoCase finds it).
bool isRegularFile(std::string_view path);

// The running executable's path as the system gives it (bytes, not always UTF-8); empty when
// the system does not say.
std::string executablePath();

// Small files read and saved as a whole (the settings file).
enum class ReadResult { Ok, Missing, Failed };
// Reads a regular file without ever blocking on the open (a FIFO is not waited on). Missing:
// nothing has that name. Failed: anything else (a folder, a FIFO or device, no permission, a
// read error), with the errno value in *error (EISDIR for a folder, EINVAL for other kinds).
ReadResult readWholeFile(const std::string& path, std::string* out, int* error);
// Replaces the file so that it holds the old bytes or the new ones, whole, whatever happens:
// the new bytes go to a temporary file beside it, are flushed to the disk and renamed over
// it. A symbolic link is followed and its target replaced; an existing file keeps its mode.
// False with the errno value in *error.
bool replaceWholeFile(const std::string& path, std::string_view bytes, int* error);

// The system calls of the two functions above. A test installs its own to fail them as a
// full disk or a read-only folder would, which works even where the tests run as root.
class FileCalls {
public:
    virtual ~FileCalls() = default;
    virtual int open(const char* path, int flags, unsigned mode);
    virtual long write(int fd, const void* data, size_t n);
    virtual int fsync(int fd);
    virtual int rename(const char* from, const char* to);
};
// Null puts the system's calls back.
void installFileCalls(FileCalls* calls);

} // namespace os
