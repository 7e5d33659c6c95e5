/*
 * Builds GTK 3 windows for dialog procedures and shows message boxes through the same toolkit. A
 * back end object, made once GTK has initialised, creates the dialogs; each builds its window,
 * lets the procedure add controls during Init, and then turns GTK signals into procedure calls
 * until it is ended. A modal dialog runs its own main loop, while a modeless one relies on the
 * caller's pumps. Key events are also handed to the input layer, and held keys are cleared when a
 * dialog loses focus or goes away.
 */
#include "os/dialog/gtk_dialog.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <map>
#include <vector>

#include "os/input/dinput.h"
#include "os/msgbox/msgbox.h"
#include "os/text/cp932.h"
#include "os/window/window.h"

namespace os::dialog {
namespace {

std::string utf8(std::u16string_view s) {
    // The dialogs' texts break lines with CR LF; GTK wants LF.
    std::u16string t;
    for (char16_t c : s)
        if (c != u'\r') t += c;
    return os::utf16ToUtf8(t);
}

// Called once per dialog, from an idle callback after its first draw, and skipped if the dialog
// has ended by then.
std::function<void(Dialog&)> gShownHook;
// The dialogs' windows that exist now: the only GTK windows an owner pointer may name.
std::vector<GtkWidget*> gLiveWindows;

bool liveWindow(const void* p) {
    for (GtkWidget* w : gLiveWindows)
        if (w == p) return true;
    return false;
}

class GtkDialogImpl;

// One control as the procedure knows it. Its address is the user data of the widget's signal
// handlers, so it must stay put while the widget lives; the std::map that holds it does not move
// its nodes when others are added.
struct Ctl {
    Control kind;
    int id;
    GtkWidget* widget = nullptr;  // what is placed and shown
    GtkWidget* inner = nullptr;   // the text view of a multi-line edit
    // Parallel to the combo's rows: entry i belongs to row i, so adding and clearing must change
    // both together.
    std::vector<intptr_t> data;   // combo item data
    GtkDialogImpl* owner = nullptr;
};

// Serves both modal and modeless dialogs. Ending and destroying are separate steps: end() records
// the result and stops further commands, while the window goes with the object or when it is
// destroyed from outside.
class GtkDialogImpl : public Dialog {
public:
    GtkDialogImpl(const Template& t, const Procedure& p) : t_(t), proc_(p) {}
    ~GtkDialogImpl() override {
        // Timers go first: their callbacks hold a pointer to this object. Removing a source also
        // frees its key.
        for (auto& [id, src] : timers_) g_source_remove(src);
        // Null when the window has already been destroyed. The list entry is erased before
        // gtk_widget_destroy, because that call emits destroy, whose handler sets window_ to null.
        if (window_) {
            std::erase(gLiveWindows, window_);
            gtk_widget_destroy(window_);
            // The unmap and destroy requests wait in the connection's buffer until GTK next
            // runs its loop, which may be never (the game's frame loop does not): a dialog
            // that has ended is gone from the screen when run returns.
            gdk_display_sync(gdk_display_get_default());
        }
        // A key held while the dialog goes is released over another window, which never
        // reports it here: it would stay held in the game window after a modeless dialog.
        os::input::clearInjectedKeys();
    }

    int run() {
        // An Init that ends the dialog has left its result already, and the loop must not start:
        // end() had no loop to quit at that point.
        if (!build(true)) return result_;
        loop_ = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(loop_);
        g_main_loop_unref(loop_);
        loop_ = nullptr;
        if (window_) gtk_widget_hide(window_);
        os::input::clearInjectedKeys();
        return result_;
    }

    // A modeless dialog: shown, and its events handled by the caller's pumps.
    void showModeless() { build(false); }

    // Makes the window and its controls (Init) and shows it; false when Init ended it.
    bool build(bool modal) {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gLiveWindows.push_back(window_);
        gtk_window_set_title(GTK_WINDOW(window_), utf8(t_.caption).c_str());
        gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
        gtk_window_set_modal(GTK_WINDOW(window_), modal);
        if (t_.parent) {
            GtkWidget* pw = static_cast<GtkWidget*>(t_.parent->nativeHandle());
            if (pw) gtk_window_set_transient_for(GTK_WINDOW(window_), GTK_WINDOW(pw));
            gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER_ON_PARENT);
        } else {
            gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
        }
        fixed_ = gtk_fixed_new();
        gtk_widget_set_size_request(fixed_, t_.width, t_.height);
        gtk_container_add(GTK_CONTAINER(window_), fixed_);
        g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
        // A window destroyed from outside (its X window gone) closes like the close button.
        g_signal_connect(window_, "destroy-event", G_CALLBACK(onDestroyEvent), this);
        g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
        g_signal_connect(window_, "key-press-event", G_CALLBACK(onKey), this);
        g_signal_connect(window_, "key-release-event", G_CALLBACK(onKey), this);
        g_signal_connect(window_, "focus-out-event", G_CALLBACK(onFocusOut), this);
        g_signal_connect_after(window_, "draw", G_CALLBACK(onDraw), this);
        // Init runs once the container exists, because add() puts each control straight into
        // fixed_. The window is still hidden, so the user does not see it half built.
        proc_(*this, Event::Init, 0, 0);
        if (ended_) return false;
        if (Ctl* c = get(t_.defaultButton); c && c->kind == Control::Button) {
            gtk_widget_set_can_default(c->widget, TRUE);
            gtk_widget_grab_default(c->widget);
        }
        // Shows just the container and the window. add() has already shown each control, and
        // gtk_widget_show_all would bring back those that Init hid.
        gtk_widget_show(fixed_);
        gtk_widget_show(window_);
        gtk_window_present(GTK_WINDOW(window_));
        return true;
    }

    void add(Control kind, int id, std::u16string_view text, Rect r) override {
        Ctl& c = ctls_[id];
        c.kind = kind;
        c.id = id;
        c.owner = this;
        std::string s = utf8(text);
        switch (kind) {
        case Control::Static: {
            GtkWidget* l = gtk_label_new(s.c_str());
            gtk_label_set_xalign(GTK_LABEL(l), 0.0f);
            gtk_label_set_yalign(GTK_LABEL(l), 0.0f);
            gtk_label_set_line_wrap(GTK_LABEL(l), TRUE);
            gtk_label_set_max_width_chars(GTK_LABEL(l), 1);
            c.widget = l;
            break;
        }
        case Control::Button:
            c.widget = gtk_button_new_with_label(s.c_str());
            g_signal_connect(c.widget, "clicked", G_CALLBACK(onClicked), &c);
            break;
        case Control::Check:
            c.widget = gtk_check_button_new_with_label(s.c_str());
            g_signal_connect(c.widget, "toggled", G_CALLBACK(onClicked), &c);
            break;
        case Control::Radio: {
            // A radio right after a radio joins its group.
            Ctl* previous = get(lastAdded_);
            // lastAdded_ still names the control before this one, as it is updated at the end of
            // add(). With Radio 10, Radio 11, Static 12 and Radio 13 added in that order, 10 and
            // 11 share a group and 13 starts a new one.
            GtkRadioButton* group =
                previous && previous->kind == Control::Radio ? GTK_RADIO_BUTTON(previous->widget) : nullptr;
            c.widget = gtk_radio_button_new_with_label_from_widget(group, s.c_str());
            g_signal_connect(c.widget, "toggled", G_CALLBACK(onRadioToggled), &c);
            break;
        }
        case Control::Entry:
            c.widget = gtk_entry_new();
            gtk_entry_set_text(GTK_ENTRY(c.widget), s.c_str());
            // Return in this field presses the window's default button, which build() sets from
            // the template.
            gtk_entry_set_activates_default(GTK_ENTRY(c.widget), TRUE);
            // The size request made below is a minimum, and an entry's own default width can
            // exceed it; one character lets narrow rectangles take effect.
            gtk_entry_set_width_chars(GTK_ENTRY(c.widget), 1);
            break;
        case Control::Edit:
            c.widget = gtk_entry_new();
            gtk_entry_set_text(GTK_ENTRY(c.widget), s.c_str());
            gtk_editable_set_editable(GTK_EDITABLE(c.widget), FALSE);
            gtk_widget_set_can_focus(c.widget, FALSE);
            gtk_entry_set_width_chars(GTK_ENTRY(c.widget), 1);
            break;
        case Control::MultiEdit: {
            c.widget = gtk_scrolled_window_new(nullptr, nullptr);
            gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(c.widget), GTK_SHADOW_IN);
            c.inner = gtk_text_view_new();
            gtk_text_view_set_editable(GTK_TEXT_VIEW(c.inner), FALSE);
            gtk_text_view_set_monospace(GTK_TEXT_VIEW(c.inner), TRUE);
            gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(c.inner)), s.c_str(), -1);
            gtk_container_add(GTK_CONTAINER(c.widget), c.inner);
            gtk_widget_show(c.inner);
            break;
        }
        case Control::Combo:
            c.widget = gtk_combo_box_text_new();
            g_signal_connect(c.widget, "changed", G_CALLBACK(onChanged), &c);
            break;
        case Control::Tab: {
            c.widget = gtk_notebook_new();
            ++quiet_;
            size_t start = 0;
            std::string labels = s;
            // Splits at LF, with <= so that the last label is taken too. For A LF B, of length 3,
            // start 0 gives A, start 2 finds no LF and gives B, and start 4 ends the loop. An
            // empty text yields one tab with an empty label.
            while (start <= labels.size()) {
                size_t nl = labels.find('\n', start);
                if (nl == std::string::npos) nl = labels.size();
                GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
                // The page is an empty box: the controls sit beside the notebook in fixed_, and
                // the notebook supplies just the tabs. It is shown before it is added because GTK
                // does not switch to a hidden page.
                gtk_widget_show(page);
                gtk_notebook_append_page(GTK_NOTEBOOK(c.widget), page,
                                         gtk_label_new(labels.substr(start, nl - start).c_str()));
                start = nl + 1;
            }
            --quiet_;
            g_signal_connect(c.widget, "switch-page", G_CALLBACK(onSwitchPage), &c);
            break;
        }
        }
        gtk_widget_set_size_request(c.widget, r.w, r.h);
        gtk_fixed_put(GTK_FIXED(fixed_), c.widget, r.x, r.y);
        gtk_widget_show(c.widget);
        lastAdded_ = id;
    }

    void setText(int id, std::u16string_view text) override {
        Ctl* c = get(id);
        if (!c) return;
        std::string s = utf8(text);
        ++quiet_;
        switch (c->kind) {
        case Control::Static: gtk_label_set_text(GTK_LABEL(c->widget), s.c_str()); break;
        case Control::Button:
        case Control::Check:
        case Control::Radio: gtk_button_set_label(GTK_BUTTON(c->widget), s.c_str()); break;
        case Control::Edit:
        case Control::Entry: gtk_entry_set_text(GTK_ENTRY(c->widget), s.c_str()); break;
        case Control::MultiEdit:
            gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(c->inner)), s.c_str(), -1);
            break;
        default: break;
        }
        --quiet_;
    }

    std::u16string text(int id) override {
        Ctl* c = get(id);
        if (!c) return {};
        const char* s = nullptr;
        switch (c->kind) {
        case Control::Static: s = gtk_label_get_text(GTK_LABEL(c->widget)); break;
        case Control::Button:
        case Control::Check:
        case Control::Radio: s = gtk_button_get_label(GTK_BUTTON(c->widget)); break;
        case Control::Edit:
        case Control::Entry: s = gtk_entry_get_text(GTK_ENTRY(c->widget)); break;
        default: break;
        }
        return s ? os::utf8ToUtf16(s) : std::u16string();
    }

    void enable(int id, bool on) override {
        if (Ctl* c = get(id)) gtk_widget_set_sensitive(c->widget, on);
    }
    bool enabled(int id) override {
        Ctl* c = get(id);
        return c && gtk_widget_get_sensitive(c->widget);
    }
    void show(int id, bool on) override {
        if (Ctl* c = get(id)) gtk_widget_set_visible(c->widget, on);
    }
    bool visible(int id) override {
        Ctl* c = get(id);
        return c && gtk_widget_get_visible(c->widget);
    }
    void check(int id, bool on) override {
        Ctl* c = get(id);
        if (!c || (c->kind != Control::Check && c->kind != Control::Radio)) return;
        // Setting the active state emits toggled just as a click does; the raised counter makes
        // command() drop it, so the procedure is not called back for its own change.
        ++quiet_;
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c->widget), on);
        --quiet_;
    }
    bool checked(int id) override {
        Ctl* c = get(id);
        return c && (c->kind == Control::Check || c->kind == Control::Radio) &&
               gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c->widget));
    }
    void comboClear(int id) override {
        Ctl* c = combo(id);
        if (!c) return;
        ++quiet_;
        gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(c->widget));
        c->data.clear();
        --quiet_;
    }
    int comboAdd(int id, std::u16string_view text, intptr_t data) override {
        Ctl* c = combo(id);
        if (!c) return -1;
        ++quiet_;
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(c->widget), utf8(text).c_str());
        c->data.push_back(data);
        --quiet_;
        return static_cast<int>(c->data.size()) - 1;
    }
    void comboSelect(int id, int index) override {
        Ctl* c = combo(id);
        if (!c) return;
        ++quiet_;
        gtk_combo_box_set_active(GTK_COMBO_BOX(c->widget), index);
        --quiet_;
    }
    int comboSelection(int id) override {
        Ctl* c = combo(id);
        return c ? gtk_combo_box_get_active(GTK_COMBO_BOX(c->widget)) : -1;
    }
    intptr_t comboData(int id, int index) override {
        Ctl* c = combo(id);
        if (!c || index < 0 || index >= static_cast<int>(c->data.size())) return 0;
        return c->data[static_cast<size_t>(index)];
    }
    int comboCount(int id) override {
        Ctl* c = combo(id);
        return c ? static_cast<int>(c->data.size()) : 0;
    }
    int tabSelection(int id) override {
        Ctl* c = get(id);
        if (!c || c->kind != Control::Tab) return -1;
        // Inside a switch-page handler the notebook still reports the page being left, so the page
        // recorded by onSwitchPage takes precedence. Before the first recorded switch the notebook
        // itself is asked.
        return tabPage_.count(id) ? tabPage_[id] : gtk_notebook_get_current_page(GTK_NOTEBOOK(c->widget));
    }
    void setTimer(int id, unsigned ms) override {
        killTimer(id);
        // The key carries the dialog and the timer id to onTimer. GLib owns it from here and runs
        // the deleter when the source is removed.
        auto* key = new std::pair<GtkDialogImpl*, int>(this, id);
        timers_[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, ms, onTimer, key,
                                         [](gpointer p) { delete static_cast<std::pair<GtkDialogImpl*, int>*>(p); });
    }
    void killTimer(int id) override {
        auto it = timers_.find(id);
        if (it == timers_.end()) return;
        g_source_remove(it->second);
        timers_.erase(it);
    }
    void end(int result) override {
        if (ended_) return;
        ended_ = true;
        result_ = result;
        // There is no loop for a modeless dialog or during Init; setting the flag and the result
        // is then enough.
        if (loop_) g_main_loop_quit(loop_);
    }
    void* nativeHandle() override { return window_; }

    GtkWidget* window() { return window_; }
    const std::map<int, Ctl>& controls() const { return ctls_; }

private:
    Ctl* get(int id) {
        auto it = ctls_.find(id);
        return it == ctls_.end() ? nullptr : &it->second;
    }
    Ctl* combo(int id) {
        Ctl* c = get(id);
        return c && c->kind == Control::Combo ? c : nullptr;
    }
    void command(int id, int code) {
        // The gate for Command events: they are dropped while the code itself changes a control
        // and once the dialog has ended. Init, Timer and Close do not pass through it.
        if (quiet_ || ended_) return;
        proc_(*this, Event::Command, id, code);
    }

    static void onClicked(GtkWidget*, gpointer p) {
        Ctl* c = static_cast<Ctl*>(p);
        c->owner->command(c->id, kClicked);
    }
    // A radio that was checked by the user is a click; the one it unchecked says nothing.
    static void onRadioToggled(GtkWidget* w, gpointer p) {
        if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w))) onClicked(w, p);
    }
    static void onChanged(GtkWidget*, gpointer p) {
        Ctl* c = static_cast<Ctl*>(p);
        c->owner->command(c->id, kSelChange);
    }
    static void onSwitchPage(GtkNotebook*, GtkWidget*, guint page, gpointer p) {
        Ctl* c = static_cast<Ctl*>(p);
        if (c->owner->quiet_) return;
        // Recorded before the command is sent, so a procedure that calls tabSelection() in answer
        // to the change gets the new page.
        c->owner->tabPage_[c->id] = static_cast<int>(page);
        c->owner->command(c->id, kSelChange);
    }
    static gboolean onTimer(gpointer p) {
        auto* key = static_cast<std::pair<GtkDialogImpl*, int>*>(p);
        if (!key->first->ended_) key->first->proc_(*key->first, Event::Timer, key->second, 0);
        // The timer repeats until its source is removed. If the procedure kills it from within
        // this call, the source is already destroyed and the returned value does not revive it.
        return G_SOURCE_CONTINUE;
    }
    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer p) {
        auto* d = static_cast<GtkDialogImpl*>(p);
        // The procedure sees Close first and may call end() with a result of its own; if it does
        // not, the dialog ends with -1. A procedure therefore cannot refuse the close.
        if (!d->ended_) d->proc_(*d, Event::Close, 0, 0);
        if (!d->ended_) d->end(-1);
        // TRUE stops GTK from destroying the window itself, so the controls can still be read
        // after the dialog has ended; the destructor removes the window.
        return TRUE;
    }
    static gboolean onDestroyEvent(GtkWidget* w, GdkEvent* e, gpointer p) {
        onDelete(w, e, p);
        return FALSE;  // and let the toolkit destroy the widget
    }
    static void onDestroy(GtkWidget*, gpointer p) {
        auto* d = static_cast<GtkDialogImpl*>(p);
        // Reached from the destructor as well as from a destruction outside it. Forgetting the
        // controls makes later calls by id find nothing, and ending with -1 releases a modal run
        // that would otherwise keep waiting.
        d->window_ = nullptr;  // its controls go with it
        d->ctls_.clear();
        if (!d->ended_) d->end(-1);
    }
    static gboolean onKey(GtkWidget*, GdkEventKey* e, gpointer p) {
        auto* d = static_cast<GtkDialogImpl*>(p);
        // X11 hardware keycodes are the evdev codes plus 8: the A key, evdev 30, arrives as 38 and
        // is turned back into 30. Values below 8 would wrap around in the subtraction, so they
        // become 0.
        uint32_t code = os::input::keyCodeFromEvdev(e->hardware_keycode >= 8 ? e->hardware_keycode - 8u : 0u);
        os::input::injectKey(code, e->type == GDK_KEY_PRESS);
        // TRUE ends the event here, so GTK does not pass the key to the focused control or the
        // default button; FALSE lets both react as usual.
        return d->t_.captureKeys ? TRUE : FALSE;
    }
    static gboolean onFocusOut(GtkWidget*, GdkEvent*, gpointer) {
        os::input::clearInjectedKeys();
        return FALSE;
    }
    static gboolean onDraw(GtkWidget*, cairo_t*, gpointer p) {
        auto* d = static_cast<GtkDialogImpl*>(p);
        if (!d->shown_) {
            d->shown_ = true;
            // The hook is put off to an idle callback so that it runs from the main loop, after
            // the drawing is finished. shown_ keeps later redraws from scheduling it again.
            g_idle_add(
                [](gpointer q) -> gboolean {
                    auto* dd = static_cast<GtkDialogImpl*>(q);
                    if (gShownHook && !dd->ended_) gShownHook(*dd);
                    return G_SOURCE_REMOVE;
                },
                d);
        }
        return FALSE;
    }

    // Template and procedure are copies, so the caller's own need not outlive a modeless dialog;
    // the parent inside is still a plain pointer, which build() reads.
    Template t_;
    Procedure proc_;
    GtkWidget* window_ = nullptr;
    GtkWidget* fixed_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::map<int, Ctl> ctls_;
    std::map<int, guint> timers_;
    std::map<int, int> tabPage_;
    // A counter rather than a flag, so that nested silent sections end with the outermost one.
    int quiet_ = 0;
    int lastAdded_ = 0;
    bool ended_ = false;
    bool shown_ = false;
    int result_ = -1;
};

class GtkBackend : public Backend {
public:
    int run(const Template& t, const Procedure& p) override {
        GtkDialogImpl d(t, p);
        return d.run();
    }
    std::unique_ptr<Dialog> create(const Template& t, const Procedure& p) override {
        auto d = std::make_unique<GtkDialogImpl>(t, p);
        d->showModeless();
        return d;
    }
    void pump() override {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    }
    int fontUnit() override {
        // Measured once and cached. 0 means not yet measured, which is why a height of 0 is stored
        // as 16.
        if (unit_ == 0) {
            GtkWidget* l = gtk_label_new("");
            PangoLayout* layout = gtk_widget_create_pango_layout(
                l, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!\"#$%&'()=~|-^\\[]{};:+*\\/.,_?><");
            int w = 0, h = 0;
            pango_layout_get_pixel_size(layout, &w, &h);
            g_object_unref(layout);
            // A new widget has a floating reference, and this label gets no container to claim it.
            // Taking the reference and dropping it frees the label.
            g_object_ref_sink(l);
            g_object_unref(l);
            unit_ = h > 0 ? h : 16;
        }
        return unit_;
    }

private:
    int unit_ = 0;
};

// Transient for the game's main window (an X window of its own), so the box stays above it.
void ownByMainWindow(GtkWidget* box, void* owner) {
    unsigned long xid = 0;
    if (!owner || !os::window::isWindow(owner) ||
        !os::window::x11Handle(static_cast<os::window::Window*>(owner), &xid))
        return;
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gtk_widget_get_display(box);
    if (!GDK_IS_X11_DISPLAY(display)) return;
    GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(display, xid);
    if (!foreign) return;
    // The box has no GdkWindow until it is realised, and the transient hint is set on that window
    // before gtk_dialog_run shows the box.
    gtk_widget_realize(box);
    gdk_window_set_transient_for(gtk_widget_get_window(box), foreign);
    g_object_unref(foreign);
#endif
}

int gtkMessageBox(const os::MessageBoxRequest& r) {
    GtkMessageType type = GTK_MESSAGE_OTHER;
    switch (r.style & os::kMbIconMask) {
    case os::kMbIconError: type = GTK_MESSAGE_ERROR; break;
    case os::kMbIconQuestion: type = GTK_MESSAGE_QUESTION; break;
    case os::kMbIconWarning: type = GTK_MESSAGE_WARNING; break;
    case os::kMbIconInformation: type = GTK_MESSAGE_INFO; break;
    default: break;
    }
    // The owner is a dialog of this layer, the main window, or nothing; any other pointer is
    // never read.
    GtkWidget* parent = liveWindow(r.owner) ? static_cast<GtkWidget*>(r.owner) : nullptr;
    // The text goes through %s so that a percent sign in it is shown rather than read as a format.
    GtkWidget* box = gtk_message_dialog_new(parent ? GTK_WINDOW(parent) : nullptr, GTK_DIALOG_MODAL, type,
                                            GTK_BUTTONS_NONE, "%s", r.text.c_str());
    if (!parent) ownByMainWindow(box, r.owner);
    gtk_window_set_title(GTK_WINDOW(box), r.caption.c_str());
    struct B {
        const char* label;
        int id;
    };
    std::vector<B> buttons;
    switch (r.style & os::kMbTypeMask) {
    case os::kMbOkCancel: buttons = {{"OK", os::kIdOk}, {"キャンセル", os::kIdCancel}}; break;
    case os::kMbYesNo: buttons = {{"はい", os::kIdYes}, {"いいえ", os::kIdNo}}; break;
    case os::kMbYesNoCancel:
        buttons = {{"はい", os::kIdYes}, {"いいえ", os::kIdNo}, {"キャンセル", os::kIdCancel}};
        break;
    case os::kMbRetryCancel: buttons = {{"再試行", os::kIdRetry}, {"キャンセル", os::kIdCancel}}; break;
    case os::kMbAbortRetryIgnore:
        buttons = {{"中止", os::kIdAbort}, {"再試行", os::kIdRetry}, {"無視", os::kIdIgnore}};
        break;
    default: buttons = {{"OK", os::kIdOk}}; break;
    }
    // The button ids double as GTK response ids, so a pressed button's answer can be returned
    // without translation.
    for (const B& b : buttons) gtk_dialog_add_button(GTK_DIALOG(box), b.label, b.id);
    gtk_dialog_set_default_response(GTK_DIALOG(box), os::defaultButton(r.style));
    int answer = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    while (gtk_events_pending()) gtk_main_iteration();
    // GTK's own responses are negative, such as -4 for a closed window. With OK and Cancel that
    // becomes Cancel; with Yes and No, where there is no Cancel, it becomes the default button's
    // id.
    if (answer < 0) {
        // Closed with the window's close box: Cancel when there is one, else the default.
        bool hasCancel = false;
        for (const B& b : buttons) hasCancel |= b.id == os::kIdCancel;
        answer = hasCancel ? os::kIdCancel : os::defaultButton(r.style);
    }
    return answer;
}

GtkBackend* gBackend = nullptr;
bool gTried = false;

} // namespace

Backend* gtkBackend() {
    // GTK is tried once per process, and a failure is remembered as a null back end.
    // gtk_init_check reports the failure, where gtk_init would end the program.
    if (!gTried) {
        gTried = true;
        if (gtk_init_check(nullptr, nullptr)) gBackend = new GtkBackend;
    }
    return gBackend;
}

bool installGtkMessageBox() {
    if (!gtkBackend()) return false;
    os::setMessageBoxHook(gtkMessageBox);
    return true;
}

void gtkSetShownHook(std::function<void(Dialog&)> hook) { gShownHook = std::move(hook); }

bool gtkClickButton(Dialog& dialog, std::u16string_view label) {
    auto* d = dynamic_cast<GtkDialogImpl*>(&dialog);
    if (!d) return false;
    std::string want = utf8(label);
    for (auto& [id, c] : d->controls()) {
        if (c.kind != Control::Button) continue;
        const char* l = gtk_button_get_label(GTK_BUTTON(c.widget));
        // Both tests include the parents of the button, so one inside a hidden or disabled window
        // is passed over. The search goes by ascending id, and the first match wins.
        if (l && want == l && gtk_widget_is_visible(c.widget) && gtk_widget_is_sensitive(c.widget)) {
            gtk_button_clicked(GTK_BUTTON(c.widget));
            // Leaves the loop at once, because the click may run a procedure that changes the
            // controls being iterated.
            return true;
        }
    }
    return false;
}

bool gtkSaveScreenshot(Dialog& dialog, const std::string& path) {
    auto* d = dynamic_cast<GtkDialogImpl*>(&dialog);
    if (!d || !d->window()) return false;
    while (gtk_events_pending()) gtk_main_iteration();
    // The loop above lets waiting draws reach the window before it is copied. There is no
    // GdkWindow for a window that was not realised, such as one whose Init ended the dialog.
    GdkWindow* w = gtk_widget_get_window(d->window());
    if (!w) return false;
    int width = gdk_window_get_width(w), height = gdk_window_get_height(w);
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(w, 0, 0, width, height);
    if (!pb) return false;
    bool ok = gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pb);
    return ok;
}

} // namespace os::dialog
