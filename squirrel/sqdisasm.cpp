/*
 * Renders a tree of prototype images as text in two forms. The full form writes a header of tables
 * for each function before its code, while the flat form writes the code alone. Both append to one
 * string handed down by reference, share one routine for the instruction lines, and recurse into
 * nested functions after the parent's own code.
 */
#include "squirrel/sqdisasm.h"

#include <cstdio>
#include <cstring>

#include "squirrel/sqopcodes.h"
#include "squirrel/squtf8.h"

namespace sq {
namespace {

// The cases are expanded from SQ_OPCODE_LIST, so an opcode added there is named here without an
// edit; a byte outside the list prints as "?".
const char* nameOf(uint8_t op) {
    switch (op) {
#define SQ_OP_NAME(name, value) case value: return #name;
        SQ_OPCODE_LIST(SQ_OP_NAME)
#undef SQ_OP_NAME
    default: return "?";
    }
}

std::string text(const ProtoValue& v) {
    char buf[64];
    switch (v.kind) {
    case ProtoValue::Kind::Null: return "null";
    case ProtoValue::Kind::Integer: std::snprintf(buf, sizeof buf, "%d", v.integer); return buf;
    case ProtoValue::Kind::Float: {
        // Floats print as their bit pattern, so values that a rounded decimal would merge stay
        // distinct: 1.0 gives float(0x3F800000), and 0.0 differs from -0.0.
        uint32_t bits;
        std::memcpy(&bits, &v.real, 4);
        std::snprintf(buf, sizeof buf, "float(0x%08X)", bits);
        return buf;
    }
    case ProtoValue::Kind::String: {
        std::string out = "\"";
        // Escaping works on UTF-8 bytes. The cast to unsigned char keeps bytes from 0x80 up out of
        // the control range where char is signed, so they are copied unchanged, while a tab
        // becomes \x09.
        for (char c : toUtf8(v.string)) {
            if (c == '\n') out += "\\n";
            else if (c == '"' || c == '\\') { out += '\\'; out += c; }
            else if (static_cast<unsigned char>(c) < 0x20) { std::snprintf(buf, sizeof buf, "\\x%02X", c); out += buf; }
            else out += c;
        }
        return out + "\"";
    }
    }
    return "?";
}

void instructions(std::string& out, const ProtoImage& p, const std::string& indent, bool numbered) {
    char buf[128];
    for (size_t k = 0; k < p.instructions.size(); ++k) {
        const Instruction& i = p.instructions[k];
        if (numbered)
            std::snprintf(buf, sizeof buf, "%s%4zu %-12s %d %d %d %d\n", indent.c_str(), k, nameOf(i.op), i.arg0, i.arg1,
                          i.arg2, i.arg3);
        else
            std::snprintf(buf, sizeof buf, "%s %d %d %d %d\n", nameOf(i.op), i.arg0, i.arg1, i.arg2, i.arg3);
        out += buf;
    }
}

void function(std::string& out, const ProtoImage& p, const std::string& indent) {
    char buf[128];
    out += indent + "function " + text(p.name) + " (";
    for (size_t i = 0; i < p.parameters.size(); ++i) out += (i ? ", " : "") + text(p.parameters[i]);
    out += ")\n";
    std::snprintf(buf, sizeof buf, " stack=%d gen=%d varargs=%d defaults=[", p.stackSize, int(p.generator),
                  int(p.varargs));
    out += indent + buf;
    for (size_t i = 0; i < p.defaultParams.size(); ++i) out += (i ? ", " : "") + std::to_string(p.defaultParams[i]);
    out += "]\n" + indent + " literals:";
    for (const ProtoValue& v : p.literals) out += " " + text(v);
    out += "\n";
    if (!p.outers.empty()) {
        out += indent + " outers:";
        // The source shows as a bare number when it is a register or outer index, and as a quoted
        // string when it is a symbol.
        for (const OuterInfo& o : p.outers)
            out += " " + std::to_string(unsigned(o.kind)) + ":" + text(o.source) + ":" + text(o.name);
        out += "\n";
    }
    out += indent + " locals:";
    for (const LocalVarInfo& l : p.locals) {
        // A local x in register 1, live from instruction 3 to 9 inclusive, prints as x@1[3,9]; the
        // numbers match the indices of the numbered listing.
        std::snprintf(buf, sizeof buf, "@%u[%u,%u]", l.reg, l.startOp, l.endOp);
        out += " " + toUtf8(l.name) + buf;
    }
    out += "\n" + indent + " lines:";
    for (const LineInfo& l : p.lines) out += " " + std::to_string(l.line) + ":" + std::to_string(l.op);
    out += "\n";
    instructions(out, p, indent, true);
    for (const auto& f : p.functions) function(out, *f, indent + "  ");
}

void flat(std::string& out, const ProtoImage& p) {
    instructions(out, p, "", false);
    for (const auto& f : p.functions) {
        out += "\n";
        flat(out, *f);
    }
}

} // namespace

std::string disassemble(const ProtoImage& proto) {
    std::string out;
    function(out, proto, "");
    return out;
}

std::string listInstructions(const ProtoImage& proto) {
    std::string out;
    flat(out, proto);
    return out;
}

} // namespace sq
