// The audio subsystem's own message texts, as CP932 format strings.
#pragma once

namespace noxl::audiomsg {

const char* CannotSize();   // the size of a group file cannot be read (%s: stream name)
const char* CannotRead();   // a group file cannot be read (%s)
const char* KeyLimit();     // the owner-key list is full
const char* BadSlot();      // a slot number out of range (%s file, %s token)
const char* BadCount();     // a voice count out of range (%s file, %s value)

} // namespace noxl::audiomsg
