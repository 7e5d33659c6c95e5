// The library's own message texts, as CP932 format strings.
#pragma once

namespace noxl::msg {

const char* PackBroken();        // pack archive unreadable (%s: path)
const char* OverrideTwice();     // a second pack override
const char* BadPackName();       // bad pack number in lfmGetPackFileName (%d)
const char* BadPackExist();      // ... in lfmIsPackDataExist (%d)
const char* BadPackOpen();       // ... in lfmOpenPackData (%d)
const char* EntryMissing();      // no such entry in the pack (%s pack, %s name)
const char* CannotOpen();        // file cannot be opened (%s)
const char* CannotTell();        // position cannot be read (%s)
const char* CannotRead();        // file cannot be read (%s)
const char* BadOffsetPointer();  // a stored pointer outside its block (%s)

} // namespace noxl::msg
