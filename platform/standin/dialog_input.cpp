// The dialog manager's handling of a user's input on a page: clicks, Tab and
// the arrow keys, Enter, Escape, mnemonics and the close box.
#include "standin.h"
#include "window_internal.h"

#include <algorithm>
#include <cctype>

namespace standin {
namespace {

// Only the button kinds take the focus, and only while shown and enabled; texts, frames and images
// do not.
bool CanTakeFocus(HWND control) {
    if (!IsShown(control) || !IsEnabled(control)) return false;
    ControlKind kind = KindOf(control);
    return kind == ControlKind::PushButton || kind == ControlKind::DefaultPushButton ||
           kind == ControlKind::RadioButton || kind == ControlKind::CheckBox;
}

}  // namespace

// The order of the page's children is the tab order. Null when no control qualifies.
HWND FirstTabStop(HWND page) {
    for (HWND control : page->children)
        if ((control->style & WS_TABSTOP) && CanTakeFocus(control)) return control;
    return nullptr;
}

namespace {

// The controls of the group that holds `control`: from the nearest control
// with WS_GROUP at or before it, up to the next one with WS_GROUP.
std::vector<HWND> GroupOf(HWND control) {
    const std::vector<HWND>& all = control->parent->children;
    size_t at = static_cast<size_t>(std::find(all.begin(), all.end(), control) - all.begin());
    size_t first = at;
    while (first > 0 && !(all[first]->style & WS_GROUP)) --first;
    // The search for the end starts one past the control, so its own WS_GROUP does not close the
    // group. With WS_GROUP on children 0 and 3 of six, child 4 yields children 3 to 5.
    size_t end = at + 1;
    while (end < all.size() && !(all[end]->style & WS_GROUP)) ++end;
    return std::vector<HWND>(all.begin() + static_cast<long>(first), all.begin() + static_cast<long>(end));
}

// Runs the page's procedure before returning, so the page may have been asked to end by the time
// the caller goes on.
void SendCommand(HWND page, int id, HWND control) {
    SendToPage(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

bool IsPushButton(HWND control) {
    ControlKind kind = KindOf(control);
    return kind == ControlKind::PushButton || kind == ControlKind::DefaultPushButton;
}

// The mnemonic letter of a text, upper case, or 0.
char MnemonicOf(const std::string& text) {
    int index;
    // The index counts in the stripped text, not in the original: "&Next" gives "Next" and 0,
    // hence 'N'.
    std::string shown = StripMnemonic(text, &index);
    return index < 0 ? 0 : static_cast<char>(std::toupper(static_cast<unsigned char>(shown[static_cast<size_t>(index)])));
}

void MoveFocusInTabOrder(HWND page, bool backwards) {
    std::vector<HWND> stops;
    for (HWND control : page->children)
        if ((control->style & WS_TABSTOP) && CanTakeFocus(control)) stops.push_back(control);
    if (stops.empty()) return;
    // A focus that is not among the stops, or no focus at all, starts at the first stop, or at the
    // last when going backwards.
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
    // The focused control stays in the list even if it has since been disabled or hidden;
    // otherwise there would be no position to move from.
    for (HWND control : GroupOf(focus))
        if (control == focus || CanTakeFocus(control)) candidates.push_back(control);
    auto at = std::find(candidates.begin(), candidates.end(), focus);
    size_t index = static_cast<size_t>(at - candidates.begin());
    size_t count = candidates.size();
    HWND next = candidates[(backwards ? index + count - 1 : index + 1) % count];
    if (next == focus) return;
    SetFocus(next);
    // A radio button that is already checked gets the focus alone, with no further click sent to
    // the page.
    if ((next->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON && KindOf(next) == ControlKind::RadioButton &&
        next->checkState != BST_CHECKED)
        ClickControl(next);
}

// A focused push button beats the default button, and IDOK is the last resort on a page with no
// default.
void PressEnter(HWND page) {
    HWND focus = FocusWindow();
    if (focus && focus->parent == page && IsPushButton(focus) && IsEnabled(focus)) {
        SendCommand(page, focus->id, focus);
        return;
    }
    if (page->defaultId) {
        HWND button = GetDlgItem(page, page->defaultId);
        // A disabled default button swallows Enter. A default id without a control is still sent,
        // with a null control.
        if (!button || IsEnabled(button)) SendCommand(page, page->defaultId, button);
        return;
    }
    SendCommand(page, IDOK, focus);
}

// A mnemonic moves the focus to its control and clicks a button, as a
// mouse click would; a static text's mnemonic moves the focus to the first
// visible, enabled tab stop after it. Static texts with SS_NOPREFIX have none.
void PressMnemonic(HWND page, char letter) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    const std::vector<HWND>& children = page->children;
    // The first match in child order wins; hidden and disabled controls are passed over, so a
    // later control with the same letter can answer.
    for (size_t i = 0; i < children.size(); ++i) {
        HWND control = children[i];
        ControlKind kind = KindOf(control);
        if (kind == ControlKind::Text) {
            if ((control->style & SS_NOPREFIX) || !IsShown(control) || !IsEnabled(control) ||
                MnemonicOf(control->text) != letter)
                continue;
            for (size_t j = i + 1; j < children.size(); ++j) {
                if ((children[j]->style & WS_TABSTOP) && CanTakeFocus(children[j])) {
                    SetFocus(children[j]);
                    break;
                }
            }
            // The letter is used up by the text even when no tab stop follows it.
            return;
        }
        if (!CanTakeFocus(control) || MnemonicOf(control->text) != letter) continue;
        ClickControl(control);
        return;
    }
}

}  // namespace

// Clicks and the close box are finished in the first switch; only key presses reach the second.
void HandleInput(HWND page, const Input& input) {
    switch (input.type) {
    case Input::Type::Click: {
        HWND control = GetDlgItem(page, input.controlId);
        // An empty refusal also proves that the control exists, so it can be clicked without a
        // null check.
        if (ClickRefusal(page, input.controlId).empty()) ClickControl(control);
        return;
    }
    case Input::Type::CloseBox:
        // The close box is WM_SYSCOMMAND; left to the default handling it
        // becomes WM_CLOSE and then the cancel command.
        if (!(page->style & WS_SYSMENU)) return;
        // A nonzero answer means the page dealt with the message itself, and the chain towards the
        // cancel command stops there.
        if (SendToPage(page, WM_SYSCOMMAND, SC_CLOSE, 0)) return;
        if (SendToPage(page, WM_CLOSE, 0, 0)) return;
        {
            HWND cancel = GetDlgItem(page, IDCANCEL);
            // A disabled Cancel button blocks the close box; a page without one still gets the
            // command, with a null control.
            if (!cancel || IsEnabled(cancel))
                PostToPage(page, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        }
        return;
    case Input::Type::KeyPress: break;
    }
    switch (input.key) {
    // Escape sends the cancel command whether or not a Cancel control exists or is enabled, unlike
    // the close box.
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

// The order is focus, then check state, then the command, so that the page's procedure already
// reads the new state when it hears of the click.
void ClickControl(HWND control) {
    HWND page = control->parent;
    if (!page) return;
    if (CanTakeFocus(control)) SetFocus(control);
    switch (control->style & BS_TYPEMASK) {
    case BS_AUTOCHECKBOX:
        // The kind is checked as well because style bits mean different things per window class:
        // BS_AUTOCHECKBOX has the same value as SS_ICON on a static control.
        if (KindOf(control) == ControlKind::CheckBox)
            SendMessageA(control, BM_SETCHECK, control->checkState == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
        break;
    case BS_AUTORADIOBUTTON:
        if (KindOf(control) != ControlKind::RadioButton) break;
        // The other automatic radio buttons of the group are cleared before this one is set, so
        // the group ends with a single check.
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

// "Save && E&xit" becomes "Save & Exit" with index 8, the place of the x. Only the first marked
// letter is reported, though later marks are removed too; the index is -1 when there is none.
std::string StripMnemonic(const std::string& text, int* mnemonicIndex) {
    std::string out;
    *mnemonicIndex = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != '&' && *mnemonicIndex < 0) *mnemonicIndex = static_cast<int>(out.size());
        } else if (text[i] == '&') {
            continue;  // a lone '&' at the end shows nothing
        }
        out += text[i];
    }
    return out;
}

// An empty string means the click is allowed. The page is checked before it is searched, and the
// control before its state is read.
std::string ClickRefusal(HWND page, int controlId) {
    if (!IsLiveWindow(page)) return "no page is open";
    HWND control = GetDlgItem(page, controlId);
    if (!control) return "the page has no control " + std::to_string(controlId);
    if (!IsShown(control)) return "control " + std::to_string(controlId) + " is hidden";
    if (!IsEnabled(control)) return "control " + std::to_string(controlId) + " is disabled";
    return "";
}

}  // namespace standin
