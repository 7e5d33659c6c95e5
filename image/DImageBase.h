// What the image class takes from the base library: the object root and the pixel
// handle, a reference-counted handle to a byte block (or a non-owning view).
#pragma once
#include "base/DObject.h"
#include "base/rcptr.h"

namespace noxl {

using DImagePixelHandle = rcptr<char>;

} // namespace noxl
