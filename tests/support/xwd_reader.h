// Window dumps of the X server's `xwd` (true-colour ZPixmap, 24 or 32 bits a pixel) turned
// into PNG files, for the screenshots of tests that drive real windows.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// False with a reason when the file is not such a dump or is cut short.
bool xwdToPng(const std::vector<uint8_t>& xwd, std::vector<uint8_t>& png, std::string& error);

} // namespace testsupport
