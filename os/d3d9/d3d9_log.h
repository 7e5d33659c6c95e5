// Where the layer's own lines go (a draw refused for its states, a shader GL does not take):
// standard error until the program hands the layer its log. Each is one line, the text of a
// GL log joined onto it.
#pragma once

namespace os::d3d9 {

using LogSink = void (*)(const char* line);

// Null puts standard error back.
void setLogSink(LogSink sink);

// "<what>: <detail>" as one line to the sink.
void logRefusal(const char* what, const char* detail);

} // namespace os::d3d9
