// Test back end: each dialog run takes the next script, which acts on the dialog as a user
// would (clicking only enabled, visible controls) and may open nested dialogs by doing so.
// A modal dialog its script leaves open gets the close request, so no test can hang; a
// modeless one runs its script when it is created and lives until its caller destroys it.
#pragma once
#include <map>
#include <vector>

#include "os/dialog/dialog.h"

namespace os::dialog {

class ScriptedDialog;

class ScriptedBackend : public Backend {
public:
    using Script = std::function<void(ScriptedDialog&)>;
    void push(Script script) { scripts_.push_back(std::move(script)); }
    size_t pending() const { return scripts_.size(); }
    std::vector<std::u16string> captions;  // every dialog run, in order
    int run(const Template& t, const Procedure& procedure) override;
    std::unique_ptr<Dialog> create(const Template& t, const Procedure& procedure) override;
    int fontUnit() override { return 16; }

private:
    // The next script, or an empty one.
    Script take();
    std::vector<Script> scripts_;
};

class ScriptedDialog : public Dialog {
public:
    struct Item {
        Control kind;
        std::u16string text;
        Rect rect;
        bool enabled = true, visible = true, checked = false;
        std::vector<std::pair<std::u16string, intptr_t>> items;
        int selection = -1;
    };
    struct Timer {
        unsigned interval;
        unsigned long long due;
    };

    ScriptedDialog(const Template& t, const Procedure& p) : template_(t), proc_(p) {}

    // Actions; false when the control is missing, hidden or disabled.
    bool click(int id);
    bool clickText(std::u16string_view caption);
    bool select(int id, int index);
    bool selectText(int id, std::u16string_view text);
    bool selectTab(int id, int index);
    void advance(unsigned milliseconds);
    void close();
    // Queries.
    int find(std::u16string_view text) const;  // first control with that text, or 0
    const Item* item(int id) const;
    std::vector<std::u16string> comboTexts(int id) const;
    const std::map<int, Item>& items() const { return items_; }
    const std::map<int, Timer>& timers() const { return timers_; }
    const std::u16string& caption() const { return template_.caption; }
    int templateId() const { return template_.id; }
    bool ended() const { return ended_; }
    int result() const { return result_; }

    void add(Control kind, int id, std::u16string_view text, Rect rect) override;
    void setText(int id, std::u16string_view text) override;
    std::u16string text(int id) override;
    void enable(int id, bool on) override;
    bool enabled(int id) override;
    void show(int id, bool on) override;
    bool visible(int id) override;
    void check(int id, bool on) override;
    bool checked(int id) override;
    void comboClear(int id) override;
    int comboAdd(int id, std::u16string_view text, intptr_t data) override;
    void comboSelect(int id, int index) override;
    int comboSelection(int id) override;
    intptr_t comboData(int id, int index) override;
    int comboCount(int id) override;
    int tabSelection(int id) override;
    void setTimer(int id, unsigned milliseconds) override;
    void killTimer(int id) override;
    void end(int result) override;
    void* nativeHandle() override { return this; }

    void dispatch(Event e, int id, int code) { proc_(*this, e, id, code); }

private:
    bool usable(int id, Control kind) const;
    bool choose(int id, Control kind, int index);
    Template template_;
    Procedure proc_;
    std::map<int, Item> items_;
    std::vector<int> order_;  // ids in the order they were added (radio groups)
    std::map<int, Timer> timers_;
    unsigned long long now_ = 0;
    bool ended_ = false;
    int result_ = -1;
};

} // namespace os::dialog
