// Root of the library's classes: one virtual operation, the destructor, so that any object
// can be destroyed through a handle to its base.
#pragma once

namespace noxl {

class DObject {
public:
    DObject() = default;
    DObject(const DObject&) = default;
    DObject& operator=(const DObject&) = default;
    virtual ~DObject() = default;
};

} // namespace noxl
