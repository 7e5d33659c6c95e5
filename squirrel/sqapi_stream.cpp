// Compiled closures through host callbacks. The validating stream reader asks the read callback
// for exactly the bytes the stream's own structure needs, so a callback reading a file never
// reads past the closure; nothing in the bytes is trusted.
#include <algorithm>
#include <string>
#include <vector>

#include "squirrel/sqapi_internal.h"
#include "squirrel/sqfunc.h"

using sq::Value;
using sq::VM;
using namespace sqapi;

namespace {

// 64 MiB, handed to the stream reader as its size limit.
constexpr size_t kMaxStreamBytes = size_t(64) << 20;
constexpr size_t kChunk = 64 * 1024;
const char* const kCorrupted = "invalid or corrupted closure stream";

} // namespace

SQRESULT sq_readclosure(HSQUIRRELVM v, SQREADFUNC readf, SQUserPointer up) {
    if (!v) return SQ_ERROR;
    if (!readf) {
        v->raise("invalid read function");
        return SQ_ERROR;
    }
    // Adapts the host callback to the reader: a zero or negative result both count as no bytes
    // delivered.
    sq::StreamPull pull = [&](uint8_t* out, size_t n) {
        SQInteger got = readf(up, out, SQInteger(n));
        return got > 0 ? size_t(got) : size_t(0);
    };
    std::string error;
    std::unique_ptr<sq::ProtoImage> image = sq::readClosureStream(pull, kMaxStreamBytes, error);
    Value closure;
    // The image is tested first, so loadImage runs only on a stream that was read. Both steps
    // report through the same error string, and the general message covers a failure that left it
    // empty.
    if (!image || !sq::loadImage(v, *image, closure, error)) {
        v->raise(error.empty() ? std::string(kCorrupted) : error);
        return SQ_ERROR;
    }
    return pushValue(v, closure) ? SQ_OK : SQ_ERROR;
}

SQRESULT sq_writeclosure(HSQUIRRELVM v, SQWRITEFUNC writef, SQUserPointer up) {
    if (!v) return SQ_ERROR;
    if (!writef) {
        v->raise("invalid write function");
        return SQ_ERROR;
    }
    // The closure is only looked at, so it stays on top of the stack after success and failure
    // alike.
    Value* x = slot(v, -1);
    if (!x) return SQ_ERROR;
    if (x->type != sq::OT_CLOSURE) {
        v->raise(std::string("wrong argument type, expected 'closure' got '") + sq::typeName(x->type) + "'");
        return SQ_ERROR;
    }
    // The stream is built from the prototype alone, so captured values would have no place in it.
    if (!x->cl->outers.empty()) {
        v->raise("a closure with free valiables bound it cannot be serialized");
        return SQ_ERROR;
    }
    std::unique_ptr<sq::ProtoImage> image = x->cl->proto->toImage();
    std::vector<uint8_t> bytes = sq::writeClosureStream(*image);
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t chunk = std::min(bytes.size() - done, kChunk);
        // A short write counts as failure and is not retried; chunks accepted earlier stay with
        // the host. A stream of 150000 bytes goes out as 65536, 65536 and 18928.
        if (writef(up, bytes.data() + done, SQInteger(chunk)) != SQInteger(chunk)) {
            v->raise("io error (write function failure)");
            return SQ_ERROR;
        }
        done += chunk;
    }
    return SQ_OK;
}
