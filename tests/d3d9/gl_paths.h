// The OpenGL device's ways of drawing: separate shader stages or linked programs, the vertex
// constants as each program's uniform array or one uniform block. On a driver that offers all,
// suites run in each (the device takes the others only where the driver lacks something).
#pragma once
#include "os/d3d9/gl_device.h"

#include <gtest/gtest.h>

#include <string>

struct GlPath {
    const char* name;
    bool linked, block;
    // For devices made from now on.
    void use() const {
        os::d3d9::forceLinkedPrograms(linked);
        os::d3d9::forceConstantBlock(block);
    }
    static void useDefault() { GlPath{"", false, false}.use(); }
};

inline auto glPaths() {
    return ::testing::Values(GlPath{"SeparateStages", false, false}, GlPath{"LinkedPrograms", true, false},
                             GlPath{"ConstantBlock", false, true}, GlPath{"LinkedProgramsAndConstantBlock", true, true});
}

inline std::string glPathName(const ::testing::TestParamInfo<GlPath>& info) { return info.param.name; }
