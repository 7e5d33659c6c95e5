// The library's own message texts, as CP932 format strings.
#pragma once
#include <string>

#include "os/text/cp932.h"

// Defines fn() giving a message text written here in UTF-8 as CP932, converted once on first
// use. Every message module (the library's, the game's) makes its texts with it.
#define NOXL_CP932_MESSAGE(fn, text)                        \
    const char* fn() {                                      \
        static const std::string s = os::utf8ToCp932(text); \
        return s.c_str();                                   \
    }

namespace noxl::msg {

const char* PackBroken();        // pack archive unreadable (%s: path)
const char* OverrideTwice();     // a second pack override
const char* BadPackName();       // bad pack number in lfmGetPackFileName (%d)
const char* BadPackExist();      // ... in lfmIsPackDataExist (%d)
const char* BadPackOpen();       // ... in lfmOpenPackData (%d)
const char* EntryMissing();      // no such entry in the pack (%s pack, %s name)
const char* CannotOpen();        // file cannot be opened (%s)
const char* CannotTell();        // position cannot be read (%s)
const char* CannotRead();        // file cannot be read, or holds a pointer outside its block (%s)

} // namespace noxl::msg
