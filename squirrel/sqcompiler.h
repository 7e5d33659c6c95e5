// The compiler: Squirrel 2.2 source text (UTF-16) to a prototype image of the main function.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "squirrel/sqproto.h"

namespace sq {

// Constants declared with `const` and `enum`. An enum is a named list of members; a const is a
// scalar. The compiler reads and adds to this store; a VM fills it from its constant table and
// enters what a compilation declared into that table.
struct CompileConstant {
    std::u16string name;
    ProtoValue value;                                          // for a const
    bool isEnum = false;
    std::vector<std::pair<std::u16string, ProtoValue>> members;  // for an enum, in order
    bool fromTable = false;  // read from the VM's constant table, not declared by this compilation
};
using CompileConstants = std::vector<CompileConstant>;

struct CompileError {
    std::u16string message;  // the text compilestring throws
    int line = 0;            // lexer counters at detection (see the runner contract)
    int column = 0;
};

struct CompileOptions {
    bool lineInfo = false;  // emit LINE instructions (debug information on)
};

struct CompileResult {
    std::unique_ptr<ProtoImage> main;    // set on success
    std::optional<CompileError> error;   // set on failure
};

CompileResult compile(std::u16string_view source, std::u16string_view sourceName,
                      const CompileOptions& options, CompileConstants& constants);

} // namespace sq
