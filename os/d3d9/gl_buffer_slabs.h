// The vertex and index buffers of a GL back end are ranges of a few large GL buffers, so that
// draws from different buffers bind the same GL buffer with the same attribute pointers and
// differ only in their base vertex and first index: the driver then has no vertex arrays to
// take again between them (on Mesa a large part of a draw that changes buffers). A buffer too
// large for a slab has a GL buffer of its own.
#pragma once
#include "os/d3d9/gl_state.h"

#include <cstdint>
#include <map>
#include <vector>

namespace os::d3d9 {

class GlBufferSlabs {
public:
    static constexpr uint32_t kSlabBytes = 8u << 20, kLargest = kSlabBytes / 4;

    struct Range {
        GLuint name = 0;
        uint32_t offset = 0;
        int32_t slab = -1;  // -1: a GL buffer of its own
    };

    // `size` bytes at an offset that is a multiple of `align`, filled from `data`.
    Range allocate(GlState& state, uint32_t size, uint32_t align, const void* data, GLenum usage) {
        Range r;
        if (size <= kLargest) {
            for (size_t i = 0; i < slabs_.size() && r.slab < 0; ++i)
                if (take(slabs_[i], size, align, &r.offset)) r.slab = int32_t(i);
            if (r.slab < 0) {
                Slab s;
                glGenBuffers(1, &s.name);
                state.bindCopyWriteBuffer(s.name);
                glBufferData(GL_COPY_WRITE_BUFFER, kSlabBytes, nullptr, GL_STATIC_DRAW);
                s.free[0] = kSlabBytes;
                slabs_.push_back(std::move(s));
                take(slabs_.back(), size, align, &r.offset);
                r.slab = int32_t(slabs_.size() - 1);
            }
            r.name = slabs_[size_t(r.slab)].name;
            state.bindCopyWriteBuffer(r.name);
            glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(r.offset), GLsizeiptr(size), data);
        } else {
            glGenBuffers(1, &r.name);
            state.bindCopyWriteBuffer(r.name);
            glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(size), data, usage);
        }
        return r;
    }

    void release(GlState& state, const Range& r, uint32_t size, uint32_t align) {
        if (r.slab < 0) {
            glDeleteBuffers(1, &r.name);
            state.bufferDeleted(r.name);
            return;
        }
        // The range given back is the one taken: from the offset to the aligned size's end.
        give(slabs_[size_t(r.slab)], r.offset, roundUp(size, align));
    }

    // With the context current: every slab goes.
    void destroy(GlState& state) {
        for (Slab& s : slabs_) {
            glDeleteBuffers(1, &s.name);
            state.bufferDeleted(s.name);
        }
        slabs_.clear();
    }

private:
    struct Slab {
        GLuint name = 0;
        std::map<uint32_t, uint32_t> free;  // offset -> bytes, no two adjacent
    };

    static uint32_t roundUp(uint32_t v, uint32_t align) { return (v + align - 1) / align * align; }

    // First fit: the lowest free range that holds the aligned size at an aligned offset. The
    // bytes skipped for the alignment stay free.
    static bool take(Slab& s, uint32_t size, uint32_t align, uint32_t* offset) {
        const uint32_t need = roundUp(size, align);
        for (auto it = s.free.begin(); it != s.free.end(); ++it) {
            const uint32_t start = it->first, bytes = it->second;
            const uint32_t at = roundUp(start, align);
            if (uint64_t(at) + need > uint64_t(start) + bytes) continue;
            s.free.erase(it);
            if (at > start) s.free[start] = at - start;
            if (at + need < start + bytes) s.free[at + need] = start + bytes - (at + need);
            *offset = at;
            return true;
        }
        return false;
    }

    static void give(Slab& s, uint32_t offset, uint32_t bytes) {
        auto next = s.free.lower_bound(offset);
        if (next != s.free.end() && offset + bytes == next->first) {
            bytes += next->second;
            next = s.free.erase(next);
        }
        if (next != s.free.begin()) {
            auto before = std::prev(next);
            if (before->first + before->second == offset) {
                before->second += bytes;
                return;
            }
        }
        s.free[offset] = bytes;
    }

    std::vector<Slab> slabs_;
};

} // namespace os::d3d9
