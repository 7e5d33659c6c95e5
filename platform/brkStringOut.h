// Internal: the bounded-output writer shared by the string and path helpers. It writes at
// most n - 1 units, always terminates when n >= 1, and counts what the whole result needs.
#pragma once
#include <cstdint>
#include <string>

namespace brk_detail {

class BoundedOut {
public:
    BoundedOut(char16_t* out, uint32_t n) : out_(out), n_(n) {
        if (n_ >= 1 && out_) out_[0] = 0;
    }
    void put(char16_t c) {
        if (out_ && needed_ + 1 < n_) {
            out_[needed_] = c;
            out_[needed_ + 1] = 0;
        }
        ++needed_;
    }
    void put(const char16_t* s) {
        if (!s) return;
        for (; *s; ++s) put(*s);
    }
    void put(const char16_t* s, const char16_t* end) {
        for (; s < end; ++s) put(*s);
    }
    // Length the whole result needs (the terminator not counted).
    uint32_t needed() const { return needed_; }

private:
    char16_t* out_;
    uint32_t n_;
    uint32_t needed_ = 0;
};

// The whole result of a bounded helper, never cut: call(out, n) is asked once for the size
// the result needs and once more into a buffer of that size.
template <class Call>
std::u16string whole(Call call) {
    std::u16string out(call(nullptr, 0u), u'\0');
    call(out.data(), static_cast<uint32_t>(out.size() + 1));
    return out;
}

} // namespace brk_detail
