/*
 * Captures message boxes and debugger text by installing two hooks that append to lists under a
 * mutex. The hooks hold a pointer to the recorder, so the destructor puts the earlier ones back
 * before its members go. Nested recorders must therefore end in reverse order.
 */
#include "os/msgbox/recording.h"

namespace os {

RecordingMessageBox::RecordingMessageBox() {
    prevBox_ = setMessageBoxHook([this](const MessageBoxRequest& r) {
        std::lock_guard<std::mutex> lk(m_);
        boxes_.push_back(r);
        // Returns at once, so a recorded box never waits for input.
        return answer_ != 0 ? answer_ : defaultButton(r.style);
    });
    prevDebug_ = setDebugOutputHook([this](std::string_view text) {
        std::lock_guard<std::mutex> lk(m_);
        debug_.emplace_back(text);
    });
}

RecordingMessageBox::~RecordingMessageBox() {
    setMessageBoxHook(std::move(prevBox_));
    setDebugOutputHook(std::move(prevDebug_));
}

void RecordingMessageBox::setAnswer(int id) {
    std::lock_guard<std::mutex> lk(m_);
    answer_ = id;
}

std::vector<MessageBoxRequest> RecordingMessageBox::boxes() const {
    std::lock_guard<std::mutex> lk(m_);
    return boxes_;
}

std::vector<std::string> RecordingMessageBox::debugLines() const {
    std::lock_guard<std::mutex> lk(m_);
    return debug_;
}

std::string RecordingMessageBox::debugText() const {
    std::lock_guard<std::mutex> lk(m_);
    std::string all;
    for (const auto& s : debug_) all += s;
    return all;
}

void RecordingMessageBox::clear() {
    std::lock_guard<std::mutex> lk(m_);
    boxes_.clear();
    debug_.clear();
}

} // namespace os
