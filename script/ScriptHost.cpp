/*
 * Keeps a group of script VMs in a linked list, pools their folder names and spreads garbage
 * collection over time. VMs enter and leave through link and unlink, and collectStep walks the
 * same list with cursor_, so a removal may have to move the cursor too. clear empties list and
 * pool, and a later internFolder starts a new pool.
 */
#include "script/ScriptHost.h"

#include "platform/brkCore.h"
#include "platform/brkString.h"
#include "script/ScriptVM.h"

namespace {

void collectGarbage(HSQUIRRELVM vm) {
    sq_collectgarbage(vm);
}

// The pool's keys and values are the same heap strings, freed once through the value.
void freePooled(void* user, void* pointer) {
    brkAllocatorFree(static_cast<BRENK_ALLOCATOR*>(user), pointer);
}

constexpr uint32_t kFolderUnits = 128;

} // namespace

ScriptHost::ScriptHost() : countdown_(kCollectInterval), poolLive_(true), collector_(collectGarbage) {
    brkListInit(&vms_, ScriptVM::linkOffset(), nullptr, nullptr);
    brkHashCreate(&folders_, 256, freePooled);
    cursor_ = brkListHead(&vms_);
}

ScriptHost::~ScriptHost() {
    clear();
}

ScriptVM* ScriptHost::firstVM() {
    if (vms_.count == 0) return nullptr;
    return static_cast<ScriptVM*>(brkListItem(&vms_, vms_.next));
}

const char16_t* ScriptHost::internFolder(const char16_t* folder) {
    if (!poolLive_) {
        // Interning after clear starts a new pool, so the host stays usable.
        brkHashCreate(&folders_, 256, freePooled);
        poolLive_ = true;
    }
    char16_t local[kFolderUnits];
    brkStrCopy(folder ? folder : u"", kFolderUnits, local);
    brkStrLower(local);
    uint32_t len = brkStrLen(local);
    // Testing len == 0 first keeps local[len - 1] in bounds. "Data/Ai" becomes "data/ai/", while
    // 127 units without a slash stay as they are.
    if ((len == 0 || local[len - 1] != u'/') && len + 1 < kFolderUnits) {
        local[len++] = u'/';
        local[len] = 0;
    }
    if (void* pooled = brkHashFind(&folders_, local)) return static_cast<const char16_t*>(pooled);
    auto* copy = static_cast<char16_t*>(brkMemCheck(brkAllocatorAlloc(nullptr, (len + 1) * sizeof(char16_t))));
    if (!copy) return nullptr;
    brkStrCopy(local, len + 1, copy);
    brkHashInsert(&folders_, copy, copy);
    return copy;
}

void ScriptHost::clear() {
    while (vms_.count != 0) firstVM()->destroy();
    // The destructor calls clear again, so the flag prevents a second destroy of the same pool.
    if (poolLive_) {
        brkHashDestroy(&folders_);
        poolLive_ = false;
    }
    brkListClear(&vms_);
    cursor_ = brkListHead(&vms_);
}

void ScriptHost::collectStep() {
    if (countdown_ != 0) {
        --countdown_;
        return;
    }
    BRENK_LIST_NODE* head = brkListHead(&vms_);
    // A cursor on the head wraps to the first VM. In an empty list it stays on the head, and
    // nothing is collected.
    if (cursor_ == head) cursor_ = head->next;
    if (cursor_ != head) collector_(static_cast<ScriptVM*>(brkListItem(&vms_, cursor_))->vm());
    countdown_ = kCollectInterval;
    cursor_ = cursor_->next;
}

void ScriptHost::setCollector(Collector collector) {
    collector_ = collector ? collector : collectGarbage;
}

void ScriptHost::link(ScriptVM* vm) {
    brkListAppend(&vms_, vm);
}

void ScriptHost::unlink(ScriptVM* vm) {
    BRENK_LIST_NODE* node = brkListNode(&vms_, vm);
    // Leaves the node before it is removed; after the last VM, next is the head.
    if (cursor_ == node) cursor_ = node->next;
    brkListRemove(&vms_, vm);
}
