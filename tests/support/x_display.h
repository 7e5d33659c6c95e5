// X helpers for tests that drive windows as a user would: an X server of the test's own (so
// no other test's window takes the focus or the keys), and commands such as xdotool.
#pragma once
#include <sys/types.h>

#include <string>

namespace testsupport {

// A command's standard output.
std::string commandOutput(const std::string& command);

// Runs `xdotool ARGUMENTS`; true when it succeeded.
bool xdotool(const std::string& arguments);

// An Xvfb server of this test's own (1280x1024, 24 bits); DISPLAY names it while the object
// lives, and is as it was afterwards.
class OwnDisplay {
public:
    OwnDisplay();
    ~OwnDisplay();
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;
    bool ok() const { return !name_.empty(); }

private:
    pid_t server_ = -1;
    std::string name_;
    std::string before_;
    bool hadDisplay_ = false;
};

} // namespace testsupport
