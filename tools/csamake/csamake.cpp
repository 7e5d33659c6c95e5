// csamake: writes the renderer's shader archive ("sys/renderer.csa"): a "DMF " archive of the
// fifty vertex shaders "<kind>_b<variant>", each entry the shader's bytes position-keyed as
// the engine's data files are stored.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "os/d3d9shader/shader_bytecode.h"
#include "tools/csamake/renderer_shaders.h"

namespace {

// Goes to stdout with exit code 0 when help is asked for, and to stderr with code 2 on a wrong
// argument count.
void usage(FILE* out) {
    std::fputs(
        "usage: csamake <output>\n"
        "\n"
        "Writes the renderer's shader archive (\"sys/renderer.csa\"): the fifty vertex shaders\n"
        "normal, highlight, furlight, texlight, texhighlight, texfurlight, edge, line,\n"
        "linecolor and nolight, each for bone variants 0 to 4 (entries \"<kind>_b<n>\").\n"
        "Every shader is validated before the archive is written; the output is written\n"
        "whole or not at all.\n"
        "\n"
        "options:\n"
        "  -h, --help   show this text\n",
        out);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "csamake: %s\n", message.c_str());
    return 1;
}

// Lowest byte first, for the archive's index as well as the shader tokens.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// `data` is already position-keyed when archive() gets it, and is copied unchanged.
struct Entry {
    std::string name;
    std::vector<uint8_t> data;
};

// Index: magic, count, then per entry name length, name, offset, size; the data follows.
std::vector<uint8_t> archive(const std::vector<Entry>& entries) {
    // Finds where the data starts: 8 bytes for magic and count, then three words and the name per
    // entry. A lone "line_b0" gives 8 + 12 + 7 = 27.
    size_t offset = 8;
    for (const Entry& e : entries) offset += 12 + e.name.size();
    std::vector<uint8_t> out;
    // Stored lowest byte first, this reads "DMF " in the file.
    putU32(out, 0x20464D44);
    putU32(out, static_cast<uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        putU32(out, static_cast<uint32_t>(e.name.size()));
        out.insert(out.end(), e.name.begin(), e.name.end());
        putU32(out, static_cast<uint32_t>(offset));
        putU32(out, static_cast<uint32_t>(e.data.size()));
        // Offsets count from the start of the archive, so the data loop below must keep the
        // index's order.
        offset += e.data.size();
    }
    for (const Entry& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        // Help wins at any position, even after other arguments, and nothing is written.
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            usage(stdout);
            return 0;
        }
        args.push_back(argv[i]);
    }
    if (args.size() != 1) {
        usage(stderr);
        return 2;
    }
    std::vector<Entry> entries;
    for (int kind = 0; kind < csamake::kShaderKinds; ++kind) {
        for (int variant = 0; variant < csamake::kBoneVariants; ++variant) {
            const std::vector<uint32_t> tokens = csamake::buildRendererShader(kind, variant);
            std::string error;
            const std::string name = csamake::shaderEntryName(kind, variant);
            // One invalid shader ends the run here, before the output or its temporary file is
            // touched.
            if (!os::d3d9shader::validate(tokens.data(), tokens.size(), nullptr, &error)) return fail(name + ": " + error);
            Entry e{name, {}};
            // The keying works on bytes, so the tokens are serialized first. Positions start again
            // at 0 in each entry: byte 258 is XORed with 2, and the same XOR restores it.
            for (uint32_t w : tokens) putU32(e.data, w);
            // Each byte combined with the low 8 bits of its position in the entry.
            for (size_t i = 0; i < e.data.size(); ++i) e.data[i] ^= static_cast<uint8_t>(i & 0xFF);
            entries.push_back(std::move(e));
        }
    }
    const std::vector<uint8_t> bytes = archive(entries);
    const std::filesystem::path out = args[0];
    // A sibling of the output, so the rename stays within one folder and a failed write leaves an
    // existing archive as it was.
    const std::filesystem::path tmp = out.string() + ".tmp";
    {
        // The enclosing block destroys the stream, which closes the file before it is renamed.
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!f.good()) {
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
            return fail("cannot write " + tmp.string());
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, out, ec);
    if (ec) {
        // Reuses `ec`, so the rename's own error is gone by now; the message names only the path.
        std::filesystem::remove(tmp, ec);
        return fail("cannot write " + out.string());
    }
    return 0;
}
