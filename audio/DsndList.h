// A playlist: sources played back to back by one stream, each with its own repeat count
// (-1 forever, n > 0 that many more times in the first pass, 0 once). Every entry shares the
// first entry's output format.
#pragma once
#include <cstdint>

#include "audio/DWave.h"
#include "base/DData.h"
#include "base/DList.h"
#include "base/DObject.h"
#include "base/rcptr.h"

namespace noxl {

class DsndList : public DObject {
public:
    struct _DATA {
        DWave wave;
        int32_t loopCount = 0;
    };

    DsndList() = default;
    ~DsndList() override;
    DsndList(const DsndList&) = delete;
    DsndList& operator=(const DsndList&) = delete;

    // Opens a new entry over the stream (the entry keeps its own view) and appends it; false
    // when the source is not recognised or its format differs from the first entry's.
    bool Add(DData& stream, int32_t loopCount);
    // Rewinds every entry and makes the first one current.
    void Reset();
    // The current entry has run out: repeats it or moves on; false when the list has run out.
    bool Next();
    // Moves past the current entry whatever its repeat count (an entry that yields nothing is
    // never repeated); false when the list has run out.
    bool Skip();
    rcptr<_DATA> GetFirst() { return entries_.GetHead(); }
    // The entry being played, null after the last.
    const rcptr<_DATA>& GetCurrent() const { return current_; }
    int32_t GetCount() const { return entries_.GetCount(); }

private:
    void advance();

    DList<_DATA> entries_;
    DList<_DATA>::iterator position_;
    rcptr<_DATA> current_;
};

} // namespace noxl
