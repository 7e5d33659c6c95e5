// Shared helpers of the platform suite: the core started once, a sink that records messages.
#pragma once
#include <string>
#include <vector>

#include "platform/brkLog.h"
#include "tests/support/log/log_capture.h"

namespace platformtest {

using testsupport::LogCapture;
using testsupport::LogLine;

std::u16string u16(const std::string& ascii);

} // namespace platformtest
