// The library's exceptions, thrown and caught by value.
#pragma once
#include <cstring>

#include "base/DObject.h"

namespace noxl {

class DExcept : public DObject {
public:
    // Keeps at most 255 characters of the text.
    explicit DExcept(const char* text) {
        size_t n = text ? std::strlen(text) : 0;
        if (n > 255) n = 255;
        if (n) std::memcpy(message_, text, n);
        message_[n] = 0;
    }
    DExcept(const DExcept& o) : DObject() { std::memcpy(message_, o.message_, sizeof(message_)); }
    DExcept& operator=(const DExcept& o) {
        std::memcpy(message_, o.message_, sizeof(message_));
        return *this;
    }
    const char* GetMessage() const { return message_; }

private:
    char message_[256];
};

// The failure of a file stream whose throw flag is set, and of the archive reader.
class DExceptFile : public DExcept {
public:
    DExceptFile() : DExcept("DExceptFile") {}
    DExceptFile(const DExceptFile&) = default;
};

} // namespace noxl
