// ScriptHost: folder interning and collection pacing over several VMs.
#include <string>
#include <vector>

#include "script/ScriptHost.h"
#include "script/ScriptVM.h"
#include "tests/script/script_env.h"

using namespace scripttest;

namespace {

// Exercises the host's list of VMs, its folder interning and the countdown that decides when a VM
// is collected. recordCollection takes the place of the real collector and appends each VM to
// g_collected, whose growth step() uses to tie a collection to a step number. The tests create VMs
// with new and never delete them, because the host destroys the ones it still lists when it is
// cleared.
std::vector<HSQUIRRELVM> g_collected;

void recordCollection(HSQUIRRELVM vm) {
    g_collected.push_back(vm);
}

class HostTest : public ::testing::Test {
protected:
    // g_collected is global and outlives the fixture, so entries from an earlier test have to go
    // first.
    void SetUp() override {
        g_collected.clear();
        host.setCollector(recordCollection);
    }
    void TearDown() override { host.clear(); }

    // Runs steps collection steps and returns which VMs were collected at which step.
    std::vector<std::pair<int, HSQUIRRELVM>> step(int from, int to) {
        std::vector<std::pair<int, HSQUIRRELVM>> r;
        // The step numbers are only labels. The host's countdown carries on between calls, so a
        // test must continue numbering where its last call stopped.
        for (int s = from; s <= to; ++s) {
            size_t before = g_collected.size();
            host.collectStep();
            if (g_collected.size() != before) r.emplace_back(s, g_collected.back());
        }
        return r;
    }

    LogCapture log;
    ScriptHost host;
};

TEST_F(HostTest, InterningFoldsCaseAndTheFinalSlash) {
    const char16_t* a = host.internFolder(u"Data/Sys");
    const char16_t* b = host.internFolder(u"data/sys/");
    // Equal folders give the same pointer, so a pointer comparison is enough to compare interned
    // folders.
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::u16string(a), u"data/sys/");
    // Case folding also covers the full-width letters, not just ASCII.
    EXPECT_EQ(host.internFolder(u"ＤＡＴＡ/x"), host.internFolder(u"ｄａｔａ/X/"));
    EXPECT_EQ(std::u16string(host.internFolder(u"ＤＡＴＡ/x")), u"ｄａｔａ/x/");
    EXPECT_EQ(std::u16string(host.internFolder(u"")), u"/");
    EXPECT_NE(host.internFolder(u"data/other"), a);

    std::u16string longFolder(200, u'A');
    const char16_t* cut = host.internFolder(longFolder.c_str());
    EXPECT_EQ(std::u16string(cut), std::u16string(127, u'a')) << "cut to 127 units, no '/' appended";
    // The limit of 127 units includes the slash: 126 letters still leave room for it.
    std::u16string exact(126, u'b');
    EXPECT_EQ(std::u16string(host.internFolder(exact.c_str())), exact + u"/");
}

TEST_F(HostTest, OneVMIsCollectedEvery181StepsInListOrder) {
    ScriptVM* a = new ScriptVM(&host);
    ScriptVM* b = new ScriptVM(&host);
    ScriptVM* c = new ScriptVM(&host);
    auto got = step(1, 800);
    std::vector<std::pair<int, HSQUIRRELVM>> expected = {
        {181, a->vm()}, {362, b->vm()}, {543, c->vm()}, {724, a->vm()}};
    EXPECT_EQ(got, expected);
    // The last collection fell on step 724, so 76 steps have counted down since the reset.
    EXPECT_EQ(host.countdown(), ScriptHost::kCollectInterval - (800 - 724));
}

TEST_F(HostTest, DestroyingTheCursorVMMovesCollectionToTheNext) {
    ScriptVM* a = new ScriptVM(&host);
    ScriptVM* b = new ScriptVM(&host);
    ScriptVM* c = new ScriptVM(&host);
    auto first = step(1, 181);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].second, a->vm());
    // Destroying b must move the cursor on to c. Otherwise the next collection would use a
    // destroyed VM.
    b->destroy();  // the cursor stands on b
    auto next = step(182, 362);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].second, c->vm());
    auto wrap = step(363, 543);
    ASSERT_EQ(wrap.size(), 1u);
    EXPECT_EQ(wrap[0].second, a->vm()) << "after the last VM the first comes again";
}

TEST_F(HostTest, AnEmptyHostOnlyResetsItsCountdown) {
    EXPECT_EQ(host.firstVM(), nullptr);
    EXPECT_TRUE(step(1, 400).empty());
    // The countdown restarts at steps 181 and 362 even with no VM to collect, which leaves 38
    // steps since the last restart.
    EXPECT_EQ(host.countdown(), ScriptHost::kCollectInterval - (400 - 362));
    host.clear();
    EXPECT_EQ(host.vmCount(), 0u);
    EXPECT_EQ(std::u16string(host.internFolder(u"A")), u"a/") << "the host stays usable after clear";
}

TEST_F(HostTest, ClearDestroysEveryVM) {
    new ScriptVM(&host);
    new ScriptVM(&host);
    host.internFolder(u"x");
    EXPECT_EQ(host.vmCount(), 2u);
    host.clear();
    EXPECT_EQ(host.vmCount(), 0u);
    EXPECT_EQ(host.firstVM(), nullptr);
}

bool g_released = false;
SQInteger onRelease(SQUserPointer, SQInteger) {
    g_released = true;
    return 0;
}

TEST_F(HostTest, TheDefaultCollectorFreesCycles) {
    // A null collector selects the host's default one in place of the recorder set in SetUp.
    host.setCollector(nullptr);
    ScriptVM* vm = new ScriptVM(&host);
    HSQUIRRELVM v = vm->vm();
    // A table that holds itself and a userdata that reports its release; nothing else holds
    // either.
    SQInteger top = sq_gettop(v);
    sq_newtable(v);
    sq_pushstring(v, u"self", -1);
    // The stack now holds the table, the key and the table again, so the table is at -3 for
    // sq_newslot, which pops the key and the value.
    sq_push(v, -2);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, u"ud", -1);
    sq_newuserdata(v, 4);
    sq_setreleasehook(v, -1, onRelease);
    sq_newslot(v, -3, SQFalse);
    // Drops the stack's reference. The table still refers to itself, so reference counting alone
    // can't free it or the userdata it holds.
    sq_settop(v, top);
    g_released = false;
    // One step short of the interval nothing may be released; the single step after it triggers
    // the collection.
    step(1, 180);
    EXPECT_FALSE(g_released);
    host.collectStep();
    EXPECT_TRUE(g_released);
}

} // namespace
