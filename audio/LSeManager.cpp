/*
 * Loads groups of sound effects described by property text, plays their slots and follows the
 * voices until they end. LoadGroup reads a group's text, creates its slots and fills each with
 * voices; Play picks a voice, puts it at the head of the active list and may chain it to a key;
 * Update retires finished voices and moves the slaved ones. A group's reference count holds one
 * for each load and one for each playing voice, so a group unloaded while it still sounds lives
 * until its last voice stops.
 */
#include "audio/LSeManager.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "audio/AudioMessages.h"
#include "base/DPath.h"
#include "base/DString.h"
#include "base/DText.h"
#include "base/LMessage.h"
#include "base/lfm.h"

using noxl::rcptr;

namespace {

constexpr size_t kTokenBytes = 1024;  // keys, values and tokens are cut to 1023 bytes
constexpr uint32_t kLogLevel = 3;

bool isLineEnd(char c) { return c == 0 || c == '\r' || c == '\n'; }

// The lengths are compared first, so a prefix such as "count" in "counter" does not match, and
// text needs no terminator.
bool equalsNoCase(const char* text, size_t length, const char* word) {
    return length == std::strlen(word) && noxl::_DStrNCompareNoCase(length, text, word) == 0;
}

std::string asciiLower(const char* text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A decimal as the C library's atoi reads it (sign, then digits, the rest ignored), or false
// when it does not fit below `limit` in magnitude.
bool readDecimal(const char* text, int64_t limit, int64_t& out) {
    // The limit itself is accepted, and text without digits reads as 0. Checking after each digit
    // keeps v far from overflow: with the largest limit used here, 0xFFFFFFFF, it stays below 2 to
    // the power 36. On false, out is left unchanged.
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t v = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        v = v * 10 + (*text - '0');
        if (v > limit) return false;
    }
    out = negative ? -v : v;
    return true;
}

// Copies a raw value (cut to 1023 bytes) and resolves its quotes and escapes.
void unquote(const char* value, int length, char* out) {
    const size_t n = std::min<size_t>(length > 0 ? size_t(length) : 0, kTokenBytes - 1);
    std::memcpy(out, value, n);
    out[n] = 0;
    noxl::DTextGetString(out, kTokenBytes, out);
}

uint32_t parseFlags(const char* words) {
    uint32_t flags = 0;
    const char* c = words;
    char word[kTokenBytes];
    while (*c) {
        noxl::DTextGetToken(c, word, sizeof(word));
        const size_t n = std::strlen(word);
        if (equalsNoCase(word, n, "3d")) flags |= LSeManager::kFlag3d;
        else if (equalsNoCase(word, n, "voice")) flags |= LSeManager::kFlagVoice;
        else if (equalsNoCase(word, n, "slave")) flags |= LSeManager::kFlagSlave;
        else if (equalsNoCase(word, n, "stop")) flags |= LSeManager::kFlagStop;
        if (n == 0) break;
    }
    // Voice and slave mean nothing without 3d and are dropped, while stop stands alone: "slave
    // stop" yields just kFlagStop.
    if (!(flags & LSeManager::kFlag3d)) flags &= ~(LSeManager::kFlagVoice | LSeManager::kFlagSlave);
    return flags;
}

} // namespace

LSeManager::~LSeManager() { Release(); }

// The key=value pairs of the rest of the line.
void LSeManager::readPairs(const char*& cursor, _SEINFO& into, const char* file) {
    // Only the keys found on the line overwrite fields of into, so whatever the caller put there
    // beforehand serves as the default. Unknown keys and keys without a value are skipped.
    bool lineEnd = false;
    while (!lineEnd && !isLineEnd(*cursor)) {
        const char* key = nullptr;
        const char* value = nullptr;
        int keyLength = 0, valueLength = 0;
        const char* before = cursor;
        noxl::DTextGetKeyValue(cursor, &key, &keyLength, &value, &valueLength, &lineEnd);
        // A cursor that did not move would repeat the same read forever.
        if (cursor == before) break;
        if (!value) continue;
        const size_t k = std::min<size_t>(size_t(keyLength), kTokenBytes - 1);
        char text[kTokenBytes];
        unquote(value, valueLength, text);
        if (equalsNoCase(key, k, "count")) {
            int64_t n = 0;
            if (!readDecimal(text, kMaxVoices, n)) lFatalError(noxl::audiomsg::BadCount(), file, text);
            // A negative count is ignored and the inherited one stays.
            if (n >= 0) into.count = static_cast<uint32_t>(n);
        } else if (equalsNoCase(key, k, "flags")) {
            into.flags = parseFlags(text);
        } else if (equalsNoCase(key, k, "priority")) {
            int64_t n = 0;
            if (!readDecimal(text, 0xFFFFFFFFll, n)) lFatalError(noxl::audiomsg::BadCount(), file, text);
            // The cast turns -1 into 0xFFFFFFFF, the same value LoadGroup uses as the default
            // priority.
            into.priority = static_cast<uint32_t>(n);
        } else if (equalsNoCase(key, k, "name")) {
            noxl::DStrCopyN(into.name, text, sizeof(into.name));
        }
    }
}

// The wave's path is built from the folder of the group's name and the slot's name. When the file
// is absent or no first voice can be made, count becomes 0, which makes Play ignore the slot.
void LSeManager::loadSlotVoices(_GROUPINFO& group, _SEINFO& slot) {
    char folder[noxl::kPathBufferSize];
    char path[noxl::kPathBufferSize];
    char key[noxl::kPathBufferSize];
    noxl::DPathSplit(group.name, folder, nullptr, nullptr);
    noxl::DPathMake(folder, path, slot.name, "wav");
    lfmGetPackFileName(pack_, key, path);
    if (!lfmIsPackDataExist(pack_, path)) {
        lLog(kLogLevel, "[LSeManager::LoadGroup] can't find se file \"%s\"", key);
        slot.count = 0;
        return;
    }
    rcptr<noxl::DsndBuffer> first;
    if (sound_) {
        noxl::DData stream;
        lfmOpenPackData(pack_, stream, path);
        // This voice only loads the sound, or finds it already loaded under the same key. It keeps
        // the sound listed while the slot's own voices are made from it, and is released
        // afterwards; the sound then lives on through those voices. The two low flag bits are the
        // request flags that DsndManager knows.
        first = sound_->CreateBuffer(key, stream, slot.flags & 3, slot.priority);
    }
    if (!first) {
        slot.count = 0;
        return;
    }
    slot.voices.Create(slot.count);
    for (uint32_t i = 0; i < slot.count; ++i) {
        _VOICEINFO& v = slot.voices[i];
        v.slot = &slot;
        // A voice that can't be made leaves a null buffer here, which the playing and stopping
        // code checks for.
        v.buffer = sound_->CreateBufferFromLoaded(key, slot.flags & 3, slot.priority);
    }
    first->Release();
}

LSeManager::_GROUPINFO* LSeManager::LoadGroup(const char* name) {
    if (!name) name = "";
    if (groups_.GetCount() != 0) {
        for (auto it = groups_.Begin(); !groups_.IsEnd(it); it = noxl::DList<_GROUPINFO>::GetNext(it)) {
            _GROUPINFO* g = static_cast<_GROUPINFO*>(it->value);
            // The same name in another pack is a different group. A hit only adds a reference, so
            // each successful load needs its own UnloadGroup.
            if (g->pack == pack_ && noxl::DStrCompareNoCase(g->name, name) == 0) {
                ++g->references;
                lLog(kLogLevel, "[LSeManager::LoadGroup] found prop file \"%s\"/%u", name, g->references);
                return g;
            }
        }
    }
    rcptr<_GROUPINFO> handle = rcptr<_GROUPINFO>::Make();
    _GROUPINFO& group = *handle;
    group.pack = pack_;
    noxl::DStrCopyN(group.name, name, sizeof(group.name));
    group.references = 1;
    group.node = groups_.AddTail(handle);

    char path[noxl::kPathBufferSize];
    noxl::DPathMake(nullptr, path, group.name, "prp");
    rcptr<char> text;
    std::string file;
    {
        noxl::DData stream;
        lfmOpenPackData(pack_, stream, path);
        // Copied because the stream closes with this block, while the parsing below still names
        // the file in its messages.
        file = stream.GetName();
        const int64_t size = stream.GetSize();
        if (size < 0) lFatalError(noxl::audiomsg::CannotSize(), stream.GetName());
        // The extra byte holds the terminating zero that the parsing loops stop at.
        text.Allocate(size_t(size) + 1);
        if (size > 0 && stream.Read(size, text.get()) != size) lFatalError(noxl::audiomsg::CannotRead(), stream.GetName());
        text[size_t(size)] = 0;
        lLog(kLogLevel, "[LSeManager::LoadGroup] load prop file\"%s\"", path);
    }

    // First pass: the slot count from every "@se" token, the defaults from "@prop"; and the
    // first line that begins with each header, for the second pass.
    _SEINFO defaults;
    defaults.count = 1;
    defaults.priority = 0xFFFFFFFFu;
    // The pointers lead into text, just behind each header token, so text has to outlive the
    // second pass.
    std::unordered_map<std::string, const char*> headers;
    uint32_t slotCount = 0;  // the group's count is set with its slots, so a fatal stop leaves none
    char token[kTokenBytes];
    const char* c = text.get();
    bool lineStart = true;
    while (*c) {
        if (*c == '\r' || *c == '\n') {
            noxl::DTextNextLine(c);
            lineStart = true;
            continue;
        }
        noxl::DTextGetToken(c, token, sizeof(token));
        const size_t n = std::strlen(token);
        if (n >= 3 && noxl::_DStrNCompareNoCase(3, token, "@se") == 0) {
            int64_t slot = 0;
            if (!readDecimal(token + 3, kMaxSlots - 1, slot)) lFatalError(noxl::audiomsg::BadSlot(), file.c_str(), token);
            // The highest number decides: a lone "@se7" gives eight slots, and 0 to 6 get just the
            // defaults.
            if (slot >= 0 && slotCount < uint32_t(slot) + 1) slotCount = uint32_t(slot) + 1;
            // emplace keeps the first entry, so a later line with the same header does not replace
            // it. Lower case makes "@SE3" match the name built in the second pass.
            if (lineStart) headers.emplace(asciiLower(token), c);
        } else if (equalsNoCase(token, n, "@prop")) {
            // Slots take the defaults only after the whole text has been read, so a "@prop" line
            // also applies to slots written above it.
            readPairs(c, defaults, file.c_str());
        }
        lineStart = false;
        if (n == 0 && !isLineEnd(*c)) ++c;  // never stall on a character no token takes
    }
    lLog(kLogLevel, "[LSeManager::LoadGroup] load prop(max: %d, count: %d, flags: %x, pri: %x)", slotCount,
         defaults.count, defaults.flags, defaults.priority);

    // Created once at the final size, because voices keep the address of their slot and slots that
    // of their group.
    group.slots.Create(slotCount);
    group.slotCount = slotCount;
    for (uint32_t j = 0; j < group.slotCount; ++j) {
        _SEINFO& slot = group.slots[j];
        slot.group = &group;
        slot.flags = defaults.flags;
        slot.priority = defaults.priority;
        slot.count = defaults.count;
        char header[32];
        std::snprintf(header, sizeof(header), "@se%u", j);
        auto found = headers.find(header);
        if (found != headers.end()) {
            const char* pairs = found->second;
            readPairs(pairs, slot, file.c_str());
        }
        lLog(kLogLevel, "[LSeManager::LoadGroup] load se%d(name: \"%s\" count: %u, flags: %x, pri: %x)", j, slot.name,
             slot.count, slot.flags, slot.priority);
        // A slot without a name or with a count of 0 gets no voices and stays silent.
        if (slot.count > 0 && slot.name[0]) loadSlotVoices(group, slot);
    }
    return &group;
}

// With more than one reference this only counts down and returns what is left. The last one stops
// any voice still marked as playing and frees the group, so the pointer must not be used after a
// return of 0.
uint32_t LSeManager::UnloadGroup(_GROUPINFO* group) {
    if (!group) return 0;
    if (group->references > 1) return --group->references;
    lLog(kLogLevel, "[LSeManager::UnloadGroup] unloaded");
    for (uint32_t j = 0; j < group->slotCount; ++j) {
        _SEINFO& slot = group->slots[j];
        if (!slot.voices) continue;
        // The references are not dropped here, since that would call back into UnloadGroup for the
        // group being unloaded.
        for (uint32_t i = 0; i < slot.count; ++i) stopVoice(&slot.voices[i], false);
    }
    group->references = 0;
    // Copied out because the erase can destroy the group that holds it.
    const noxl::DList<_GROUPINFO>::iterator node = group->node;
    groups_.Erase(node);
    return 0;
}

void LSeManager::UnloadGroups(_GROUPLIST& list) {
    for (uint32_t i = 0; i < list.count; ++i) UnloadGroup(list.groups[i]);
}

// The factor is applied only on the way out; the stored velocity stays unscaled, as Update adds it
// to the position.
void LSeManager::handOver(_VOICEINFO& v) {
    if (!v.buffer) return;
    v.buffer->SetPosition(v.position[0], v.position[1], v.position[2]);
    v.buffer->SetVelocity(v.velocity[0] * velocityFactor_, v.velocity[1] * velocityFactor_,
                          v.velocity[2] * velocityFactor_);
}

void LSeManager::Play(_GROUPINFO* group, const float* emitter, int32_t slotNumber, const void* key) {
    // The cast also rejects negative numbers: -1 becomes 4294967295.
    if (!group || static_cast<uint32_t>(slotNumber) >= group->slotCount) return;
    _SEINFO& slot = group->slots[static_cast<uint32_t>(slotNumber)];
    if (slot.count == 0 || !slot.voices) return;
    // Age counts the plays of this slot since a voice was last started. When all are busy the
    // highest age is taken: with two voices started in the order 0, 1, a third play sees ages 2
    // and 1 and takes voice 0.
    for (uint32_t i = 0; i < slot.count; ++i) ++slot.voices[i].age;
    _VOICEINFO* chosen = nullptr;
    for (uint32_t i = 0; i < slot.count && !chosen; ++i)
        if (!(slot.voices[i].state & 1)) chosen = &slot.voices[i];
    if (!chosen) {
        chosen = &slot.voices[0];
        for (uint32_t i = 1; i < slot.count; ++i)
            if (slot.voices[i].age > chosen->age) chosen = &slot.voices[i];
    }
    _VOICEINFO& v = *chosen;
    // This drops the old sound's reference before the new one is added. The caller must therefore
    // still hold its own load of the group, or the group and v could be freed here.
    if (v.state & 1) _StopVoice(&v);
    ++group->references;
    v.state |= 1;
    v.age = 0;
    v.emitter = emitter;
    if (slot.flags & kFlag3d) {
        // The emitter is read as floats, position at 0 to 2 and velocity at 6 to 8. Its address is
        // kept in the voice and read again by Update for slaved slots, so it has to stay valid
        // until the voice stops or StopKey clears it.
        for (int k = 0; k < 3; ++k) {
            v.position[k] = emitter ? emitter[k] : 0.0f;
            v.velocity[k] = emitter ? emitter[6 + k] : 0.0f;
        }
        handOver(v);
    }
    uint32_t index = 0;
    // Play flags of 0 mean one pass without looping, and the rewind is needed because PlayVoice
    // starts at the current position. If nothing could be started the voice is still listed, and
    // the next Update finds it not playing and stops it.
    if (v.buffer && v.buffer->_PickVoice(&index)) {
        v.buffer->PlayFlags(index) = 0;
        v.buffer->GetVoice(index)->setCurrentPosition(0);
        v.buffer->PlayVoice(index);
    }
    v.activePrev = nullptr;
    v.activeNext = active_;
    if (active_) active_->activePrev = &v;
    active_ = &v;
    v.key = -1;
    // Only slots with slave or stop are chained to a key, as StopKey has nothing to do for the
    // others.
    if (!(slot.flags & (kFlagSlave | kFlagStop)) || !key) return;
    uint32_t k = 0;
    while (k < keyCount_ && keys_[k].owner != key) ++k;
    if (k == keyCount_) {
        if (keyCount_ >= kMaxKeys) lFatalError("%s", noxl::audiomsg::KeyLimit());
        keys_.Grow(keyCount_ + 1);
        keys_[keyCount_] = {key, nullptr};
        ++keyCount_;
    }
    // An index rather than an address, so the link survives when the table grows or an entry
    // moves.
    v.key = static_cast<int32_t>(k);
    v.keyPrev = nullptr;
    v.keyNext = keys_[k].first;
    if (v.keyNext) v.keyNext->keyPrev = &v;
    keys_[k].first = &v;
}

void LSeManager::_StopVoice(_VOICEINFO* voice) { stopVoice(voice, true); }

void LSeManager::stopVoice(_VOICEINFO* voice, bool dropReference) {
    // A voice that is not playing is left alone, so a second stop can't drop a second reference.
    if (!voice || !(voice->state & 1)) return;
    _VOICEINFO& v = *voice;
    v.state &= ~1u;
    if (v.buffer) {
        for (uint32_t i = 0; i < v.buffer->GetVoiceCount(); ++i) {
            if (os::sound::Buffer* b = v.buffer->GetVoice(i)) b->stop();
            v.buffer->State(i) = noxl::DsndBuffer::kStateIdle;
        }
    }
    v.emitter = nullptr;
    if (v.activePrev) v.activePrev->activeNext = v.activeNext;
    else active_ = v.activeNext;
    if (v.activeNext) v.activeNext->activePrev = v.activePrev;
    v.activePrev = v.activeNext = nullptr;
    if (v.key >= 0) {
        const uint32_t k = static_cast<uint32_t>(v.key);
        if (v.keyPrev) v.keyPrev->keyNext = v.keyNext;
        else keys_[k].first = v.keyNext;
        if (v.keyNext) v.keyNext->keyPrev = v.keyPrev;
        if (!keys_[k].first) {
            // Entries stay dense: the last one takes the emptied place.
            const uint32_t last = keyCount_ - 1;
            // With three keys and k = 0, entry 2 moves to place 0, its voices change their key
            // from 2 to 0, and the count becomes 2. Without the renumbering they would later
            // unlink from the wrong entry.
            if (k != last) {
                keys_[k] = keys_[last];
                for (_VOICEINFO* p = keys_[k].first; p; p = p->keyNext) p->key = static_cast<int32_t>(k);
            }
            keys_[last] = {};
            --keyCount_;
        }
        v.key = -1;
        v.keyPrev = v.keyNext = nullptr;
    }
    // Comes last, because it may free the group and with it the voice itself.
    if (dropReference) UnloadGroup(v.slot->group);
}

void LSeManager::Update() {
    for (_VOICEINFO* v = active_; v;) {
        // Saved first, since stopping v clears its links and may free its group. The next voice
        // survives that, because it holds a reference to its own group while it plays.
        _VOICEINFO* next = v->activeNext;
        if (!v->buffer || !v->buffer->IsPlaying()) {
            _StopVoice(v);
        } else if (v->slot->flags & kFlagSlave) {
            for (int k = 0; k < 3; ++k) {
                if (v->emitter) {
                    v->position[k] = v->emitter[k];
                    v->velocity[k] = v->emitter[6 + k];
                } else {
                    // A slaved voice that has lost its emitter drifts on by its last velocity, one
                    // step per call: from 10 with velocity 2 to 12, then 14.
                    v->position[k] += v->velocity[k];
                }
            }
            handOver(*v);
        }
        v = next;
    }
}

// Called when the key's owner no longer stands behind its sounds: voices of stop slots end, while
// the others lose their emitter and play out, still chained to the key.
void LSeManager::StopKey(const void* key) {
    uint32_t k = 0;
    while (k < keyCount_ && keys_[k].owner != key) ++k;
    if (k == keyCount_) return;
    for (_VOICEINFO* v = keys_[k].first; v;) {
        // The table is not read again inside the loop, since stopping the chain's last voice may
        // move another key into place k.
        _VOICEINFO* next = v->keyNext;
        v->emitter = nullptr;
        if (v->slot->flags & kFlagStop) _StopVoice(v);
        v = next;
    }
}

// Each stop moves active_ on, so the loop ends with an empty list. Voices live in the memory of
// their groups, so they are stopped before the groups are cleared, and the sound manager's handle
// is let go last.
void LSeManager::Release() {
    while (active_) _StopVoice(active_);
    keys_.Free();
    keyCount_ = 0;
    groups_.Clear();
    sound_.Release();
}
