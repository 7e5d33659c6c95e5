// A text listing of a prototype image, used by tools/sqdis and the compiler tests to compare
// compiled code instruction by instruction.
#pragma once
#include <string>

#include "squirrel/sqproto.h"

namespace sq {

// One header block per function (name, parameters, sizes, literals, outers, locals, lines),
// then one line per instruction, then the nested functions, indented.
std::string disassemble(const ProtoImage& proto);

// Only the instructions, one per line ("OP a0 a1 a2 a3"), nested functions after a blank line.
std::string listInstructions(const ProtoImage& proto);

} // namespace sq
