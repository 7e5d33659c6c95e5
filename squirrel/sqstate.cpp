/*
 * Builds and maintains what the VMs of one state share: a hash set with one String per distinct
 * text, and a doubly linked list of collectable objects. Interning hashes the text, looks it up
 * and, on a miss, passes a fresh allocation to adopt, which stamps it and puts it in a bucket.
 * Table keys rely on this uniqueness, because keysEqual compares raw values and not text. The
 * bucket array must keep a power-of-two size, since hashes are masked with size - 1.
 */
#include "squirrel/sqstate.h"

#include <iterator>
#include <new>

#include "squirrel/sqtable.h"
#include "squirrel/sqvm.h"

namespace sq {

namespace {
// Indexed by MetaMethod, so the order must follow that enum. A missing name would leave a null
// pointer at the end, which the constructor would hand to intern to be read.
const char* const kMetaNames[MT_COUNT] = {
    "_add", "_sub", "_mul", "_div", "_unm", "_modulo", "_set", "_get", "_typeof", "_nexti",
    "_cmp", "_call", "_cloned", "_newslot", "_delslot", "_tostring", "_newmember", "_inherited",
};
}

SharedState::SharedState() : buckets_(256, nullptr) {
    for (int i = 0; i < MT_COUNT; ++i) metaNames[i] = str(kMetaNames[i]);
    constructorName = str("constructor");
    constTable = Value(Table::create(this));
    registry = Value(Table::create(this));
}

SharedState::~SharedState() = default;

namespace {
// Buckets use a fuller hash than the table one, which only samples long strings.
uint32_t bucketHashOf(uint32_t h, std::u16string_view s) {
    uint32_t bh = h;
    // Mixes in at most the last 32 units: for length 100 the loop starts at 68. The size test
    // keeps the subtraction from wrapping on shorter text.
    for (size_t i = s.size() > 32 ? s.size() - 32 : 0; i < s.size(); ++i) bh = bh * 31 + s[i];
    return bh;
}

String* allocString(size_t len) {
    void* mem = ::operator new(sizeof(String) + len * sizeof(SQChar));
    String* n = new (mem) String();
    n->len = int32_t(len);
    n->data[len] = 0;
    return n;
}
} // namespace

String* SharedState::lookup(std::u16string_view s, uint32_t h, uint32_t bh) const {
    for (String* p = buckets_[bh & (buckets_.size() - 1)]; p; p = p->bucketNext)
        if (p->bucketHash == bh && p->hash == h && p->view() == s) return p;
    return nullptr;
}

// The caller must have seen lookup miss for this text, or two equal strings would exist. Linking
// comes before the growth test, so the new string moves along with the rest; the 257th string
// takes 256 buckets to 512.
String* SharedState::adopt(String* n, uint32_t h, uint32_t bh) {
    n->ss = this;
    n->hash = h;
    n->bucketHash = bh;
    n->serial = nextSerial++;
    size_t b = bh & (buckets_.size() - 1);
    n->bucketNext = buckets_[b];
    buckets_[b] = n;
    if (++stringCount_ > buckets_.size()) growStrings();
    return n;
}

String* SharedState::intern(std::u16string_view s) {
    const uint32_t h = hashString(s.data(), s.size());
    const uint32_t bh = bucketHashOf(h, s);
    if (String* p = lookup(s, h, bh)) return p;
    String* n = allocString(s.size());
    std::memcpy(n->data, s.data(), s.size() * sizeof(SQChar));
    return adopt(n, h, bh);
}

String* SharedState::concat(std::u16string_view a, std::u16string_view b) {
    // A short text is joined on the stack and looked up first, so an existing string costs no
    // allocation.
    constexpr size_t kShort = 128;
    if (a.size() + b.size() <= kShort) {
        SQChar buf[kShort];
        std::memcpy(buf, a.data(), a.size() * sizeof(SQChar));
        std::memcpy(buf + a.size(), b.data(), b.size() * sizeof(SQChar));
        return intern(std::u16string_view(buf, a.size() + b.size()));
    }
    // A long one is joined straight into the new string (one copy); dropped again if the text exists.
    String* n = allocString(a.size() + b.size());
    std::memcpy(n->data, a.data(), a.size() * sizeof(SQChar));
    std::memcpy(n->data + a.size(), b.data(), b.size() * sizeof(SQChar));
    const std::u16string_view s = n->view();
    const uint32_t h = hashString(s.data(), s.size());
    const uint32_t bh = bucketHashOf(h, s);
    if (String* p = lookup(s, h, bh)) {
        // This copy never reached adopt, so it is in no bucket and took no serial. It is undone as
        // allocString built it: destructor first, then the raw memory.
        n->~String();
        ::operator delete(n);
        return p;
    }
    return adopt(n, h, bh);
}

String* SharedState::intern(const char* ascii) {
    // Names and type words are short: widen them without a heap buffer.
    SQChar buf[128];
    size_t n = 0;
    while (ascii[n] && n < std::size(buf)) {
        buf[n] = char16_t(uint8_t(ascii[n]));
        ++n;
    }
    if (!ascii[n]) return intern(std::u16string_view(buf, n));
    std::u16string u;
    for (const char* p = ascii; *p; ++p) u.push_back(char16_t(uint8_t(*p)));
    return intern(u);
}

void SharedState::growStrings() {
    std::vector<String*> nb(buckets_.size() * 2, nullptr);
    for (String* head : buckets_) {
        while (head) {
            // Saved first, because relinking overwrites bucketNext. The stored bucketHash spares
            // hashing the text again.
            String* nx = head->bucketNext;
            size_t b = head->bucketHash & (nb.size() - 1);
            head->bucketNext = nb[b];
            nb[b] = head;
            head = nx;
        }
    }
    buckets_.swap(nb);
}

void SharedState::unlinkString(String* s) {
    String** pp = &buckets_[s->bucketHash & (buckets_.size() - 1)];
    while (*pp && *pp != s) pp = &(*pp)->bucketNext;
    if (*pp) *pp = s->bucketNext;
    stringCount_--;
}

void SharedState::link(Collectable* o) {
    o->gcNext = gcHead;
    o->gcPrev = nullptr;
    if (gcHead) gcHead->gcPrev = o;
    gcHead = o;
}

void SharedState::unlink(Collectable* o) {
    // No gcPrev means o is the head or is not listed; the gcHead test tells the two apart. With
    // both pointers cleared below, a second unlink changes nothing.
    if (o->gcPrev)
        o->gcPrev->gcNext = o->gcNext;
    else if (gcHead == o)
        gcHead = o->gcNext;
    if (o->gcNext) o->gcNext->gcPrev = o->gcPrev;
    o->gcNext = o->gcPrev = nullptr;
}

} // namespace sq
