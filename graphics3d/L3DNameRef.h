// A name held by a model record: a pointer into the name pool of the record that owns the
// list, and a length. The empty reference is {null, 0}. The text is not terminated.
#pragma once
#include <cstdint>

struct L3D_NAMEREF {
    const char* text = nullptr;
    int32_t length = 0;

    bool IsEmpty() const { return text == nullptr; }
};
