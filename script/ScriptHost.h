// The registry of a group of script VMs: it owns them, interns their folder names in one pool,
// and paces Squirrel's full collection at one VM every 181 steps.
#pragma once
#include <cstdint>

#include "platform/brkContainer.h"
#include "squirrel/squirrel.h"

class ScriptVM;

class ScriptHost {
public:
    // Steps that only count down between two collections.
    static constexpr uint32_t kCollectInterval = 180;

    ScriptHost();
    // Clears what is left (owners normally call clear themselves).
    ~ScriptHost();
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    // The VM of the first link, null when there is none.
    ScriptVM* firstVM();
    uint32_t vmCount() const { return vms_.count; }
    // The pooled copy of folder: at most 127 units, lower-cased (ASCII and full-width A-Z),
    // with a final '/' when there is room. Equal folders give the same pointer until clear.
    const char16_t* internFolder(const char16_t* folder);
    // Destroys every VM, then the folder pool, then empties the list.
    void clear();
    // One frame of collection pacing.
    void collectStep();

    // What a collection step runs on the chosen VM (sq_collectgarbage unless replaced; tests
    // observe the pacing through it). Null restores the default.
    typedef void (*Collector)(HSQUIRRELVM vm);
    void setCollector(Collector collector);

    uint32_t countdown() const { return countdown_; }

    // The object this host's VMs serve, set by whoever owns the host (the match's Engine), or
    // null. A VM's owner words are untyped; natives compare them with this before trusting
    // their type.
    void setContext(void* context) { context_ = context; }
    void* context() const { return context_; }

private:
    friend class ScriptVM;
    void link(ScriptVM* vm);
    void unlink(ScriptVM* vm);

    BRENK_LIST vms_;
    BRENK_HASH folders_;
    uint32_t countdown_;
    BRENK_LIST_NODE* cursor_;
    bool poolLive_;
    Collector collector_;
    void* context_ = nullptr;
};
