// Stand-in for sq::compile while the compiler is not part of the build.
#include "squirrel/sqcompiler.h"

namespace sq {

CompileResult compile(std::u16string_view, std::u16string_view, const CompileOptions&, CompileConstants&) {
    CompileResult r;
    r.error = CompileError{u"the compiler is not available in this build", 1, 0};
    return r;
}

} // namespace sq
