#include "squirrel/sqstate.h"

#include <new>

#include "squirrel/sqtable.h"
#include "squirrel/sqvm.h"

namespace sq {

namespace {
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

String* SharedState::intern(std::u16string_view s) {
    uint32_t h = hashString(s.data(), s.size());
    // Buckets use a fuller hash than the table one, which only samples long strings.
    uint32_t bh = h;
    for (size_t i = s.size() > 32 ? s.size() - 32 : 0; i < s.size(); ++i) bh = bh * 31 + s[i];
    size_t b = bh & (buckets_.size() - 1);
    for (String* p = buckets_[b]; p; p = p->bucketNext)
        if (p->bucketHash == bh && p->hash == h && p->view() == s) return p;
    void* mem = ::operator new(sizeof(String) + s.size() * sizeof(SQChar));
    String* n = new (mem) String();
    n->ss = this;
    n->hash = h;
    n->bucketHash = bh;
    n->len = int32_t(s.size());
    std::memcpy(n->data, s.data(), s.size() * sizeof(SQChar));
    n->data[s.size()] = 0;
    n->serial = nextSerial++;
    n->bucketNext = buckets_[b];
    buckets_[b] = n;
    if (++stringCount_ > buckets_.size()) growStrings();
    return n;
}

String* SharedState::intern(const char* ascii) {
    std::u16string u;
    for (const char* p = ascii; *p; ++p) u.push_back(char16_t(uint8_t(*p)));
    return intern(u);
}

void SharedState::growStrings() {
    std::vector<String*> nb(buckets_.size() * 2, nullptr);
    for (String* head : buckets_) {
        while (head) {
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
    if (o->gcPrev)
        o->gcPrev->gcNext = o->gcNext;
    else if (gcHead == o)
        gcHead = o->gcNext;
    if (o->gcNext) o->gcNext->gcPrev = o->gcPrev;
    o->gcNext = o->gcPrev = nullptr;
}

} // namespace sq
