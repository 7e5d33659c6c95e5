// The pack registry: pack number + name -> data. A pack is a "DMF " archive found on disk
// beside the application, a folder of plain files under the application folder, or whatever
// an installed LFmOverride serves. Also the position-keyed readers of the engine's data
// files (each byte XORed with the low 8 bits of its position in the stream).
// Every failure is fatal: lFatalError reports it and raises LExceptGame.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/DData.h"
#include "base/DMFile.h"
#include "base/DObject.h"
#include "base/DString.h"
#include "base/rcptr.h"

// The game's replacement of the registry's look-up and opening.
class LFmOverride : public noxl::DObject {
public:
    virtual bool IsDataExist(const char* path) = 0;
    // Opens the stream on the named data. The registry passes flags 1 (read) and ignores the
    // result: an implementation opens the stream or ends the run itself.
    virtual bool OpenData(noxl::DData& stream, const char* path, uint32_t flags) = 0;
};

struct _PACKINFO {
    noxl::DString name;
    noxl::rcptr<noxl::DMFile> file; // the archive, or null for a folder pack
};

// Registers a pack by name (case-free: the same name gives the same number).
int lfmRegistPack(const char* name);
// Installs the override; a second one while one is installed is fatal. Null releases it.
void lfmRegistOverride(const noxl::rcptr<LFmOverride>& override);
// Empties the registry: no packs, storage released, override released.
void lfmClearPack();
int lfmGetPackCount();

// The name as the pack's back end sees it, for messages, into result (a path buffer of 264
// bytes); returns result.
char* lfmGetPackFileName(int pack, char* result, const char* name);
bool lfmIsPackDataExist(int pack, const char* name);
// result = the name when it exists, else the first name + '.' + extension of the
// ':'-separated list that exists; false (result = the name) when none does.
bool lfmFindPackData(char* result, int pack, const char* name, const char* extensions);
// Opens the (closed) stream on the data; never returns failure.
void lfmOpenPackData(int pack, noxl::DData& stream, const char* name);
void _lfmOpenFile(const char* path, noxl::DData& stream);

// The application folder (drive and directory, '/' separators, ending in '/') under which
// folder packs and pack archives are found. Set at start-up.
void lfmSetApplicationFolder(const char* folder);
const char* lfmGetApplicationFolder();

// Position-keyed readers (little-endian values).
void lfmReadBytes(void* buffer, int64_t n, noxl::DData& stream);
int32_t lfmReadInt(noxl::DData& stream);
float lfmReadFloat(noxl::DData& stream);
uint8_t lfmReadByte(noxl::DData& stream);
// 4 bytes without the position key.
uint32_t lfmReadPlainInt(noxl::DData& stream);
// A length, then that many bytes. A negative length or one beyond the data left is the read
// failure.
void lfmReadString(noxl::DData& stream, noxl::DString& string);

struct LFmOffsetPointer {
    void* pointer = nullptr;
    int32_t value = 0;
};
// Reads p, b and x; out = {base + (p - b), x}, or {null, 0} when p is 0. The target must lie
// inside the block of blockSize bytes at base, else it is the read failure.
void lfmReadOffsetPointer(LFmOffsetPointer& out, noxl::DData& stream, void* base, size_t blockSize);
