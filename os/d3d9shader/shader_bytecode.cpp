#include "os/d3d9shader/shader_bytecode.h"

namespace os::d3d9shader {

bool validate(const uint32_t*, size_t, ShaderInfo*, std::string* error) {
    if (error) *error = "shader validation is not available yet";
    return false;
}

bool validateBytes(const void*, size_t, std::vector<uint32_t>*, ShaderInfo*, std::string* error) {
    if (error) *error = "shader validation is not available yet";
    return false;
}

std::string translate(const ShaderInfo&, const uint32_t*, size_t, const TranslateOptions&) { return {}; }

}  // namespace os::d3d9shader
