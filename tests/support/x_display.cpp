/*
 * Runs shell commands and gives a test its own Xvfb. The constructor forks the server and blocks
 * on a pipe until it reports its display number, then points DISPLAY at it. If that fails, the
 * name stays empty, ok() is false and DISPLAY is untouched.
 */
#include "tests/support/x_display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace testsupport {

std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

bool xdotool(const std::string& arguments) { return std::system(("xdotool " + arguments).c_str()) == 0; }

OwnDisplay::OwnDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    server_ = fork();
    if (server_ == 0) {
        // It ends with the test, and keeps none of the test's output open (CTest waits for
        // those to close).
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
        ::close(fds[0]);
        // The pipe's write end stays open across exec, so the server can write its number to it.
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        // Reached only when exec fails; _exit skips the test's own exit handlers and buffered
        // output.
        _exit(127);
    }
    ::close(fds[1]);
    // The number and a line end, written once the server accepts clients.
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    // A server that dies early ends the read with nothing, because the parent has closed its own
    // write end.
    if (number.empty()) return;
    name_ = ":" + number;
    if (const char* before = std::getenv("DISPLAY")) before_ = before, hadDisplay_ = true;
    setenv("DISPLAY", name_.c_str(), 1);
}

OwnDisplay::~OwnDisplay() {
    if (ok()) {
        if (hadDisplay_) setenv("DISPLAY", before_.c_str(), 1);
        else unsetenv("DISPLAY");
    }
    // Outside the ok() check, so a server that started but gave no number is also stopped and
    // reaped.
    if (server_ <= 0) return;
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
}

} // namespace testsupport
