// The 14 display modes the configuration tests offer, in the three colour kinds (full screen
// 32-bit, full screen 16-bit, windowed).
#pragma once
#include "platform/brkVideo.h"

namespace desktoptest {

inline constexpr BRENK_DISPLAY_MODE kTestModes[] = {
    {0, 1280, 960, 0}, {0, 1280, 1024, 0}, {0, 1024, 768, 0}, {0, 800, 600, 1}, {0, 640, 480, 1},
    {1, 1280, 960, 0}, {1, 1280, 1024, 0}, {1, 1024, 768, 0}, {1, 800, 600, 1}, {1, 640, 480, 1},
    {2, 1280, 960, 0}, {2, 1024, 768, 0}, {2, 800, 600, 1}, {2, 640, 480, 1},
};

} // namespace desktoptest
