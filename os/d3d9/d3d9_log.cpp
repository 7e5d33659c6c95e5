#include "os/d3d9/d3d9_log.h"

#include <cstdio>
#include <string>

namespace os::d3d9 {
namespace {

void toStderr(const char* line) { std::fprintf(stderr, "%s\n", line); }

LogSink gSink = toStderr;

} // namespace

void setLogSink(LogSink sink) { gSink = sink ? sink : toStderr; }

void logRefusal(const char* what, const char* detail) {
    std::string line = std::string("d3d9: ") + what + ": ";
    // A GL log has lines of its own, and ends in one: they are joined.
    bool gap = false;
    for (const char* p = detail; *p; ++p) {
        if (*p == '\n' || *p == '\r') {
            gap = true;
            continue;
        }
        if (gap && line.back() != ' ') line += "; ";
        gap = false;
        line += *p;
    }
    gSink(line.c_str());
}

} // namespace os::d3d9
