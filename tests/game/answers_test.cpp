// The answers file: its reader on good and malformed text, and the back end acting on the
// dialogs it names.
#include <gtest/gtest.h>

#include "game/Answers.h"
#include "tests/game/game_env.h"

namespace {

using tz::AnswerAction;
using tz::AnswerBlock;

// The text mixes a byte order mark, a comment, CRLF and LF line ends, an indented line and a blank
// line, so the reader has to accept them all in one pass.
TEST(AnswersFile, ReadsBlocksAndActions) {
    const std::string text =
        "\xEF\xBB\xBF# start-up of a test run\r\n"
        "dialog config\r\n"
        "  select 1001 2\n"
        "click ゲーム開始\n"
        "\n"
        "dialog 101\n"
        "text 1002 127.0.0.1:7500\n"
        "click 1\n"
        "dialog config\n";
    std::vector<AnswerBlock> blocks;
    std::string error;
    ASSERT_TRUE(tz::parseAnswers(text, blocks, error)) << error;
    // The two config sections stay separate blocks in file order. The second one isn't merged into
    // the first and doesn't replace it.
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].name, "config");
    ASSERT_EQ(blocks[0].actions.size(), 2u);
    EXPECT_EQ(blocks[0].actions[0].kind, AnswerAction::Select);
    EXPECT_EQ(blocks[0].actions[0].id, 1001);
    EXPECT_EQ(blocks[0].actions[0].index, 2);
    EXPECT_EQ(blocks[0].actions[1].kind, AnswerAction::Click);
    // A click argument that isn't a number is kept as a UTF-16 caption and the id stays 0, while
    // "click 1" further down sets the id.
    EXPECT_EQ(blocks[0].actions[1].id, 0);
    EXPECT_EQ(blocks[0].actions[1].caption, u"ゲーム開始");
    // Lines are counted from 1 and the comment line counts too: comment 1, dialog 2, select 3,
    // click 4.
    EXPECT_EQ(blocks[0].actions[1].line, 4);
    EXPECT_EQ(blocks[1].name, "101");
    EXPECT_EQ(blocks[1].actions[0].kind, AnswerAction::Text);
    EXPECT_EQ(blocks[1].actions[0].text, u"127.0.0.1:7500");
    EXPECT_EQ(blocks[1].actions[1].id, 1);
    // A dialog line with no actions under it, here at the end of the text, is still a valid block.
    EXPECT_TRUE(blocks[2].actions.empty());
}

// Each row breaks one rule and pins the exact message. The index 99999999999 doesn't fit a 32-bit
// int and gets the same refusal as a missing or negative one.
TEST(AnswersFile, MalformedLinesAreRefusedWithTheirNumber) {
    struct Row {
        const char* text;
        const char* error;
    } rows[] = {
        {"click 1\n", "line 1: 'click' before the first dialog line"},
        {"dialog\n", "line 1: dialog without a name"},
        {"dialog 105\n", "line 1: unknown dialog '105' (config, 101, 102, 103 or 104)"},
        {"dialog config extra\n", "line 1: more than a name after dialog"},
        {"dialog config\npress 1\n", "line 2: unknown action 'press' (click, text or select)"},
        {"dialog config\nclick\n", "line 2: click without a control"},
        {"dialog config\ntext abc x\n", "line 2: text needs a control id"},
        {"dialog config\nselect 1001\n", "line 2: select needs an index of 0 or more"},
        {"dialog config\nselect 1001 -1\n", "line 2: select needs an index of 0 or more"},
        {"dialog config\nselect 1001 99999999999\n", "line 2: select needs an index of 0 or more"},
        {"dialog config\nselect x 1\n", "line 2: select needs a control id"},
        {"dialog config\nselect 1 2 3\n", "line 2: more than an id and an index after select"},
    };
    for (const Row& r : rows) {
        std::vector<AnswerBlock> blocks;
        std::string error;
        EXPECT_FALSE(tz::parseAnswers(r.text, blocks, error)) << r.text;
        EXPECT_EQ(error, r.error) << r.text;
        EXPECT_TRUE(blocks.empty());
    }
}

// A dialog with a button that ends it and an edit box.
os::dialog::Procedure dialogWithButton(int* seenEnd, std::u16string* typed) {
    // The lambda copies the two pointers, so the variables they point to must outlive every run of
    // the dialog. The end codes differ, 7 for the button and 2 for a close, so a caller can tell
    // from the result which way the dialog ended.
    return [=](os::dialog::Dialog& d, os::dialog::Event e, int id, int) {
        if (e == os::dialog::Event::Init) {
            d.add(os::dialog::Control::Button, 1, u"開始", {0, 0, 10, 10});
            d.add(os::dialog::Control::Edit, 2, u"", {0, 0, 10, 10});
        } else if (e == os::dialog::Event::Command && id == 1) {
            *typed = d.text(2);
            d.end(7);
        } else if (e == os::dialog::Event::Close) {
            ++*seenEnd;
            d.end(2);
        }
    };
}

TEST(AnswersBackend, ADialogTakesTheBlockThatNamesIt) {
    std::vector<AnswerBlock> blocks;
    std::string error;
    // The block for 103 comes first in the text but the config dialog runs first, so a block has
    // to be found by name and not by position.
    ASSERT_TRUE(tz::parseAnswers("dialog 103\nclick 5\ndialog config\ntext 2 名前\nclick 開始\n", blocks, error));
    tz::AnswersBackend backend(std::move(blocks));
    // Ties a window caption to a block name. Without it nothing would link the caption "Title" to
    // the config block.
    backend.nameCaption(u"Title", "config");
    int closes = 0;
    std::u16string typed;
    os::dialog::Template t;
    t.caption = u"Title";
    // The text action fills edit box 2, then the click finds the button by its caption. The
    // procedure copies the edit text and ends with 7, which run returns.
    EXPECT_EQ(backend.run(t, dialogWithButton(&closes, &typed)), 7);
    EXPECT_EQ(typed, u"名前");
    EXPECT_EQ(closes, 0);
    // Run again: its block is used up; a modal dialog without answers is closed.
    EXPECT_EQ(backend.run(t, dialogWithButton(&closes, &typed)), 2);
    EXPECT_EQ(closes, 1);
    // 103's block clicks a missing control and ends while the dialog is open: logged, closed.
    t.caption = u"103";
    // No nameCaption call was made for this one: the caption "103" is itself the block's name.
    // Control 5 was never added, so the click does nothing, the dialog is still open after its
    // last action, and the close ends it with 2.
    EXPECT_EQ(backend.run(t, dialogWithButton(&closes, &typed)), 2);
    EXPECT_EQ(closes, 2);
    ASSERT_EQ(backend.notes().size(), 3u);
    EXPECT_EQ(backend.notes()[0], "dialog config: no answers; closed");
    EXPECT_EQ(backend.notes()[1], "dialog 103: line 2 found no usable control");
    EXPECT_EQ(backend.notes()[2], "dialog 103: still open after its answers; closed");
}

// The mode dialogs share the game's caption with the configuration window: the template's id
// names them.
TEST(AnswersBackend, ATemplateIdNamesTheDialogBeforeItsCaption) {
    std::vector<AnswerBlock> blocks;
    std::string error;
    // The two blocks tell the choices apart: config would click control 9, which this dialog
    // doesn't have, while 101 clicks two controls that exist.
    ASSERT_TRUE(tz::parseAnswers("dialog config\nclick 9\ndialog 101\nclick 1002\nclick 1\n", blocks, error));
    tz::AnswersBackend backend(std::move(blocks));
    backend.nameCaption(u"Vorrenfall", "config");
    os::dialog::Template t;
    t.id = 101;
    t.caption = u"Vorrenfall";
    int chosen = 0;
    EXPECT_EQ(backend.run(t,
                          [&](os::dialog::Dialog& d, os::dialog::Event e, int id, int) {
                              if (e == os::dialog::Event::Init) {
                                  d.add(os::dialog::Control::Radio, 1001, u"a", {0, 0, 10, 10});
                                  d.add(os::dialog::Control::Radio, 1002, u"b", {0, 0, 10, 10});
                                  d.add(os::dialog::Control::Button, 1, u"OK", {0, 0, 10, 10});
                                  // Radio 1001 starts out checked, so a result of 2 can only come
                                  // from the click on 1002. The procedure has no branch for that
                                  // click, so the check isn't its doing.
                                  d.check(1001, true);
                              } else if (e == os::dialog::Event::Command && id == 1) {
                                  chosen = d.checked(1002) ? 2 : d.checked(1001) ? 1 : 0;
                                  d.end(5);
                              }
                          }),
              5);
    EXPECT_EQ(chosen, 2) << "the radio clicked is the one checked";
    EXPECT_TRUE(backend.notes().empty());
}

// A modeless dialog runs its block when it is created and lives until its caller destroys it;
// a Cancel that posts a quit is seen by the caller's next pump.
TEST(AnswersBackend, AModelessDialogRunsItsBlockAndLivesOn) {
    std::vector<AnswerBlock> blocks;
    std::string error;
    ASSERT_TRUE(tz::parseAnswers("dialog 102\nclick 2\n", blocks, error));
    tz::AnswersBackend backend(std::move(blocks));
    // The backend is installed by address and is a local of this test, so it has to be replaced
    // again before the test returns.
    os::dialog::installBackend(&backend);
    // Takes any quit still pending from earlier, so that the first pump checked below reports only
    // the quit posted here.
    os::dialog::pump();
    auto procedure = [](os::dialog::Dialog& d, os::dialog::Event e, int id, int) {
        if (e == os::dialog::Event::Init) d.add(os::dialog::Control::Button, 2, u"キャンセル", {0, 0, 10, 10});
        // Posts the quit without calling end, which is why the dialog isn't ended after its block
        // has run.
        if (e == os::dialog::Event::Command && id == 2) os::dialog::postQuit();
    };
    os::dialog::Template t;
    t.id = 102;
    // The click on control 2 happens inside this call, so the quit is already pending when create
    // returns.
    std::unique_ptr<os::dialog::Dialog> waiting = os::dialog::create(t, procedure);
    ASSERT_NE(waiting, nullptr);
    EXPECT_FALSE(static_cast<os::dialog::ScriptedDialog&>(*waiting).ended());
    EXPECT_FALSE(os::dialog::pump()) << "the quit Cancel posted";
    EXPECT_TRUE(os::dialog::pump()) << "taken by the first pump";
    waiting.reset();
    // Without a block it lives on just the same, and nothing is noted.
    t.id = 104;
    std::unique_ptr<os::dialog::Dialog> checking = os::dialog::create(t, procedure);
    ASSERT_NE(checking, nullptr);
    EXPECT_FALSE(static_cast<os::dialog::ScriptedDialog&>(*checking).ended());
    EXPECT_TRUE(os::dialog::pump());
    // A modal dialog with no block gets a "no answers; closed" note; a modeless one doesn't.
    EXPECT_TRUE(backend.notes().empty());
    // Puts the shared test backend back, since the local one is about to be destroyed.
    os::dialog::installBackend(&gametest::dialogs());
}

} // namespace
