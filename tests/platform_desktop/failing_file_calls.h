// File calls that fail as a read-only folder, an unreadable file or a full disk would, and
// count the writes; the failures do not depend on who runs the tests (root reads any file).
#pragma once
#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "os/file/file.h"

namespace desktoptest {

class FailingFileCalls : public os::FileCalls {
public:
    FailingFileCalls() { os::installFileCalls(this); }
    ~FailingFileCalls() override { os::installFileCalls(nullptr); }
    FailingFileCalls(const FailingFileCalls&) = delete;
    FailingFileCalls& operator=(const FailingFileCalls&) = delete;

    int denyCreate = 0;   // errno for opens that create (0: allowed)
    int denyRead = 0;     // errno for opens for reading (0: allowed)
    long writeRoom = -1;  // bytes written before ENOSPC (-1: no limit)
    int creates = 0, renames = 0;

    int open(const char* path, int flags, unsigned mode) override {
        const bool create = flags & O_CREAT;
        creates += create;
        const int deny = create ? denyCreate : denyRead;
        if (deny) {
            errno = deny;
            return -1;
        }
        return FileCalls::open(path, flags, mode);
    }
    long write(int fd, const void* data, size_t n) override {
        if (writeRoom < 0) return FileCalls::write(fd, data, n);
        if (writeRoom == 0) {
            errno = ENOSPC;
            return -1;
        }
        long done = FileCalls::write(fd, data, std::min<size_t>(n, static_cast<size_t>(writeRoom)));
        if (done > 0) writeRoom -= done;
        return done;
    }
    int rename(const char* from, const char* to) override {
        ++renames;
        return FileCalls::rename(from, to);
    }
};

} // namespace desktoptest
