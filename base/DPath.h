// '/'-separated Shift-JIS paths in fixed 264-byte buffers (at most 263 characters and a
// terminator). A null output pointer skips that output; every result is cut to fit.
#pragma once
#include <cstddef>
#include <string>

#include "base/DString.h"

namespace noxl {

inline constexpr size_t kPathBufferSize = 264;
inline constexpr size_t kPathMaxLength = kPathBufferSize - 1;

// Directory (ending in '/' when not empty, all separators '/'), name without extension,
// extension without its dot.
void DPathSplit(const char* path, char* directory, char* name, char* extension);
// DPathSplit, then a leading drive prefix ("C:") moves from the directory to `drive`.
void DPathSplitDrive(const char* path, char* directory, char* name, char* drive);
// directory + '/' + name + '.' + extension, every '\\' turned into '/'. Null parts are empty.
void DPathMake(const char* directory, char* result, const char* name, const char* extension);
// path = prefix + path, cut to 263 characters; a null prefix changes nothing.
void DPathPrepend(const char* prefix, char* path);
// Resolves a path against a base folder ("." and ".." climb the base).
DString& DPathCombine(const char* path, DString& result, const char* base);
// Every '\\' that is a character of its own becomes '/'.
void DPathToSlash(char* buffer);
// True for an existing regular file.
bool DPathIsFile(const char* path);
// The file-system form of a path: UTF-8, '/' separators.
std::string DPathToNative(const char* path);

} // namespace noxl
