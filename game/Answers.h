// Answers for the start-up dialogs from a text file (the --answers option): the configuration
// window, the mode dialogs and message boxes are answered through the scripted back ends
// instead of being shown. The file is a list of blocks; a block starts with "dialog NAME"
// ("config", or a dialog id 101-104) and holds one action a line: "click ID-OR-CAPTION",
// "text ID TEXT", "select ID INDEX". Blank lines and lines starting with '#' are skipped.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os/dialog/scripted.h"

namespace tz {

struct AnswerAction {
    enum Kind { Click, Text, Select } kind = Click;
    int id = 0;               // 0 when a click names a caption
    std::u16string caption;   // click by caption
    std::u16string text;      // text
    int index = 0;            // select
    int line = 0;
};

struct AnswerBlock {
    std::string name;
    std::vector<AnswerAction> actions;
};

// Parses the file's text (UTF-8). On a malformed line returns false with "line N: why".
bool parseAnswers(const std::string& text, std::vector<AnswerBlock>& out, std::string& error);

// The dialog back end over the answers: a dialog takes the next block that names it (by its
// template id when it has one, else by its caption); a modal dialog still open when its block
// ends (or without a block) is logged and gets the close request; a modeless one (102, 104)
// runs its block, if any, when it is created and lives until its caller destroys it.
class AnswersBackend : public os::dialog::Backend {
public:
    explicit AnswersBackend(std::vector<AnswerBlock> blocks) : blocks_(std::move(blocks)) {}
    // The configuration window is known by its caption (the game's title).
    void nameCaption(const std::u16string& caption, const std::string& name) { names_[caption] = name; }
    int run(const os::dialog::Template& t, const os::dialog::Procedure& procedure) override;
    std::unique_ptr<os::dialog::Dialog> create(const os::dialog::Template& t,
                                               const os::dialog::Procedure& procedure) override;
    int fontUnit() override { return 16; }
    // What happened, one line each (also written to the log).
    const std::vector<std::string>& notes() const { return notes_; }

private:
    std::string nameOf(const os::dialog::Template& t) const;
    // Takes the next block that names the dialog out of the list; false when there is none.
    bool takeBlock(const std::string& name, AnswerBlock& out);
    // Acts out a block on the dialog; a line that finds the dialog ended, or no usable
    // control, is noted.
    void play(os::dialog::ScriptedDialog& d, const std::string& name, const AnswerBlock& block);
    void note(const std::string& line);
    std::vector<AnswerBlock> blocks_;
    std::map<std::u16string, std::string> names_;
    std::vector<std::string> notes_;
};

// Reads FILE, installs the dialog back end and the message-box answers (each box answered
// with its default button and logged). False with a message when the file cannot be read or
// is malformed.
bool installAnswers(const std::string& path, std::string& error);
// The installed back end, or null.
AnswersBackend* answersBackend();

} // namespace tz
