// The device's weak lists of buffer and shader records: each element is a non-owning handle,
// so a record lives only while its users hold it, and its destructor takes it off the list.
// Every record type has `owner` and `_Release()` (drops its device object).
#pragma once
#include "base/DList.h"
#include "base/rcptr.h"

namespace l3d {

template <class R>
void ListRecord(noxl::DList<R>& list, R* record) {
    list.AddTail(noxl::rcptr<R>::View(record));
}

// Erases the first element holding the record; a record that is not listed changes nothing.
template <class R>
void UnlistRecord(noxl::DList<R>& list, R* record) {
    for (auto it = list.Begin(); !list.IsEnd(it); it = it->next) {
        if (it->value == record) {
            list.Erase(it);
            return;
        }
    }
}

// Empties the list: every record drops its device object and is detached; the records live
// on, empty, while handles to them remain. The list is left in its first state.
template <class R>
void DetachAll(noxl::DList<R>& list) {
    while (list.GetCount() != 0) {
        auto first = list.Begin();
        R* r = static_cast<R*>(first->value);
        r->_Release();
        r->owner = nullptr;
        list.Erase(first);
    }
    list.Reset();
}

} // namespace l3d
