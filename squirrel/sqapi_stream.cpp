// Compiled closures through host callbacks. Reading pulls exactly the bytes the stream's own
// structure asks for (so a callback reading a file never reads past the closure), then hands
// them to the validating stream reader; nothing in the bytes is trusted.
#include <algorithm>
#include <string>
#include <vector>

#include "squirrel/sqapi_internal.h"
#include "squirrel/sqfunc.h"

using sq::Value;
using sq::VM;
using namespace sqapi;

namespace {

constexpr size_t kMaxStreamBytes = size_t(64) << 20;
constexpr size_t kChunk = 64 * 1024;
constexpr int kMaxNesting = 200;
constexpr uint32_t kPartTag = 0x50415254;
constexpr uint32_t kTypeNull = 0x01000001;
constexpr uint32_t kTypeInteger = 0x05000002;
constexpr uint32_t kTypeFloat = 0x05000004;
constexpr uint32_t kTypeString = 0x08000010;
const char* const kShort = "io error, read function failure, the origin stream could be corrupted/trucated";
const char* const kCorrupted = "invalid or corrupted closure stream";

class Puller {
public:
    Puller(SQREADFUNC fn, SQUserPointer up) : fn_(fn), up_(up) {}
    std::vector<uint8_t> bytes;
    bool ioFailed = false;
    bool tooLong = false;

    bool pull(size_t n) {
        while (n > 0) {
            const size_t chunk = std::min(n, kChunk);
            if (bytes.size() + chunk > kMaxStreamBytes) {
                tooLong = true;
                return false;
            }
            const size_t old = bytes.size();
            bytes.resize(old + chunk);
            SQInteger got = fn_(up_, bytes.data() + old, SQInteger(chunk));
            if (got != SQInteger(chunk)) {
                bytes.resize(old + (got > 0 && size_t(got) < chunk ? size_t(got) : 0));
                ioFailed = true;
                return false;
            }
            n -= chunk;
        }
        return true;
    }
    bool u32(uint32_t& v) {
        if (!pull(4)) return false;
        const uint8_t* p = bytes.data() + bytes.size() - 4;
        v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
        return true;
    }
    bool tag(uint32_t expected) {
        uint32_t t;
        return u32(t) && t == expected;
    }
    // An object; `stringOnly` stops at anything but a string, as the reader would.
    bool object(bool stringOnly = false) {
        uint32_t type;
        if (!u32(type)) return false;
        if (stringOnly && type != kTypeString) return false;
        switch (type) {
        case kTypeNull: return true;
        case kTypeInteger:
        case kTypeFloat: return pull(4);
        case kTypeString: {
            uint32_t len;
            if (!u32(len) || int32_t(len) < 0) return false;
            return pull(size_t(len) * 2);
        }
        default: return false;
        }
    }
    bool function(int depth) {
        if (depth > kMaxNesting) return false;
        if (!tag(kPartTag) || !object() || !object() || !tag(kPartTag)) return false;
        uint32_t n[8];
        for (uint32_t& c : n)
            if (!u32(c) || int32_t(c) < 0) return false;
        if (!tag(kPartTag)) return false;
        for (uint32_t i = 0; i < n[0]; ++i)
            if (!object()) return false;
        if (!tag(kPartTag)) return false;
        for (uint32_t i = 0; i < n[1]; ++i)
            if (!object()) return false;
        if (!tag(kPartTag)) return false;
        for (uint32_t i = 0; i < n[2]; ++i) {
            uint32_t kind;
            if (!u32(kind) || kind > 2 || !object() || !object()) return false;
        }
        if (!tag(kPartTag)) return false;
        for (uint32_t i = 0; i < n[3]; ++i)
            if (!object(true) || !pull(12)) return false;
        if (!tag(kPartTag) || !pull(size_t(n[4]) * 8)) return false;
        if (!tag(kPartTag) || !pull(size_t(n[5]) * 4)) return false;
        if (!tag(kPartTag) || !pull(size_t(n[6]) * 8)) return false;
        if (!tag(kPartTag)) return false;
        for (uint32_t i = 0; i < n[7]; ++i)
            if (!function(depth + 1)) return false;
        return pull(4 + 1 + 1);
    }

private:
    SQREADFUNC fn_;
    SQUserPointer up_;
};

} // namespace

SQRESULT sq_readclosure(HSQUIRRELVM v, SQREADFUNC readf, SQUserPointer up) {
    if (!v) return SQ_ERROR;
    if (!readf) {
        v->raise("invalid read function");
        return SQ_ERROR;
    }
    Puller p(readf, up);
    // Stream tag, head tag, char size, the main function, tail tag. A structural fault stops the
    // pull early; the reader then reports it from the bytes so far.
    if (p.pull(2) && p.bytes[0] == 0xFA && p.bytes[1] == 0xFA) {
        uint32_t head, charSize;
        if (p.u32(head) && p.u32(charSize) && head == 0x53514952 && charSize == 2 && p.function(0)) p.pull(4);
    }
    if (p.ioFailed) {
        v->raise(kShort);
        return SQ_ERROR;
    }
    if (p.tooLong) {
        v->raise(kCorrupted);
        return SQ_ERROR;
    }
    std::string error;
    std::unique_ptr<sq::ProtoImage> image = sq::readClosureStream(p.bytes, error);
    Value closure;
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
    Value* x = slot(v, -1);
    if (!x) return SQ_ERROR;
    if (x->type != sq::OT_CLOSURE) {
        v->raise(std::string("wrong argument type, expected 'closure' got '") + sq::typeName(x->type) + "'");
        return SQ_ERROR;
    }
    if (!x->cl->outers.empty()) {
        v->raise("a closure with free valiables bound it cannot be serialized");
        return SQ_ERROR;
    }
    std::unique_ptr<sq::ProtoImage> image = x->cl->proto->toImage();
    std::vector<uint8_t> bytes = sq::writeClosureStream(*image);
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t chunk = std::min(bytes.size() - done, kChunk);
        if (writef(up, bytes.data() + done, SQInteger(chunk)) != SQInteger(chunk)) {
            v->raise("io error (write function failure)");
            return SQ_ERROR;
        }
        done += chunk;
    }
    return SQ_OK;
}
