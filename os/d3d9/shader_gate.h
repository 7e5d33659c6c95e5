// The gate every vertex shader passes before the device takes it: the token stream checked
// (through the translator's validator when it is built in), copied up to its end token, and
// its declared inputs listed for binding vertex elements to attribute locations.
#pragma once
#include "os/d3d9/device_base.h"

#include <string>
#include <vector>

namespace os::d3d9 {

bool validateVertexShader(const uint32_t* tokens, size_t count, std::vector<uint32_t>* copy,
                          std::vector<ShaderInput>* inputs, std::string* error);

// The same for ps_2_0 streams (refused where the translator is not built in).
bool validatePixelShader(const uint32_t* tokens, size_t count, std::vector<uint32_t>* copy, std::string* error);

// GLSL 330 source of a validated shader for the given float constant count, the constants in a
// uniform block or (uniformArray) a plain uniform array; empty when the translator is not built
// in or refuses.
std::string translateVertexShader(const std::vector<uint32_t>& tokens, uint32_t floatConstants, bool uniformArray,
                                  std::string* error);

} // namespace os::d3d9
