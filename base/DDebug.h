// The base library's debug log: every text goes to the debugger output and, once the game
// has routed it, as Shift-JIS text with CR LF line ends through the log stream.
#pragma once
#include "base/DData.h"
#include "base/DObject.h"

namespace noxl {

class DDebug : public DObject {
public:
    // The one instance (lives until the process ends).
    static DDebug& Instance();
    // Writes one text: to the debugger output always, to the log stream while routed.
    static void Write(const char* text);

    // The stream the log writes through, and the flag that enables it. The game closes the
    // stream and reopens it as a view of its own log stream, then sets the flag.
    DData& GetStream() { return stream_; }
    bool IsLogOpen() const { return logOpen_; }
    void SetLogOpen(bool open) { logOpen_ = open; }
    // The global stream through which the game routes the log (opened over its log adapter).
    static DData& RouteStream();

    ~DDebug() override;

private:
    DDebug() = default;
    void write(const char* text);
    void writeStaged(const char* text);
    bool logOpen_ = false;
    DData stream_;
};

} // namespace noxl
