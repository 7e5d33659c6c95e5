// Reading and writing compiled closures. The reader trusts nothing: every read goes through a
// cursor that knows how many bytes are left, and the decoded image is validated operand by
// operand before anyone runs it.
#include <algorithm>
#include <cstring>

#include "squirrel/sqproto.h"

namespace sq {

namespace {

constexpr uint16_t kStreamTag = 0xFAFA;
// Integers go out low byte first, so this tag appears in the stream as the bytes 52 49 51 53.
constexpr uint32_t kHeadTag = 0x53514952;  // SQIR
constexpr uint32_t kPartTag = 0x50415254;  // PART
constexpr uint32_t kTailTag = 0x5441494C;  // TAIL
constexpr uint32_t kTypeNull = 0x01000001;
constexpr uint32_t kTypeInteger = 0x05000002;
constexpr uint32_t kTypeFloat = 0x05000004;
constexpr uint32_t kTypeString = 0x08000010;
// Deepest nested function accepted, with the main one at depth 0. It bounds the recursion of
// readFunction and, for images read from a stream, that of Checker::run.
constexpr int kMaxNesting = 200;

const char* const kCorrupted = "invalid or corrupted closure stream";
const char* const kShort = "io error, read function failure, the origin stream could be corrupted/trucated";

struct ReadFault {
    const char* message;
};

// Bytes come from a pull function that is asked for exactly what the next field needs, so a
// source holding more than the closure is never read past it. `limit` bounds the whole stream.
class Cursor {
public:
    Cursor(const StreamPull& pull, size_t limit) : pull_(pull), limit_(limit) {}
    size_t left() const { return limit_ - pos_; }
    // Makes sure buf_ holds n bytes from pos_ on, or throws. Comparing n with left() avoids a sum
    // that could wrap, and pos_ stays within limit_ because each read calls this before advancing.
    // With 10 bytes buffered and pos_ at 10, need(4) pulls 4 more.
    void need(size_t n) {
        if (n > left()) throw ReadFault{kShort};
        while (buf_.size() < pos_ + n) {
            const size_t want = std::min(pos_ + n - buf_.size(), kPullChunk);
            const size_t old = buf_.size();
            buf_.resize(old + want);
            // The cap keeps got within the space just added, even if the source reports more than
            // it was asked for. A smaller result counts as the end of the stream.
            const size_t got = std::min(pull_(buf_.data() + old, want), want);
            buf_.resize(old + got);
            if (got < want) throw ReadFault{kShort};
        }
    }
    uint8_t u8() {
        need(1);
        return buf_[pos_++];
    }
    uint16_t u16() {
        need(2);
        uint16_t v = uint16_t(buf_[pos_] | (buf_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    uint32_t u32() {
        need(4);
        uint32_t v = uint32_t(buf_[pos_]) | (uint32_t(buf_[pos_ + 1]) << 8) |
                     (uint32_t(buf_[pos_ + 2]) << 16) | (uint32_t(buf_[pos_ + 3]) << 24);
        pos_ += 4;
        return v;
    }
    int32_t i32() { return int32_t(u32()); }
    // A count of records each at least `minBytes` long: refused when the rest cannot hold them.
    size_t count(size_t minBytes) {
        int32_t n = i32();
        if (n < 0) throw ReadFault{kCorrupted};
        // Dividing instead of multiplying cannot overflow. With 10 bytes left and minBytes 2, a
        // count of 5 passes and 6 is refused before anything is allocated.
        if (size_t(n) > left() / minBytes) throw ReadFault{kShort};
        return size_t(n);
    }
    void tag(uint32_t expected) {
        if (u32() != expected) throw ReadFault{kCorrupted};
    }

private:
    static constexpr size_t kPullChunk = 64 * 1024;
    const StreamPull& pull_;
    size_t limit_;
    std::vector<uint8_t> buf_;
    size_t pos_ = 0;
};

ProtoValue readObject(Cursor& c) {
    uint32_t type = c.u32();
    switch (type) {
    case kTypeNull: return ProtoValue::null();
    case kTypeInteger: return ProtoValue::ofInt(c.i32());
    case kTypeFloat: {
        uint32_t bits = c.u32();
        float f;
        std::memcpy(&f, &bits, 4);
        return ProtoValue::ofFloat(f);
    }
    case kTypeString: {
        // The length counts 16-bit units, so count(2) limits the allocation to what the remaining
        // bytes could fill.
        size_t len = c.count(2);
        std::u16string s(len, u'\0');
        for (size_t i = 0; i < len; ++i) s[i] = char16_t(c.u16());
        return ProtoValue::ofString(std::move(s));
    }
    default: throw ReadFault{kCorrupted};
    }
}

std::u16string readString(Cursor& c) {
    ProtoValue v = readObject(c);
    if (v.kind != ProtoValue::Kind::String) throw ReadFault{kCorrupted};
    return std::move(v.string);
}

// Reads one function in the section order Writer::function produces, recursing for nested ones.
// This stage checks the layout; register numbers, literal indexes and jump offsets are taken as
// they come and left to Checker.
std::unique_ptr<ProtoImage> readFunction(Cursor& c, int depth) {
    if (depth > kMaxNesting) throw ReadFault{kCorrupted};
    auto p = std::make_unique<ProtoImage>();
    c.tag(kPartTag);
    p->sourceName = readObject(c);
    p->name = readObject(c);
    c.tag(kPartTag);
    // In stream order: literals, parameters, outers, locals, lines, default parameters,
    // instructions, functions. They come ahead of the sections, so each is compared with the bytes
    // left only when its own section starts.
    int32_t counts[8];
    for (int32_t& n : counts) {
        n = c.i32();
        if (n < 0) throw ReadFault{kCorrupted};
    }
    // Each count is bounded by the bytes left for its smallest record.
    auto bounded = [&](int32_t n, size_t minBytes) {
        // With 40 bytes left, three outers of at least 12 bytes pass and four are refused.
        if (size_t(n) > c.left() / minBytes) throw ReadFault{kShort};
        return size_t(n);
    };
    c.tag(kPartTag);
    for (size_t i = 0, n = bounded(counts[0], 4); i < n; ++i) p->literals.push_back(readObject(c));
    c.tag(kPartTag);
    for (size_t i = 0, n = bounded(counts[1], 4); i < n; ++i) p->parameters.push_back(readObject(c));
    c.tag(kPartTag);
    for (size_t i = 0, n = bounded(counts[2], 12); i < n; ++i) {
        OuterInfo o;
        uint32_t kind = c.u32();
        // Tested before the cast, so that only the values 0 to 2 become an OuterKind.
        if (kind > 2) throw ReadFault{kCorrupted};
        o.kind = OuterKind(kind);
        o.source = readObject(c);
        o.name = readObject(c);
        p->outers.push_back(std::move(o));
    }
    c.tag(kPartTag);
    for (size_t i = 0, n = bounded(counts[3], 16); i < n; ++i) {
        LocalVarInfo l;
        l.name = readString(c);
        l.reg = c.u32();
        l.startOp = c.u32();
        l.endOp = c.u32();
        p->locals.push_back(std::move(l));
    }
    c.tag(kPartTag);
    for (size_t i = 0, n = bounded(counts[4], 8); i < n; ++i) {
        LineInfo l;
        l.line = c.i32();
        l.op = c.i32();
        p->lines.push_back(l);
    }
    c.tag(kPartTag);
    for (size_t i = 0, n = bounded(counts[5], 4); i < n; ++i) p->defaultParams.push_back(c.i32());
    c.tag(kPartTag);
    {
        size_t n = bounded(counts[6], 8);
        p->instructions.resize(n);
        for (size_t i = 0; i < n; ++i) {
            Instruction& in = p->instructions[i];
            // In the stream arg1 comes first, ahead of the opcode and the byte operands;
            // Writer::function uses the same order.
            in.arg1 = c.i32();
            in.op = c.u8();
            in.arg0 = c.u8();
            in.arg2 = c.u8();
            in.arg3 = c.u8();
        }
    }
    c.tag(kPartTag);
    for (size_t i = 0, n = bounded(counts[7], 4); i < n; ++i)
        p->functions.push_back(readFunction(c, depth + 1));
    // These fields follow the nested functions, so a function's record ends only after those of
    // its children. The stack size is tested later, by Checker.
    p->stackSize = c.i32();
    p->generator = c.u8() != 0;
    p->varargs = c.u8() != 0;
    return p;
}

// Appends the little-endian form of an image to out, as the mirror of readFunction: a section
// added, dropped or moved here must change there too. It does no validation of its own.
class Writer {
public:
    std::vector<uint8_t> out;
    void u8(uint8_t v) { out.push_back(v); }
    void u16(uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void object(const ProtoValue& v) {
        switch (v.kind) {
        case ProtoValue::Kind::Null: u32(kTypeNull); break;
        case ProtoValue::Kind::Integer: u32(kTypeInteger); i32(v.integer); break;
        case ProtoValue::Kind::Float: {
            u32(kTypeFloat);
            uint32_t bits;
            std::memcpy(&bits, &v.real, 4);
            u32(bits);
            break;
        }
        case ProtoValue::Kind::String:
            u32(kTypeString);
            i32(int32_t(v.string.size()));
            for (char16_t ch : v.string) u16(uint16_t(ch));
            break;
        }
    }
    void string(const std::u16string& s) { object(ProtoValue::ofString(s)); }
    void function(const ProtoImage& p) {
        u32(kPartTag);
        object(p.sourceName);
        object(p.name);
        u32(kPartTag);
        i32(int32_t(p.literals.size()));
        i32(int32_t(p.parameters.size()));
        i32(int32_t(p.outers.size()));
        i32(int32_t(p.locals.size()));
        i32(int32_t(p.lines.size()));
        i32(int32_t(p.defaultParams.size()));
        i32(int32_t(p.instructions.size()));
        i32(int32_t(p.functions.size()));
        u32(kPartTag);
        for (const ProtoValue& v : p.literals) object(v);
        u32(kPartTag);
        for (const ProtoValue& v : p.parameters) object(v);
        u32(kPartTag);
        for (const OuterInfo& o : p.outers) {
            u32(uint32_t(o.kind));
            object(o.source);
            object(o.name);
        }
        u32(kPartTag);
        for (const LocalVarInfo& l : p.locals) {
            string(l.name);
            u32(l.reg);
            u32(l.startOp);
            u32(l.endOp);
        }
        u32(kPartTag);
        for (const LineInfo& l : p.lines) {
            i32(l.line);
            i32(l.op);
        }
        u32(kPartTag);
        for (int32_t d : p.defaultParams) i32(d);
        u32(kPartTag);
        for (const Instruction& in : p.instructions) {
            i32(in.arg1);
            u8(in.op);
            u8(in.arg0);
            u8(in.arg2);
            u8(in.arg3);
        }
        u32(kPartTag);
        for (const auto& f : p.functions) function(*f);
        i32(p.stackSize);
        u8(p.generator ? 1 : 0);
        u8(p.varargs ? 1 : 0);
    }
};

// ---- validation ----

struct Checker {
    const ProtoImage& p;
    // Null for the main function. Outers that name an enclosing register or outer value are then
    // refused, as is any default parameter, because there is no enclosing function to take them
    // from.
    const ProtoImage* parent;
    std::string& error;

    // Returns false so that run can pass the failure straight on. The number counts instructions
    // within the function being checked, which may be a nested one.
    bool fail(const char* what, size_t pc) {
        error = std::string(kCorrupted) + " (" + what + " at instruction " + std::to_string(pc) + ")";
        return false;
    }
    bool reg(int v) const { return v >= 0 && v < p.stackSize; }
    bool lit(int v) const { return v >= 0 && size_t(v) < p.literals.size(); }
    // Offsets count from the next instruction. In code of 10 instructions at pc 5, offset -6 gives
    // 0 and 4 gives 10, both accepted, while 5 gives 11 and is refused. The 64-bit sum cannot
    // overflow.
    bool target(size_t pc, int32_t offset) const {
        int64_t t = int64_t(pc) + 1 + offset;
        // The end of the code counts as a target: the VM keeps a final return there.
        return t >= 0 && t <= int64_t(p.instructions.size());
    }

    // Checks the header fields, then the instructions, then the nested functions, stopping at the
    // first failure with its text in error. The stack size is tested first because reg and other
    // range checks compare against it.
    bool run() {
        if (p.stackSize < 1 || p.stackSize > 256) {
            error = std::string(kCorrupted) + " (stack size)";
            return false;
        }
        if (p.sourceName.kind != ProtoValue::Kind::String && p.sourceName.kind != ProtoValue::Kind::Null) {
            error = kCorrupted;
            return false;
        }
        if (p.name.kind != ProtoValue::Kind::String && p.name.kind != ProtoValue::Kind::Null) {
            error = kCorrupted;
            return false;
        }
        if (p.parameters.empty() || p.parameters[0].kind != ProtoValue::Kind::String ||
            p.parameters[0].string != u"this") {
            error = std::string(kCorrupted) + " (first parameter is not 'this')";
            return false;
        }
        for (const ProtoValue& v : p.parameters)
            if (v.kind != ProtoValue::Kind::String) {
                error = kCorrupted;
                return false;
            }
        if (p.parameters.size() > size_t(p.stackSize)) {
            error = std::string(kCorrupted) + " (parameters)";
            return false;
        }
        // At least one parameter, 'this', has to stay without a default: three parameters allow
        // two defaults at most.
        if (p.defaultParams.size() >= p.parameters.size()) {
            error = std::string(kCorrupted) + " (default parameters)";
            return false;
        }
        for (const OuterInfo& o : p.outers) {
            // Starts false, so a kind without a case is refused. Local refers to a register of the
            // enclosing function, Outer to an entry in its outer list, and Symbol to a name.
            bool ok = false;
            switch (o.kind) {
            case OuterKind::Local:
                ok = o.source.kind == ProtoValue::Kind::Integer &&
                     (parent ? o.source.integer >= 0 && o.source.integer < parent->stackSize : false);
                break;
            case OuterKind::Symbol: ok = o.source.kind == ProtoValue::Kind::String; break;
            case OuterKind::Outer:
                ok = o.source.kind == ProtoValue::Kind::Integer &&
                     (parent ? o.source.integer >= 0 && size_t(o.source.integer) < parent->outers.size() : false);
                break;
            }
            if (!ok) {
                error = std::string(kCorrupted) + " (outer value)";
                return false;
            }
        }
        // Default values come from registers of the enclosing function, whose stack size has
        // passed its own check by now.
        for (int32_t d : p.defaultParams)
            if (!parent || d < 0 || d >= parent->stackSize) {
                error = std::string(kCorrupted) + " (default parameter register)";
                return false;
            }
        const size_t n = p.instructions.size();
        for (size_t pc = 0; pc < n; ++pc) {
            const Instruction& i = p.instructions[pc];
            // The number must be known to opName before it is cast to Op. The switch has no
            // default and ok starts true, so a new opcode's operands go unchecked until it gets a
            // case here.
            if (!opName(i.op)) return fail("unknown opcode", pc);
            const int a0 = i.arg0, a2 = i.arg2, a3 = i.arg3;
            const int32_t a1 = i.arg1;
            bool ok = true;
            switch (Op(i.op)) {
            case Op::LINE: break;
            case Op::LOAD: ok = reg(a0) && lit(a1); break;
            case Op::LOADINT:
            case Op::LOADFLOAT:
            case Op::LOADROOTTABLE:
            case Op::LOADBOOL:
            case Op::VARGC:
            case Op::NEWTABLE:
            case Op::NEWARRAY: ok = reg(a0); break;
            case Op::DLOAD: ok = reg(a0) && lit(a1) && reg(a2) && lit(a3); break;
            case Op::TAILCALL:
            // The a3 registers starting at a2 must fit: with a stack size of 10 and a2 at 7, a3
            // may be 1 to 3.
            case Op::CALL: ok = reg(a0) && reg(a1) && a3 >= 1 && a2 + a3 <= p.stackSize; break;
            case Op::PREPCALL: ok = reg(a0) && reg(a1) && reg(a2) && reg(a3); break;
            case Op::PREPCALLK: ok = reg(a0) && lit(a1) && reg(a2) && reg(a3); break;
            case Op::GETK: ok = reg(a0) && lit(a1) && reg(a2); break;
            case Op::MOVE:
            case Op::NEG:
            case Op::NOT:
            case Op::BWNOT:
            case Op::CLONE:
            case Op::TYPEOF:
            case Op::RESUME:
            case Op::GETPARENT:
            case Op::GETVARGV: ok = reg(a0) && reg(a1); break;
            case Op::NEWSLOT:
            case Op::SET:
            case Op::DMOVE: ok = reg(a0) && reg(a1) && reg(a2) && reg(a3); break;
            case Op::DELETE:
            case Op::GET:
            case Op::EXISTS:
            case Op::INSTANCEOF:
            case Op::DELEGATE: ok = reg(a0) && reg(a1) && reg(a2); break;
            case Op::EQ:
            // A nonzero a3 makes a1 a literal index; otherwise it is a register.
            case Op::NE: ok = reg(a0) && reg(a2) && (a3 != 0 ? lit(a1) : reg(a1)); break;
            case Op::ARITH:
            case Op::COMPARITHL:
                ok = reg(a0) && reg(a1) && reg(a2) &&
                     (a3 == kAdd || a3 == kSub || a3 == kMul || a3 == kDiv || a3 == kMod);
                break;
            case Op::BITW:
                ok = reg(a0) && reg(a1) && reg(a2) && (a3 == 0 || (a3 >= 2 && a3 <= 6));
                break;
            case Op::CMP: ok = reg(a0) && reg(a1) && reg(a2) && (a3 == 0 || (a3 >= 2 && a3 <= 4)); break;
            case Op::RETURN:
            case Op::YIELD: ok = a0 == 255 || reg(a1); break;
            // The sum is taken in 64 bits because a1 is a full 32-bit operand. From register 2
            // with a stack size of 5, up to three registers pass.
            case Op::LOADNULLS: ok = reg(a0) && a1 >= 0 && a0 + int64_t(a1) <= p.stackSize; break;
            case Op::JMP: ok = target(pc, a1); break;
            case Op::JNZ:
            case Op::JZ: ok = reg(a0) && target(pc, a1); break;
            case Op::LOADFREEVAR: ok = reg(a0) && a1 >= 0 && size_t(a1) < p.outers.size(); break;
            case Op::APPENDARRAY: ok = reg(a0) && (a3 != 0 ? lit(a1) : reg(a1)); break;
            case Op::COMPARITH:
                // Two registers are packed into a1, one in each 16-bit half: 0x00030005 means 3
                // and 5. Masking after the shift drops the sign bits of a negative a1.
                ok = reg(a0) && reg((a1 >> 16) & 0xFFFF) && reg(a1 & 0xFFFF) && reg(a2) &&
                     (a3 == kAdd || a3 == kSub || a3 == kMul || a3 == kDiv || a3 == kMod);
                break;
            case Op::INC:
            case Op::PINC: ok = reg(a0) && reg(a1) && reg(a2); break;
            case Op::INCL:
            case Op::PINCL: ok = reg(a0) && reg(a1); break;
            case Op::AND:
            case Op::OR: ok = reg(a0) && reg(a2) && target(pc, a1); break;
            case Op::CLOSURE: ok = reg(a0) && a1 >= 0 && size_t(a1) < p.functions.size(); break;
            // Three registers from a2 on must exist, so with a stack size of 8 the highest a2 is
            // 5.
            case Op::FOREACH: ok = reg(a0) && a2 + 2 < p.stackSize && target(pc, a1); break;
            // The jump lands at pc + a1, one less than for JMP. INT32_MIN is refused first, since
            // subtracting 1 from it would overflow.
            case Op::POSTFOREACH: ok = reg(a0) && a1 != INT32_MIN && target(pc, a1 - 1); break;
            case Op::PUSHTRAP: ok = reg(a0) && target(pc, a1); break;
            case Op::POPTRAP: break;
            case Op::THROW: ok = reg(a0); break;
            case Op::CLASS: ok = reg(a0) && (a1 == -1 || reg(a1)) && (a2 == 255 || reg(a2)); break;
            case Op::NEWSLOTA:
                // Here a0 holds flag bits, not a register. With the attribute flag set, the
                // register just below a2 must exist as well, so a2 at 0 is then refused because -1
                // fails reg.
                ok = reg(a1) && reg(a2) && reg(a3) && ((a0 & kNewSlotAttributes) == 0 || reg(a2 - 1));
                break;
            }
            if (!ok) return fail(opName(i.op), pc);
        }
        // Children come last, so that this function's stack size and outers are already proven
        // when they serve as limits for a child.
        for (const auto& f : p.functions) {
            if (!f) {
                error = kCorrupted;
                return false;
            }
            Checker sub{*f, &p, error};
            if (!sub.run()) return false;
        }
        return true;
    }
};

} // namespace

bool validateProto(const ProtoImage& proto, std::string& error) {
    Checker c{proto, nullptr, error};
    return c.run();
}

std::unique_ptr<ProtoImage> readClosureStream(std::span<const uint8_t> bytes, std::string& error) {
    size_t offset = 0;
    StreamPull fromSpan = [&](uint8_t* out, size_t n) {
        // The offset never passes the end, so the subtraction cannot wrap. Bytes after the closure
        // are left unread and cause no failure.
        const size_t k = std::min(n, bytes.size() - offset);
        std::memcpy(out, bytes.data() + offset, k);
        offset += k;
        return k;
    };
    return readClosureStream(fromSpan, bytes.size(), error);
}

// Returns null with error set when the stream is short, malformed or fails validation. Only
// ReadFault is caught, so an exception thrown by pull itself reaches the caller.
std::unique_ptr<ProtoImage> readClosureStream(const StreamPull& pull, size_t maxBytes, std::string& error) {
    try {
        Cursor c(pull, maxBytes);
        if (c.u16() != kStreamTag) {
            error = "invalid stream";
            return nullptr;
        }
        c.tag(kHeadTag);
        // Has to equal the number writeClosureStream puts after the head tag.
        if (c.u32() != 2) throw ReadFault{kCorrupted};
        auto main = readFunction(c, 0);
        c.tag(kTailTag);
        if (!validateProto(*main, error)) return nullptr;
        return main;
    } catch (const ReadFault& f) {
        error = f.message;
        return nullptr;
    }
}

// Must stay in step with readClosureStream, from the stream tag to the tail tag. The image is
// written as given, and its nested function entries must not be null.
std::vector<uint8_t> writeClosureStream(const ProtoImage& main) {
    Writer w;
    w.u16(kStreamTag);
    w.u32(kHeadTag);
    w.u32(2);
    w.function(main);
    w.u32(kTailTag);
    return std::move(w.out);
}

} // namespace sq
