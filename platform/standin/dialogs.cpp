// Modal dialogs of the stand-in window system: pages built from the module's
// templates, nested modal loops, timers, and the dialog manager's handling of
// clicks and keys.
#include "end_session.h"
#include "module_resources.h"
#include "standin.h"
#include "window_internal.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>

namespace standin {
namespace {

using Clock = std::chrono::steady_clock;

// A timer is known by its window and id together, so two windows may use the same id.
struct Timer {
    HWND window;
    UINT_PTR id;
    // In milliseconds; SetTimer raises it to at least 10.
    UINT period;
    // Null means the tick goes to the window as WM_TIMER instead.
    TIMERPROC callback;
    // On the steady clock, so changes to the system time do not move it.
    Clock::time_point due;
};

// A message waiting for a modal loop. Its window may be gone by the time it is taken out, which
// Dispatch checks.
struct PostedMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

std::vector<Timer> g_timers;
// First in, first out, and shared by all nested modal loops.
std::deque<PostedMessage> g_posted;
// A stack: the last page is the active one, and the pages below it wait for it to close.
std::vector<HWND> g_openPages;
// Null until SetFrontEnd is called; ResetWindowSystem leaves it in place.
FrontEnd* g_frontEnd = nullptr;

// Decides for Tab, arrows, Space, mnemonics and clicks alike whether a control may hold the focus,
// so a new kind of focusable control has to be added here.
bool CanTakeFocus(HWND control) {
    if (!IsShown(control) || !IsEnabled(control)) return false;
    ControlKind kind = KindOf(control);
    return kind == ControlKind::PushButton || kind == ControlKind::DefaultPushButton ||
           kind == ControlKind::RadioButton || kind == ControlKind::CheckBox;
}

// Null on a page without a usable tab stop; callers have to allow for that.
HWND FirstTabStop(HWND page) {
    for (HWND control : page->children)
        if ((control->style & WS_TABSTOP) && CanTakeFocus(control)) return control;
    return nullptr;
}

// The controls of the group that holds `control`: from the nearest control
// with WS_GROUP at or before it, up to the next one with WS_GROUP.
std::vector<HWND> GroupOf(HWND control) {
    // The control must have a parent. Without any WS_GROUP before it, the group begins at the
    // page's first child.
    const std::vector<HWND>& all = control->parent->children;
    size_t at = static_cast<size_t>(std::find(all.begin(), all.end(), control) - all.begin());
    size_t first = at;
    while (first > 0 && !(all[first]->style & WS_GROUP)) --first;
    size_t end = at + 1;
    while (end < all.size() && !(all[end]->style & WS_GROUP)) ++end;
    return std::vector<HWND>(all.begin() + static_cast<long>(first), all.begin() + static_cast<long>(end));
}

// Only queues the message: the page's procedure sees it on a later turn of a modal loop, not
// inside this call.
void PostToPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    g_posted.push_back({page, message, wParam, lParam});
}

// Unlike PostToPage, this runs the page's procedure at once.
void SendCommand(HWND page, int id, HWND control) {
    SendToPage(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

bool IsPushButton(HWND control) {
    ControlKind kind = KindOf(control);
    return kind == ControlKind::PushButton || kind == ControlKind::DefaultPushButton;
}

// The mnemonic letter of a text, upper case, or 0.
char MnemonicOf(const std::string& text) {
    // StripMnemonic sets the index on every path, so it needs no starting value.
    int index;
    std::string shown = StripMnemonic(text, &index);
    return index < 0 ? 0 : static_cast<char>(std::toupper(static_cast<unsigned char>(shown[static_cast<size_t>(index)])));
}

// The stops are gathered afresh for each key, because the page's procedure may have shown, hidden
// or disabled controls since the last one.
void MoveFocusInTabOrder(HWND page, bool backwards) {
    std::vector<HWND> stops;
    for (HWND control : page->children)
        if ((control->style & WS_TABSTOP) && CanTakeFocus(control)) stops.push_back(control);
    if (stops.empty()) return;
    // When the focus is on no stop, Tab goes to the first and Shift+Tab to the last. Otherwise the
    // step wraps round: with three stops, forwards from 2 gives (2 + 1) % 3 = 0.
    auto at = std::find(stops.begin(), stops.end(), FocusWindow());
    size_t next;
    if (at == stops.end())
        next = backwards ? stops.size() - 1 : 0;
    else if (backwards)
        next = (static_cast<size_t>(at - stops.begin()) + stops.size() - 1) % stops.size();
    else
        next = (static_cast<size_t>(at - stops.begin()) + 1) % stops.size();
    SetFocus(stops[next]);
}

// Arrow keys move within the focused control's group; reaching an automatic
// radio button checks it, as the dialog manager does.
void MoveFocusInGroup(HWND page, bool backwards) {
    HWND focus = FocusWindow();
    if (!focus || focus->parent != page) return;
    std::vector<HWND> candidates;
    // Keeping the focused control in the list whatever its state guarantees that the search below
    // finds it and that the list is not empty.
    for (HWND control : GroupOf(focus))
        if (control == focus || CanTakeFocus(control)) candidates.push_back(control);
    auto at = std::find(candidates.begin(), candidates.end(), focus);
    size_t index = static_cast<size_t>(at - candidates.begin());
    size_t count = candidates.size();
    // Wraps within the group: with three candidates, backwards from 0 gives (0 + 3 - 1) % 3 = 2.
    // WS_TABSTOP is not asked for, so arrows reach radio buttons that Tab skips.
    HWND next = candidates[(backwards ? index + count - 1 : index + 1) % count];
    // A group with a single candidate leads back to itself, and nothing is sent.
    if (next == focus) return;
    SetFocus(next);
    if ((next->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON && KindOf(next) == ControlKind::RadioButton &&
        next->checkState != BST_CHECKED)
        ClickControl(next);
}

void PressEnter(HWND page) {
    HWND focus = FocusWindow();
    // Enter on a focused check box or radio button does not click it but falls through to the
    // default button.
    if (focus && focus->parent == page && IsPushButton(focus) && IsEnabled(focus)) {
        SendCommand(page, focus->id, focus);
        return;
    }
    if (page->defaultId) {
        HWND button = GetDlgItem(page, page->defaultId);
        // With the default button disabled, Enter does nothing; it does not go on to IDOK.
        if (!button || IsEnabled(button)) SendCommand(page, page->defaultId, button);
        return;
    }
    SendCommand(page, IDOK, focus);
}

// A mnemonic moves the focus to its control and clicks a button, as a
// mouse click would; a static text's mnemonic moves the focus to the first
// visible, enabled tab stop after it. Static texts with SS_NOPREFIX have none.
void PressMnemonic(HWND page, char letter) {
    // Both sides are compared in upper case, so the letter matches whether or not Shift is held.
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    const std::vector<HWND>& children = page->children;
    for (size_t i = 0; i < children.size(); ++i) {
        HWND control = children[i];
        ControlKind kind = KindOf(control);
        if (kind == ControlKind::Text) {
            if ((control->style & SS_NOPREFIX) || !IsShown(control) || !IsEnabled(control) ||
                MnemonicOf(control->text) != letter)
                continue;
            // Search starts after the text, so a label has to come before the control it names in
            // the template.
            for (size_t j = i + 1; j < children.size(); ++j) {
                if ((children[j]->style & WS_TABSTOP) && CanTakeFocus(children[j])) {
                    SetFocus(children[j]);
                    break;
                }
            }
            return;
        }
        // MnemonicOf gives 0 for a text without a mnemonic, which no typed letter equals.
        if (!CanTakeFocus(control) || MnemonicOf(control->text) != letter) continue;
        ClickControl(control);
        return;
    }
}

// Runs the page's procedure directly for most input, so the page may be marked as ended on return;
// the modal loop looks at that mark next.
void HandleInput(HWND page, const Input& input) {
    switch (input.type) {
    case Input::Type::Click: {
        HWND control = GetDlgItem(page, input.controlId);
        if (ClickRefusal(page, input.controlId).empty()) ClickControl(control);
        return;
    }
    case Input::Type::CloseBox:
        // The close box is WM_SYSCOMMAND; left to the default handling it
        // becomes WM_CLOSE and then the cancel command.
        if (!(page->style & WS_SYSMENU)) return;
        // A page that answers nonzero to either message keeps the close box from cancelling it.
        if (SendToPage(page, WM_SYSCOMMAND, SC_CLOSE, 0)) return;
        if (SendToPage(page, WM_CLOSE, 0, 0)) return;
        {
            HWND cancel = GetDlgItem(page, IDCANCEL);
            if (!cancel || IsEnabled(cancel))
                PostToPage(page, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        }
        return;
    case Input::Type::KeyPress: break;
    }
    switch (input.key) {
    // The control may be null here; the page then still receives IDCANCEL.
    case Key::Escape: SendCommand(page, IDCANCEL, GetDlgItem(page, IDCANCEL)); return;
    case Key::Enter: PressEnter(page); return;
    case Key::Space: {
        HWND focus = FocusWindow();
        if (focus && focus->parent == page && CanTakeFocus(focus)) ClickControl(focus);
        return;
    }
    case Key::Tab: MoveFocusInTabOrder(page, false); return;
    case Key::BackTab: MoveFocusInTabOrder(page, true); return;
    case Key::Up:
    case Key::Left: MoveFocusInGroup(page, true); return;
    case Key::Down:
    case Key::Right: MoveFocusInGroup(page, false); return;
    case Key::Character: PressMnemonic(page, input.character); return;
    }
}

void Dispatch(const PostedMessage& posted) {
    // The window may have been destroyed between posting and delivery; its message is then
    // dropped.
    if (IsLiveWindow(posted.window)) SendMessageA(posted.window, posted.message, posted.wParam, posted.lParam);
}

// Delivers the first due timer, if any. A timer fires again a period later.
bool DeliverDueTimer() {
    Clock::time_point now = Clock::now();
    // Takes the first due timer in list order, not the one that has waited longest.
    for (Timer& timer : g_timers) {
        if (timer.due > now) continue;
        // The next tick counts from now, not from the missed time, so late ticks do not pile up: a
        // 100 ms timer due at 1000 and noticed at 1350 fires once and is next due at 1450.
        timer.due = now + std::chrono::milliseconds(timer.period);
        // The callback may set or kill timers, which can move or erase the entry, so only the copy
        // is used from here on. For the same reason the function returns straight after the call
        // instead of going on through the list.
        Timer fired = timer;
        if (fired.callback)
            fired.callback(fired.window, WM_TIMER, fired.id, 0);
        else
            SendMessageA(fired.window, WM_TIMER, fired.id, 0);
        return true;
    }
    return false;
}

// The answer is -1 with no timers and 0 when one is overdue.
int MillisecondsToNextTimer() {
    if (g_timers.empty()) return -1;
    Clock::time_point next = g_timers.front().due;
    for (const Timer& timer : g_timers) next = std::min(next, timer.due);
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
    // The cast above cuts off fractions, so one is added: 4.7 ms left becomes 5, and the timer is
    // due when the wait ends rather than just short of it.
    return wait < 0 ? 0 : static_cast<int>(wait) + 1;
}

void KillTimersOf(HWND window) {
    g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(),
                                  [window](const Timer& t) { return t.window == window; }),
                   g_timers.end());
}

// Pumps messages, timers and input until the page asks to close.
void RunModalLoop(HWND page) {
    // Each turn does one thing and then looks at ended again, so a page that ends itself handles
    // no further message, tick or key. Posted messages go before timers, and timers before new
    // input.
    while (!page->ended) {
        if (EndOfSessionRequested()) EndSessionNow();
        if (!g_posted.empty()) {
            PostedMessage posted = g_posted.front();
            // Taken out before it is delivered, because its handler may open another page whose
            // loop reads the same queue.
            g_posted.pop_front();
            Dispatch(posted);
            continue;
        }
        if (DeliverDueTimer()) continue;
        // With nothing queued or due, only a front-end can bring the page any further.
        if (!g_frontEnd) Fatal("a page is open but no front-end is there to show it");
        Input input;
        HWND active = ActivePage();
        // A wait that returns false brings no input; the next turn then delivers whatever timer
        // has come due. The page is checked again because it was chosen before the wait.
        if (g_frontEnd->WaitInput(active, MillisecondsToNextTimer(), &input) && IsLiveWindow(active))
            HandleInput(active, input);
    }
}

HWND BuildPage(const DialogTemplate& dialog, int templateId, HWND owner, DLGPROC procedure) {
    // The page starts hidden whatever its template says; DialogBoxParamA restores the bit after
    // WM_INITDIALOG, so the user does not see it half set up.
    HWND page = NewWindow("#32770", dialog.caption, dialog.style & ~static_cast<DWORD>(WS_VISIBLE),
                          dialog.exStyle);
    page->x = dialog.x;
    page->y = dialog.y;
    page->cx = dialog.cx;
    page->cy = dialog.cy;
    page->templateId = templateId;
    page->owner = owner;
    page->dialogProc = procedure;
    for (const DialogItemTemplate& item : dialog.items) {
        // A title given as a number names an image, not a text: it goes to imageId below and the
        // text stays empty.
        HWND control = NewWindow(item.windowClass.text, item.title.isOrdinal ? "" : item.title.text,
                                 item.style | WS_CHILD, item.exStyle);
        control->x = item.x;
        control->y = item.y;
        control->cx = item.cx;
        control->cy = item.cy;
        control->id = item.id;
        control->imageId = item.title.isOrdinal ? item.title.ordinal : 0;
        control->parent = page;
        page->children.push_back(control);
        // The first default push button in template order wins. An id of 0 counts as no default.
        if (!page->defaultId && KindOf(control) == ControlKind::DefaultPushButton) page->defaultId = item.id;
    }
    return page;
}

// Timers and queued messages go before the window is freed, so none is left holding a handle to
// it.
void DestroyPage(HWND page) {
    for (HWND control : page->children) KillTimersOf(control);
    KillTimersOf(page);
    g_posted.erase(std::remove_if(g_posted.begin(), g_posted.end(),
                                  [page](const PostedMessage& m) { return m.window == page; }),
                   g_posted.end());
    FreeWindow(page);
}

}  // namespace

// DM_GETDEFID is answered from defaultId and does not reach the page's procedure: the low word is
// the id and the high word DC_HASDEFID, or the whole is 0 without a default. Everything else goes
// straight to the procedure, which must be set.
LRESULT SendToPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == DM_GETDEFID)
        return page->defaultId ? MAKELONG(page->defaultId, DC_HASDEFID) : 0;
    return page->dialogProc(page, message, wParam, lParam);
}

// Works the control as a user would. The command goes last, so the page's procedure finds the
// focus and the check state already changed.
void ClickControl(HWND control) {
    HWND page = control->parent;
    // A window without a parent is a page itself and has no procedure to notify.
    if (!page) return;
    if (CanTakeFocus(control)) SetFocus(control);
    switch (control->style & BS_TYPEMASK) {
    case BS_AUTOCHECKBOX:
        // Static controls use the same low style bits for other things, SS_ICON being equal to
        // BS_AUTOCHECKBOX, so the kind is asked too.
        if (KindOf(control) == ControlKind::CheckBox)
            SendMessageA(control, BM_SETCHECK, control->checkState == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
        break;
    case BS_AUTORADIOBUTTON:
        // Static controls can share this value as well: SS_WHITEFRAME equals BS_AUTORADIOBUTTON.
        if (KindOf(control) != ControlKind::RadioButton) break;
        // Only automatic radio buttons of the same group are cleared; plain ones are left for the
        // page to manage.
        for (HWND other : GroupOf(control))
            if (other != control && KindOf(other) == ControlKind::RadioButton &&
                (other->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                SendMessageA(other, BM_SETCHECK, BST_UNCHECKED, 0);
        SendMessageA(control, BM_SETCHECK, BST_CHECKED, 0);
        break;
    default: break;
    }
    SendCommand(page, control->id, control);
}

std::string StripMnemonic(const std::string& text, int* mnemonicIndex) {
    std::string out;
    *mnemonicIndex = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        // The character after '&' is copied whatever it is, so "&&" shows one '&' and marks
        // nothing.
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
            // The length so far is the place where the marked letter is about to go: for "E&xit"
            // it is 1.
            if (text[i] != '&' && *mnemonicIndex < 0) *mnemonicIndex = static_cast<int>(out.size());
        } else if (text[i] == '&') {
            continue;  // a lone '&' at the end shows nothing
        }
        out += text[i];
    }
    return out;
}

// Gives the reason a click cannot be made, or an empty string when it can. HandleInput drops a
// refused click without a word.
std::string ClickRefusal(HWND page, int controlId) {
    if (!IsLiveWindow(page)) return "no page is open";
    HWND control = GetDlgItem(page, controlId);
    if (!control) return "the page has no control " + std::to_string(controlId);
    if (!IsShown(control)) return "control " + std::to_string(controlId) + " is hidden";
    if (!IsEnabled(control)) return "control " + std::to_string(controlId) + " is disabled";
    return "";
}

// Null when no page is open.
HWND ActivePage() { return g_openPages.empty() ? nullptr : g_openPages.back(); }
const std::vector<HWND>& OpenPages() { return g_openPages; }

void SetFrontEnd(FrontEnd* frontEnd) { g_frontEnd = frontEnd; }

// One line for the page, then one for each shown control. The texts keep their '&' marks, so a
// checked box with id 5 and text "&Yes" ends in 5 "&Yes" checked.
std::string DescribePage(HWND page) {
    if (!IsLiveWindow(page)) return "no page\n";
    std::string text = "page " + std::to_string(page->templateId) + " \"" + page->text + "\"\n";
    for (HWND control : page->children) {
        if (!IsShown(control)) continue;
        ControlKind kind = KindOf(control);
        text += "  ";
        text += KindName(kind);
        // Controls that share the id -1 cannot be told apart by it, so a dash is written instead.
        text += control->id == -1 ? std::string(" -") : " " + std::to_string(control->id);
        // An image is told by its number and a frame by neither number nor text.
        if (control->imageId)
            text += " #" + std::to_string(control->imageId);
        else if (kind != ControlKind::Frame)
            text += " \"" + control->text + "\"";
        if (kind == ControlKind::RadioButton || kind == ControlKind::CheckBox)
            text += control->checkState == BST_CHECKED ? " checked" : " unchecked";
        if (!IsEnabled(control)) text += " disabled";
        if (FocusWindow() == control) text += " focus";
        text += "\n";
    }
    return text;
}

// Clears the lists that hold window handles together with the windows themselves, so no stale
// handle stays behind.
void ResetWindowSystem() {
    g_timers.clear();
    g_posted.clear();
    g_openPages.clear();
    ResetWindows();
}

}  // namespace standin

using namespace standin;

extern "C" {

// Returns -1 when no page could be opened, otherwise the value given to EndDialog. It blocks until
// the page ends, and may be entered again from the page's own procedure, which is how pages nest.
INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner,
                               DLGPROC dialogProc, LPARAM initParam) {
    (void)instance;
    if (IsFailing("DialogBoxParamA")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
    ResourceData data;
    // Only templates named by number are looked up; a name given as a string is treated as not
    // found.
    if (!IS_INTRESOURCE(templateName) || !dialogProc ||
        !FindResourceData(kResourceDialog, static_cast<WORD>(reinterpret_cast<uintptr_t>(templateName)), &data)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    DialogTemplate dialog;
    std::string error;
    if (!ParseDialogTemplate(data.bytes, data.size, &dialog, &error)) Fatal("dialog resource: " + error);
    // Checked before the page is built, so a failure leaves nothing to undo.
    if (owner && !IsLiveWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }

    const int templateId = static_cast<WORD>(reinterpret_cast<uintptr_t>(templateName));
    HWND page = BuildPage(dialog, templateId, owner, dialogProc);
    // The owner takes no input while its modal page runs.
    const bool disabledOwner = owner && IsEnabled(owner);
    // Remembered so that an owner that was already disabled stays disabled afterwards.
    if (disabledOwner) EnableWindow(owner, FALSE);
    // Saved before the new page takes the focus, to give it back at the end.
    HWND ownerFocus = owner ? owner->focus : nullptr;

    // Opened before WM_INITDIALOG, so that ActivePage already names this page there and a dialog
    // opened from that handler lands above it.
    g_openPages.push_back(page);
    HWND firstStop = FirstTabStop(page);
    // A nonzero answer asks for the focus to be set on the first tab stop; the control is checked
    // again because the procedure has run in between.
    if (SendToPage(page, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstStop), initParam) && IsLiveWindow(firstStop))
        SetFocus(firstStop);
    // Activation puts the focus on the first tab stop when the page set none.
    HWND focus = FocusWindow();
    // The procedure may already have called EndDialog; the page is then neither focused nor shown,
    // and the loop below returns at once.
    if (!page->ended && (!focus || focus->parent != page)) {
        // Looked up anew, since WM_INITDIALOG may have hidden or disabled the earlier choice.
        HWND first = FirstTabStop(page);
        SetFocusWindow(first);
        if (first) page->focus = first;
    }
    // The template's style is asked because BuildPage removed the bit from the page's own.
    if (!page->ended && (dialog.style & WS_VISIBLE)) {
        page->style |= WS_VISIBLE;
        if (g_frontEnd) g_frontEnd->PageShown(page);
    }
    RunModalLoop(page);

    // Read before DestroyPage frees the page.
    INT_PTR result = page->result;
    page->style &= ~static_cast<DWORD>(WS_VISIBLE);
    // Called even for a page that PageShown was not called for, which a front-end has to bear.
    if (g_frontEnd) g_frontEnd->PageClosed(page);
    // Pages opened over this one have been popped by their own calls, so the last entry is this
    // page.
    g_openPages.pop_back();
    DestroyPage(page);
    // The owner is enabled before the focus goes back to it.
    if (disabledOwner && IsLiveWindow(owner)) EnableWindow(owner, TRUE);
    if (owner && IsLiveWindow(owner)) {
        SetFocusWindow(IsLiveWindow(ownerFocus) ? ownerFocus : nullptr);
    }
    return result;
}

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
    // The handle must belong to a page: one without a dialog procedure is refused.
    if (!IsLiveWindow(dialog) || !dialog->dialogProc) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Takes effect when the modal loop next looks, after the procedure returns.
    dialog->ended = true;
    // A second call before the loop looks replaces the result of the first.
    dialog->result = result;
    return TRUE;
}

// The first tick comes one full period after the call.
UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR timerId, UINT elapse, TIMERPROC timerProc) {
    if (IsFailing("SetTimer")) {
        SetLastError(ERROR_NO_SYSTEM_RESOURCES);
        return 0;
    }
    if (!IsLiveWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const UINT period = std::max<UINT>(elapse, 10);  // USER_TIMER_MINIMUM
    Timer timer{window, timerId, period, timerProc, Clock::now() + std::chrono::milliseconds(period)};
    for (Timer& existing : g_timers) {
        // Setting a timer again under the same window and id replaces it and restarts its period,
        // so there is at most one entry for each pair.
        if (existing.window == window && existing.id == timerId) {
            existing = timer;
            // Zero would mean failure, so a timer with id 0 reports 1; it is still stored, and has
            // to be killed, under 0.
            return timerId ? timerId : 1;
        }
    }
    g_timers.push_back(timer);
    return timerId ? timerId : 1;
}

// Needs the same window and id that SetTimer was given; an unknown pair is an error and changes
// nothing.
BOOL WINAPI KillTimer(HWND window, UINT_PTR timerId) {
    auto found = std::find_if(g_timers.begin(), g_timers.end(), [&](const Timer& t) {
        return t.window == window && t.id == timerId;
    });
    if (found == g_timers.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Ticks are made when the loop looks for them, so none is left pending.
    g_timers.erase(found);
    return TRUE;
}

}  // extern "C"
