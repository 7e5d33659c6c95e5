// Circular doubly linked list whose nodes, links, values and iterators are all counted
// handles. An iterator is a handle to a node, so a node stays valid while anybody holds an
// iterator to it, even after it was erased (it keeps its old links). The ring runs through
// a sentinel created on first need; the end position is the sentinel.
#pragma once
#include <cstdint>

#include "base/DObject.h"
#include "base/rcptr.h"

namespace noxl {

// A list node. Its value is kept untyped; the count record carries the destroy rule, and the
// list code of each element type owns it (the node's destructor never touches it).
struct DNode {
    rcptr<DNode> next;
    rcptr<DNode> prev;
    DRefCount* valueRc = nullptr;
    void* value = nullptr;

    DNode() = default;
    DNode(const DNode&) = delete;
    DNode& operator=(const DNode&) = delete;
    ~DNode() {
        prev.Release();
        next.Release();
    }
};

template <class T>
class DList : public DObject {
public:
    using iterator = rcptr<DNode>;

    DList() = default;
    DList(const DList&) = delete;
    DList& operator=(const DList&) = delete;
    ~DList() override { Reset(); }

    iterator Begin() { return ring()->next; }
    iterator End() { return ring(); }
    bool IsEnd(const iterator& it) { return it.get() == ring().get(); }
    // Does not create the sentinel: it needs a node.
    static iterator GetNext(const iterator& it) { return it ? it->next : iterator(); }
    static iterator GetPrev(const iterator& it) { return it ? it->prev : iterator(); }
    // A counted copy of the node's value (null for the end position).
    static rcptr<T> GetValue(const iterator& it) {
        if (!it) return rcptr<T>();
        return rcptr<T>::_FromWords(it->valueRc, static_cast<T*>(it->value));
    }
    // Calls f on every value in order, without counting the nodes or the values it passes
    // (a walk the 3D engine takes every frame for every instance); f must not erase from
    // this list.
    template <class F>
    void ForEachValue(F&& f) {
        DNode* end = ring().get();
        for (DNode* n = end->next.get(); n != end; n = n->next.get()) f(*static_cast<T*>(n->value));
    }
    // The first value; null on an empty list.
    rcptr<T> GetHead() { return GetValue(Begin()); }
    int32_t GetCount() const { return count_; }

    // Inserts a copy of the handle (counted unless it is a view) before the position.
    iterator InsertBefore(const iterator& pos, const rcptr<T>& value) {
        ring();
        iterator x;
        x.Create();
        iterator p = pos; // hold the position while relinking
        x->next = p;
        x->prev = p->prev;
        rcptr<T> v = value; // adds the list's reference
        x->valueRc = v.GetRefCount();
        x->value = const_cast<void*>(static_cast<const void*>(v.get()));
        v.SetNull(); // the node owns it now
        p->prev->next = x;
        p->prev = x;
        ++count_;
        return x;
    }
    iterator AddTail(const rcptr<T>& value) { return InsertBefore(End(), value); }

    // Unlinks the element and releases its value; returns the position that followed it.
    // Given the end position, nothing changes and the end position is returned.
    iterator Erase(const iterator& it) {
        iterator s = ring();
        if (!it || it.get() == s.get()) return s;
        iterator x = it;
        x->prev->next = x->next;
        x->next->prev = x->prev;
        iterator result = x->next;
        --count_;
        // The node gives up its value: its reference is dropped, and at the last one the
        // value is destroyed by the rule its block was made with.
        DRefCount* valueRc = x->valueRc;
        x->valueRc = nullptr;
        x->value = nullptr;
        rc_detail::unref(valueRc);
        return result;
    }

    // Erases every element; a list never used stays without a sentinel.
    void Clear() {
        while (count_ != 0) Erase(Begin());
    }

    // Erases everything and drops the sentinel: the list is back in its first state.
    void Reset() {
        if (!sentinel_) return;
        Clear();
        iterator s = sentinel_;
        sentinel_.Release();
        s->next.Release(); // breaks the ring's references to itself
        s->prev.Release();
    }

private:
    const iterator& ring() {
        if (!sentinel_) {
            sentinel_.Create();
            sentinel_->next = sentinel_;
            sentinel_->prev = sentinel_;
        }
        return sentinel_;
    }
    iterator sentinel_;
    int32_t count_ = 0;
};

} // namespace noxl
