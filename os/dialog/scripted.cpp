/*
 * Plays dialogs without a display: controls, timers and the clock are plain data, and the dialog
 * procedure is called directly. The back end makes a dialog, sends it Init and hands it to the
 * next queued script. A script's click or choice changes the control first and then dispatches the
 * event, so the procedure reads the new state; the setters the procedure calls change state
 * without an event. Once the dialog has ended, the script's actions no longer reach the procedure.
 */
#include "os/dialog/scripted.h"

#include <algorithm>

namespace os::dialog {

// The script leaves the queue before it runs, so a nested dialog that it opens takes the one after
// it.
ScriptedBackend::Script ScriptedBackend::take() {
    if (scripts_.empty()) return nullptr;
    Script s = std::move(scripts_.front());
    scripts_.erase(scripts_.begin());
    return s;
}

// Blocks until the dialog has ended, since the script runs inside this call. A procedure that ends
// the dialog during Init leaves the queue untouched, and the waiting script goes to the next
// dialog.
int ScriptedBackend::run(const Template& t, const Procedure& procedure) {
    captions.push_back(t.caption);
    ScriptedDialog d(t, procedure);
    d.dispatch(Event::Init, 0, 0);
    if (!d.ended())
        if (Script s = take()) s(d);
    if (!d.ended()) d.close();
    return d.result();
}

std::unique_ptr<Dialog> ScriptedBackend::create(const Template& t, const Procedure& procedure) {
    captions.push_back(t.caption);
    auto d = std::make_unique<ScriptedDialog>(t, procedure);
    d->dispatch(Event::Init, 0, 0);
    // As in run, a dialog that ended during Init uses up no script; unlike there, one left open
    // stays open.
    if (!d->ended())
        if (Script s = take()) s(*d);
    return d;
}

bool ScriptedDialog::usable(int id, Control kind) const {
    auto it = items_.find(id);
    return !ended_ && it != items_.end() && it->second.kind == kind && it->second.enabled && it->second.visible;
}

// A check box flips and a radio button takes over its group before the procedure is called. Any
// other kind except a plain button returns false and sends nothing.
bool ScriptedDialog::click(int id) {
    auto it = items_.find(id);
    if (ended_ || it == items_.end() || !it->second.enabled || !it->second.visible) return false;
    if (it->second.kind == Control::Check) it->second.checked = !it->second.checked;
    else if (it->second.kind == Control::Radio) check(id, true);
    else if (it->second.kind != Control::Button) return false;
    dispatch(Event::Command, id, kClicked);
    return true;
}

// Goes through the ids in ascending order and passes over hidden or disabled matches, so of two
// buttons with the same text the usable one is clicked.
bool ScriptedDialog::clickText(std::u16string_view caption) {
    for (auto& [id, it] : items_)
        if ((it.kind == Control::Button || it.kind == Control::Check || it.kind == Control::Radio) &&
            it.text == caption && it.visible && it.enabled)
            return click(id);
    return false;
}

// A user's choice in a combo box or a tab control: the selection changes and the
// procedure hears of it.
bool ScriptedDialog::choose(int id, Control kind, int index) {
    // The kind must match as well, so a tab control's id given to select is refused.
    if (!usable(id, kind)) return false;
    Item& it = items_[id];
    if (index < 0 || index >= static_cast<int>(it.items.size())) return false;
    // Choosing the entry that is already selected still sends kSelChange.
    it.selection = index;
    dispatch(Event::Command, id, kSelChange);
    return true;
}

bool ScriptedDialog::select(int id, int index) { return choose(id, Control::Combo, index); }

bool ScriptedDialog::selectText(int id, std::u16string_view text) {
    auto it = items_.find(id);
    if (it == items_.end()) return false;
    // With duplicate texts the lowest index wins.
    for (size_t i = 0; i < it->second.items.size(); ++i)
        if (it->second.items[i].first == text) return select(id, static_cast<int>(i));
    return false;
}

bool ScriptedDialog::selectTab(int id, int index) { return choose(id, Control::Tab, index); }

// Moves the dialog's own clock and fires the timers that fall due on the way, the end of the step
// included. From 0 with timers of 30 and 50 ms, advance(100) fires at 30, 50, 60, 90 and 100, and
// the first timer is next due at 120.
void ScriptedDialog::advance(unsigned ms) {
    unsigned long long end = now_ + ms;
    while (!ended_) {
        // The next timer due within the step, earliest first.
        int next = 0;
        unsigned long long due = end + 1;
        for (auto& [id, t] : timers_)
            if (t.due < due) due = t.due, next = id;
        if (next == 0) break;
        now_ = due;
        // Set before the dispatch, because the procedure may kill or restart this very timer. An
        // interval of 0 counts as 1, or the clock would stand still and the loop would not finish.
        timers_[next].due += timers_[next].interval ? timers_[next].interval : 1;
        dispatch(Event::Timer, next, 0);
    }
    if (now_ < end) now_ = end;
}

void ScriptedDialog::close() {
    if (ended_) return;
    dispatch(Event::Close, 0, 0);
    // A procedure that ignores Close does not keep the dialog open: it ends with -1.
    if (!ended_) end(-1);
}

int ScriptedDialog::find(std::u16string_view text) const {
    for (auto& [id, it] : items_)
        if (it.text == text) return id;
    return 0;
}

const ScriptedDialog::Item* ScriptedDialog::item(int id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : &it->second;
}

std::vector<std::u16string> ScriptedDialog::comboTexts(int id) const {
    std::vector<std::u16string> out;
    if (const Item* it = item(id))
        for (auto& e : it->items) out.push_back(e.first);
    return out;
}

// For a tab control the text holds the page labels, split at newlines: "A\nB" gives pages A and B,
// and an empty text gives one page with an empty label.
void ScriptedDialog::add(Control kind, int id, std::u16string_view text, Rect rect) {
    Item it;
    it.kind = kind;
    it.rect = rect;
    if (kind == Control::Tab) {
        size_t start = 0;
        while (start <= text.size()) {
            size_t nl = text.find(u'\n', start);
            if (nl == std::u16string_view::npos) nl = text.size();
            it.items.push_back({std::u16string(text.substr(start, nl - start)), 0});
            start = nl + 1;
        }
        it.selection = 0;
    } else {
        it.text = text;
    }
    // Adding an id again replaces the control but keeps its first place in the order, which
    // decides its radio group.
    if (!items_.count(id)) order_.push_back(id);
    items_[id] = std::move(it);
}

void ScriptedDialog::setText(int id, std::u16string_view text) {
    if (auto it = items_.find(id); it != items_.end()) it->second.text = text;
}
std::u16string ScriptedDialog::text(int id) {
    auto it = items_.find(id);
    return it == items_.end() ? std::u16string() : it->second.text;
}
void ScriptedDialog::enable(int id, bool on) {
    if (auto it = items_.find(id); it != items_.end()) it->second.enabled = on;
}
bool ScriptedDialog::enabled(int id) {
    auto it = items_.find(id);
    return it != items_.end() && it->second.enabled;
}
void ScriptedDialog::show(int id, bool on) {
    if (auto it = items_.find(id); it != items_.end()) it->second.visible = on;
}
bool ScriptedDialog::visible(int id) {
    auto it = items_.find(id);
    return it != items_.end() && it->second.visible;
}
void ScriptedDialog::check(int id, bool on) {
    auto it = items_.find(id);
    if (it == items_.end()) return;
    it->second.checked = on;
    // Only turning a radio button on affects its neighbours.
    if (!on || it->second.kind != Control::Radio) return;
    // The others of its group: the radio buttons added right before and after it.
    for (auto o = std::find(order_.begin(), order_.end(), id); o != order_.begin();) {
        Item& other = items_[*--o];
        if (other.kind != Control::Radio) break;
        other.checked = false;
    }
    // Both walks stop at the first control of another kind. With radios 10 and 11, a label 12 and
    // a radio 13, checking 11 clears 10 and leaves 13 alone.
    for (auto o = std::find(order_.begin(), order_.end(), id) + 1; o != order_.end(); ++o) {
        Item& other = items_[*o];
        if (other.kind != Control::Radio) break;
        other.checked = false;
    }
}
bool ScriptedDialog::checked(int id) {
    auto it = items_.find(id);
    return it != items_.end() && it->second.checked;
}
void ScriptedDialog::comboClear(int id) {
    if (auto it = items_.find(id); it != items_.end()) it->second.items.clear(), it->second.selection = -1;
}
int ScriptedDialog::comboAdd(int id, std::u16string_view text, intptr_t data) {
    auto it = items_.find(id);
    if (it == items_.end()) return -1;
    it->second.items.push_back({std::u16string(text), data});
    return static_cast<int>(it->second.items.size()) - 1;
}
void ScriptedDialog::comboSelect(int id, int index) {
    auto it = items_.find(id);
    if (it == items_.end()) return;
    // An index outside the list clears the selection.
    it->second.selection = index >= 0 && index < static_cast<int>(it->second.items.size()) ? index : -1;
}
int ScriptedDialog::comboSelection(int id) {
    auto it = items_.find(id);
    return it == items_.end() ? -1 : it->second.selection;
}
intptr_t ScriptedDialog::comboData(int id, int index) {
    auto it = items_.find(id);
    // An entry stored with data 0 gives the same answer as a missing one.
    if (it == items_.end() || index < 0 || index >= static_cast<int>(it->second.items.size())) return 0;
    return it->second.items[static_cast<size_t>(index)].second;
}
int ScriptedDialog::comboCount(int id) {
    auto it = items_.find(id);
    return it == items_.end() ? 0 : static_cast<int>(it->second.items.size());
}
int ScriptedDialog::tabSelection(int id) { return comboSelection(id); }
// Setting a running timer again restarts it, with the full interval counted from the current
// clock.
void ScriptedDialog::setTimer(int id, unsigned ms) { timers_[id] = {ms, now_ + ms}; }
void ScriptedDialog::killTimer(int id) { timers_.erase(id); }
// The first result stands; later calls change nothing. The dialog object stays usable for queries
// afterwards.
void ScriptedDialog::end(int result) {
    if (ended_) return;
    ended_ = true;
    result_ = result;
}

} // namespace os::dialog
