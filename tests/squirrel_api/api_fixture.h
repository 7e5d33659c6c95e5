// A VM opened through the C API with a print function and natives bound the way the script host
// binds them: a native closure whose one free variable is a userdata holding the function.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "squirrel/squirrel.h"

namespace sqtest {

// A bound native: receives the VM and the stack count (index count holds the bound pointer).
using BoundFn = SQInteger (*)(HSQUIRRELVM v, SQInteger count);

std::string utf8(const SQChar* s);
std::string utf8(std::u16string_view s);
std::u16string utf16(std::string_view ascii);

// The last error as text ("" when it is not a string).
std::string lastError(HSQUIRRELVM v);

class ApiVm : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Binds fn under name in the table or class at idx (stack unchanged).
    void bind(SQInteger idx, const char* name, BoundFn fn);
    // Compiles source (pushes the closure); false on a compile error.
    bool compile(const std::string& source, const char* name = "test.nut");
    // Compiles and runs the main body with the root table as `this`; stack unchanged.
    bool run(const std::string& source);
    // Reads a root-table slot (pushes it).
    bool pushGlobal(const char* name);

    HSQUIRRELVM v = nullptr;

public:
    static std::string printed;
    static std::vector<std::string> compileErrors;
};

} // namespace sqtest
