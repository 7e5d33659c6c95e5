// Test back end: records every box and debugger line while it lives, answering boxes with a
// chosen button (the default button unless told otherwise). Restores the previous hooks.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "os/msgbox/msgbox.h"

namespace os {

class RecordingMessageBox {
public:
    RecordingMessageBox();
    ~RecordingMessageBox();
    RecordingMessageBox(const RecordingMessageBox&) = delete;
    RecordingMessageBox& operator=(const RecordingMessageBox&) = delete;

    // The answer to give from now on; 0 means each box's default button.
    void setAnswer(int id);
    std::vector<MessageBoxRequest> boxes() const;
    std::vector<std::string> debugLines() const;
    // All debugger output joined, as one text.
    std::string debugText() const;
    void clear();

private:
    mutable std::mutex m_;
    std::vector<MessageBoxRequest> boxes_;
    std::vector<std::string> debug_;
    int answer_ = 0;
    MessageBoxHook prevBox_;
    DebugOutputHook prevDebug_;
};

} // namespace os
