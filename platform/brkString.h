// UTF-16 string helpers: bounded copy and append, equality with and without case, lower-casing,
// the printf-style formatter, character classes aware of full-width forms, the option-line
// tokenizer, UTF-8 conversion and the framework path form ('/' separators, absolute paths
// begin with '/', drives as //C:/x, network paths as //host/x).
//
// Bounded output: helpers that write a buffer of n units write at most n - 1 units and
// terminate when n >= 1; they return the length the whole result needs.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "platform/brkCore.h"

uint32_t brkStrLen(const char16_t* s);
// Copies at most n - 1 units and terminates; returns the position in src after the last unit
// copied. n below 2 gives an empty string.
const char16_t* brkStrCopy(const char16_t* src, uint32_t n, char16_t* dst);
// Appends src to dst within a buffer of n units; returns the length the whole result needs.
uint32_t brkStrCat(uint32_t n, char16_t* dst, const char16_t* src);
bool brkStrEqual(const char16_t* a, const char16_t* b);
// Case folds ASCII A-Z and full-width U+FF21-U+FF3A only.
bool brkStrEqualNoCase(const char16_t* a, const char16_t* b);
void brkStrLower(char16_t* s);
char16_t brkCharLower(char16_t c);

// printf through our own UTF-16 formatter. "%s" takes a CP932 string, "%ls" UTF-16, "%c" a
// CP932 byte, "%lc" a UTF-16 unit; d i u x X o c e E f F g G a A p and %% with the usual flags,
// width, precision, '*' and the length modifiers hh h l ll L z j t I32 I64. Numbers always
// format in the C numeric locale. A result that needs n units or more, or a bad format,
// gives the empty text. Returns the units written.
uint32_t brkStrPrintf(char16_t* buffer, uint32_t n, const char16_t* format, ...);
uint32_t brkStrVPrintf(char16_t* buffer, uint32_t n, const char16_t* format, va_list args);

void brkStrInit();
void brkStrExit();
// The program's own multibyte code page becomes CP932; always succeeds here.
bool _brkStrSelectJapanese();

bool brkCharIsDigit(char16_t c);
bool brkCharIsBlank(char16_t c);
bool brkCharIsInvisible(char16_t c);

// First unit that is neither blank nor invisible.
const char16_t* brkStrSkipBlank(const char16_t* s);
// Reads one token into out (n units): quotes '"' and U+201D group blanks, '\' and U+FFE5
// make the next unit literal, NUL/LF/CR end it, and so does '='/U+FF1D with stopAtEquals.
const char16_t* brkStrReadToken(const char16_t* s, char16_t* out, uint32_t n, bool stopAtEquals);
// Skips one "key" or "key=value" item and the blanks after it.
const char16_t* brkStrSkipOption(const char16_t* s);

// UTF-16 to UTF-8. Reads at most srcUnits units (stopping at NUL); a surrogate pair becomes
// one 4-byte sequence, a lone surrogate half its own three bytes. Sequences are written while
// out has room for them and a terminator. Returns the bytes the whole input needs.
uint32_t brkUtf8Encode(uint8_t* out, uint32_t outSize, uint32_t* unitsEncoded, const char16_t* src,
                       uint32_t srcUnits);
// UTF-8 to UTF-16 over at most srcBytes bytes, stopping at NUL or at a sequence cut short.
// 4-byte sequences become '?'. A lead byte not followed by continuation bytes, and any other
// byte, gives the unit of its own value. Units are stored while there is room for them and a
// terminator. Returns the sequences decoded.
uint32_t brkUtf8Decode(char16_t* out, uint32_t outUnits, uint32_t* bytesConsumed, const uint8_t* src,
                       uint32_t srcBytes);

bool brkPathIsSeparator(char16_t c);
const char16_t* brkPathFirstSeparator(const char16_t* s);
const char16_t* brkPathLastSeparator(const char16_t* s);
// Native to framework form: "\\host\x" and "//host/x" give //host/x, "C:\x" gives //C:/x,
// anything else has its separators turned into '/'.
uint32_t brkPathFromNative(uint32_t n, char16_t* out, const char16_t* native);
// Framework to native form of this system (POSIX, so '/' stays the separator): //C:/x gives
// C:/x, //host/x stays //host/x, a POSIX path stays as it is.
uint32_t brkPathToNative(const char16_t* path, uint32_t n, char16_t* out);
// Resolves leading ./ and ../ of a relative path against base (null: the module folder).
uint32_t brkPathAbsolute(const char16_t* base, char16_t* out, uint32_t n, const char16_t* path);
constexpr uint32_t BRENK_PATH_SHORT = 128;
// folder + '/' + name + '.' + extension into 128 units.
uint32_t brkPathJoin(const char16_t* folder, char16_t* out, const char16_t* name, const char16_t* extension);
// Everything up to and including the last '/', into 128 units.
uint32_t brkPathFolder(char16_t* out, const char16_t* path);
uint32_t brkPathReplaceExt(uint32_t n, char16_t* out, const char16_t* path, const char16_t* extension);
