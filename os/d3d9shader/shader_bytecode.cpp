#include "os/d3d9shader/shader_bytecode.h"

#include "os/d3d9shader/shader_decode.h"

#include "os/bytes/byte_cursor.h"

namespace os::d3d9shader {

bool validate(const uint32_t* tokens, size_t count, ShaderInfo* info, std::string* error) {
    Program p;
    if (!decode(tokens, count, &p, error)) return false;
    if (info) *info = std::move(p.info);
    return true;
}

bool validateBytes(const void* data, size_t size, std::vector<uint32_t>* tokens, ShaderInfo* info, std::string* error) {
    if (size % 4 != 0) {
        if (error) *error = "shader size " + std::to_string(size) + " is not a multiple of 4 bytes";
        return false;
    }
    if (size / 4 > kMaxShaderTokens) {
        // Only the tokens up to the end token count; a longer tail is still read no further than the bound.
        size = kMaxShaderTokens * 4;
    }
    os::ByteCursor cur(data, size);
    std::vector<uint32_t> words(size / 4);
    for (uint32_t& w : words) w = cur.U32();
    if (!validate(words.data(), words.size(), info, error)) return false;
    if (tokens) *tokens = std::move(words);
    return true;
}

}  // namespace os::d3d9shader
