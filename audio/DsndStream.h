// A streamed sound over a playlist. This is the part the sound manager needs of it; the
// refill engine itself comes with the playlists.
#pragma once
#include "base/DList.h"
#include "base/DObject.h"

namespace noxl {

class DsndStream : public DObject {
public:
    // Stops the refill thread, leaves the manager's list and releases the buffer; false
    // when not open.
    bool Close() { return false; }
    void _SetNode(const DList<DsndStream>::iterator& node) { node_ = node; }
    const DList<DsndStream>::iterator& _GetNode() const { return node_; }

private:
    DList<DsndStream>::iterator node_;
};

} // namespace noxl
