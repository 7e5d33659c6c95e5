/*
 * Answers dialogs from a text file instead of a user. installAnswers parses the file into blocks,
 * one per dialog line, and installs a backend that holds them. When a dialog is run or created,
 * the backend works out its name, takes the first block of that name and plays its actions on a
 * ScriptedDialog. A block is used up once taken, so repeated dialogs need repeated blocks, in the
 * order they will appear. Message boxes don't use the blocks: a hook gives them their default
 * button.
 */
#include "game/Answers.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "os/msgbox/msgbox.h"
#include "os/text/cp932.h"
#include "platform/brkLog.h"

namespace tz {

namespace {

// Owns the backend; the dialog layer gets only a raw pointer, so this must outlive its use there.
std::unique_ptr<AnswersBackend> g_backend;

// Accepts a string only if it is a number to its very end, so "12a" fails. errno is cleared first
// because strtol sets it on overflow but doesn't reset it. On failure out is left alone.
bool parseInt(const std::string& s, int& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    if (*end || errno || v < -2147483647L || v > 2147483647L) return false;
    out = static_cast<int>(v);
    return true;
}

// The first word and the rest after one run of blanks.
void split(const std::string& s, std::string& head, std::string& rest) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) {
        head.clear();
        rest.clear();
        return;
    }
    // "  text 5 a b" splits into "text" and "5 a b". Blanks at the end of the line stay in the
    // rest.
    size_t b = s.find_first_of(" \t", a);
    head = s.substr(a, b == std::string::npos ? std::string::npos : b - a);
    size_t c = b == std::string::npos ? std::string::npos : s.find_first_not_of(" \t", b);
    rest = c == std::string::npos ? std::string() : s.substr(c);
}

// A closed list, so that a mistyped name fails at parsing instead of never matching a dialog. The
// numbers are template ids as nameOf writes them; "config" can only belong to a template with id
// 0.
bool knownDialog(const std::string& name) {
    return name == "config" || name == "101" || name == "102" || name == "103" || name == "104";
}

} // namespace

bool parseAnswers(const std::string& text, std::vector<AnswerBlock>& out, std::string& error) {
    out.clear();
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    // Returns false so that a check can report and leave in one statement. The blocks read so far
    // are dropped, so a caller never gets half a file.
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(lineNo) + ": " + why;
        out.clear();
        return false;
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        // A UTF-8 byte order mark would otherwise stick to the first word and make it unknown.
        if (lineNo == 1 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
        std::string word, rest;
        split(raw, word, rest);
        if (word.empty() || word[0] == '#') continue;
        if (word == "dialog") {
            std::string name, extra;
            split(rest, name, extra);
            if (name.empty()) return fail("dialog without a name");
            if (!extra.empty()) return fail("more than a name after dialog");
            if (!knownDialog(name)) return fail("unknown dialog '" + name + "' (config, 101, 102, 103 or 104)");
            out.push_back(AnswerBlock{name, {}});
            continue;
        }
        // Actions are added to the last block, so one must exist by now.
        if (out.empty()) return fail("'" + word + "' before the first dialog line");
        AnswerAction a;
        a.line = lineNo;
        std::string first, tail;
        split(rest, first, tail);
        if (word == "click") {
            if (rest.empty()) return fail("click without a control");
            a.kind = AnswerAction::Click;
            // The whole rest is tested, not just its first word, so a caption may contain blanks.
            // An id of 0 tells play to click by caption.
            if (!parseInt(rest, a.id)) {
                a.id = 0;
                a.caption = os::utf8ToUtf16(rest);
            }
        } else if (word == "text") {
            a.kind = AnswerAction::Text;
            if (!parseInt(first, a.id)) return fail("text needs a control id");
            // The text may be empty, which sets the control to an empty string.
            a.text = os::utf8ToUtf16(tail);
        } else if (word == "select") {
            a.kind = AnswerAction::Select;
            std::string index, more;
            split(tail, index, more);
            if (!parseInt(first, a.id)) return fail("select needs a control id");
            if (!parseInt(index, a.index) || a.index < 0) return fail("select needs an index of 0 or more");
            if (!more.empty()) return fail("more than an id and an index after select");
        } else {
            return fail("unknown action '" + word + "' (click, text or select)");
        }
        out.back().actions.push_back(std::move(a));
    }
    return true;
}

void AnswersBackend::note(const std::string& line) {
    notes_.push_back(line);
    brkLogf(BRENK_LOG_MES, u"answers: %ls", os::utf8ToUtf16(line).c_str());
}

std::string AnswersBackend::nameOf(const os::dialog::Template& t) const {
    if (t.id) return std::to_string(t.id);
    auto it = names_.find(t.caption);
    return it != names_.end() ? it->second : os::utf16ToUtf8(t.caption);
}

// The block is moved out and erased, so the next dialog of the same name gets the next block.
// Erasing invalidates the iterator, hence the immediate return.
bool AnswersBackend::takeBlock(const std::string& name, AnswerBlock& out) {
    for (auto it = blocks_.begin(); it != blocks_.end(); ++it)
        if (it->name == name) {
            out = std::move(*it);
            blocks_.erase(it);
            return true;
        }
    return false;
}

void AnswersBackend::play(os::dialog::ScriptedDialog& d, const std::string& name, const AnswerBlock& block) {
    for (const AnswerAction& a : block.actions) {
        // Any action may end the dialog, so this is asked before each one. One note covers all the
        // actions left over.
        if (d.ended()) {
            note("dialog " + name + ": line " + std::to_string(a.line) + " after the dialog ended; ignored");
            break;
        }
        bool done = false;
        switch (a.kind) {
        case AnswerAction::Click: done = a.id ? d.click(a.id) : d.clickText(a.caption); break;
        case AnswerAction::Text:
            // The control is looked up first so that a missing one is noted like any other failed
            // action.
            done = d.item(a.id) != nullptr;
            if (done) d.setText(a.id, a.text);
            break;
        // The same action serves lists and tabs: the tab is tried only when the list selection
        // fails.
        case AnswerAction::Select: done = d.select(a.id, a.index) || d.selectTab(a.id, a.index); break;
        }
        if (!done) note("dialog " + name + ": line " + std::to_string(a.line) + " found no usable control");
    }
}

int AnswersBackend::run(const os::dialog::Template& t, const os::dialog::Procedure& procedure) {
    std::string name = nameOf(t);
    os::dialog::ScriptedDialog d(t, procedure);
    // Init comes before the answers so that the procedure can set up its controls. It may already
    // end the dialog, which is why ended() is tested even when there is no block.
    d.dispatch(os::dialog::Event::Init, 0, 0);
    AnswerBlock block;
    if (!takeBlock(name, block)) {
        if (!d.ended()) {
            note("dialog " + name + ": no answers; closed");
            d.close();
        }
        return d.result();
    }
    play(d, name, block);
    if (!d.ended()) {
        note("dialog " + name + ": still open after its answers; closed");
        d.close();
    }
    return d.result();
}

// Unlike run, this leaves the dialog open after its answers and hands it to the caller, and a
// missing block isn't noted.
std::unique_ptr<os::dialog::Dialog> AnswersBackend::create(const os::dialog::Template& t,
                                                           const os::dialog::Procedure& procedure) {
    std::string name = nameOf(t);
    auto d = std::make_unique<os::dialog::ScriptedDialog>(t, procedure);
    d->dispatch(os::dialog::Event::Init, 0, 0);
    AnswerBlock block;
    if (takeBlock(name, block)) play(*d, name, block);
    return d;
}

bool installAnswers(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<AnswerBlock> blocks;
    // A file that fails to parse returns before anything is installed, so an earlier backend stays
    // in place.
    if (!parseAnswers(text.str(), blocks, error)) {
        error = path + ": " + error;
        return false;
    }
    // This destroys any earlier backend, so the new pointer is installed straight after it.
    g_backend = std::make_unique<AnswersBackend>(std::move(blocks));
    os::dialog::installBackend(g_backend.get());
    os::setMessageBoxHook([](const os::MessageBoxRequest& r) {
        int answer = os::defaultButton(r.style);
        std::string line = "message box \"" + r.caption + "\": " + r.text + " -> " + std::to_string(answer);
        std::fprintf(stderr, "%s\n", line.c_str());
        return answer;
    });
    return true;
}

// Null until installAnswers has succeeded once.
AnswersBackend* answersBackend() { return g_backend.get(); }

} // namespace tz
