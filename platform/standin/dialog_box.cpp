// Modal dialogs of the stand-in window system: DialogBoxParamA builds a page
// from the module's template and runs its modal loop; EndDialog ends it.
#include "module_resources.h"
#include "program_end.h"
#include "standin.h"
#include "window_internal.h"

#include <algorithm>
#include <string>

namespace standin {

std::vector<HWND> g_openPages;
FrontEnd* g_frontEnd = nullptr;

namespace {

HWND BuildPage(const DialogTemplate& dialog, int templateId, HWND owner, DLGPROC procedure) {
    HWND page = NewWindow("#32770", dialog.caption, dialog.style, dialog.exStyle);
    page->x = dialog.x;
    page->y = dialog.y;
    page->cx = dialog.cx;
    page->cy = dialog.cy;
    page->templateId = templateId;
    page->owner = owner;
    page->dialogProc = procedure;
    for (const DialogItemTemplate& item : dialog.items) {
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
        if (!page->defaultId && KindOf(control) == ControlKind::DefaultPushButton) page->defaultId = item.id;
    }
    return page;
}

// Runs a built page's modal loop over its owner, as DialogBoxParamA does,
// and destroys the page when it ends.
INT_PTR RunPage(HWND page, HWND owner, LPARAM initParam) {
    // Shown once WM_INITDIALOG is done, when its style asks for it.
    const bool visible = (page->style & WS_VISIBLE) != 0;
    page->style &= ~static_cast<DWORD>(WS_VISIBLE);
    // The owner takes no input while its modal page runs.
    const bool disabledOwner = owner && IsEnabled(owner);
    if (disabledOwner) EnableWindow(owner, FALSE);
    HWND ownerFocus = owner ? owner->focus : nullptr;

    g_openPages.push_back(page);
    HWND firstStop = FirstTabStop(page);
    if (SendToPage(page, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstStop), initParam) && IsLiveWindow(firstStop))
        SetFocus(firstStop);
    // Activation puts the focus on the first tab stop when the page set none.
    HWND focus = FocusWindow();
    if (!page->ended && (!focus || focus->parent != page)) {
        HWND first = FirstTabStop(page);
        SetFocusWindow(first);
        if (first) page->focus = first;
    }
    if (!page->ended && visible) {
        page->style |= WS_VISIBLE;
        if (g_frontEnd) g_frontEnd->PageShown(page);
        ActivateProgram();
    }
    RunModalLoop(page);

    INT_PTR result = page->result;
    RememberClosedPage(page);
    page->style &= ~static_cast<DWORD>(WS_VISIBLE);
    if (g_frontEnd) g_frontEnd->PageClosed(page);
    g_openPages.pop_back();
    DestroyPage(page);
    if (disabledOwner && IsLiveWindow(owner)) EnableWindow(owner, TRUE);
    if (owner && IsLiveWindow(owner)) {
        SetFocusWindow(IsLiveWindow(ownerFocus) ? ownerFocus : nullptr);
    }
    return result;
}

// A message box's layout, in dialog units: no wider than a page of the
// setup (a terminal that shows its pages shows the box), its text wrapped
// between words at kMessageChars characters of 4 units, a line 8 units
// high; its buttons below.
constexpr short kMessageWidth = 192;
constexpr int kMessageChars = (kMessageWidth - 16) / 4;
constexpr short kButtonWidth = 50, kButtonHeight = 14;

int WrappedLines(const std::string& text) {
    int lines = 0;
    size_t start = 0;
    for (;;) {
        const size_t end = std::min(text.find('\n', start), text.size());
        // The words of the paragraph, each on the line if it fits, else on
        // the next; a word longer than a line takes lines of its own.
        int used = 0;
        ++lines;
        for (size_t word = start; word < end;) {
            const size_t after = std::min(text.find(' ', word), end);
            const int length = static_cast<int>(after - word);
            if (length > 0 && used > 0 && used + 1 + length > kMessageChars) {
                ++lines;
                used = 0;
            }
            if (length > kMessageChars) {
                lines += (length - 1) / kMessageChars;
                used = (length - 1) % kMessageChars + 1;
            } else if (length > 0) {
                used += (used > 0 ? 1 : 0) + length;
            }
            word = after + 1;
        }
        if (end == text.size()) return lines;
        start = end + 1;
    }
}

HWND AddControl(HWND page, const char* className, const std::string& text, DWORD style, int id, short x, short y,
                short cx, short cy) {
    HWND control = NewWindow(className, text, style | WS_CHILD | WS_VISIBLE, 0);
    control->x = x;
    control->y = y;
    control->cx = cx;
    control->cy = cy;
    control->id = id;
    control->parent = page;
    page->children.push_back(control);
    return control;
}

// OK ends the box with IDOK; Cancel, Escape and the close box with IDCANCEL,
// or with IDOK when the box has no Cancel button.
INT_PTR CALLBACK MessageBoxProcedure(HWND box, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    if (message != WM_COMMAND) return FALSE;
    const int id = LOWORD(wParam);
    if (id == IDOK || id == IDCANCEL) EndDialog(box, id == IDCANCEL && GetDlgItem(box, IDCANCEL) ? IDCANCEL : IDOK);
    return TRUE;
}

}  // namespace

LRESULT SendToPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == DM_GETDEFID)
        return page->defaultId ? MAKELONG(page->defaultId, DC_HASDEFID) : 0;
    return page->dialogProc(page, message, wParam, lParam);
}

HWND ActivePage() { return g_openPages.empty() ? nullptr : g_openPages.back(); }
const std::vector<HWND>& OpenPages() { return g_openPages; }

void SetFrontEnd(FrontEnd* frontEnd) { g_frontEnd = frontEnd; }

}  // namespace standin

using namespace standin;

extern "C" {

INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner,
                               DLGPROC dialogProc, LPARAM initParam) {
    (void)instance;
    if (IsFailing("DialogBoxParamA")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
    ResourceData data;
    if (!IS_INTRESOURCE(templateName) || !dialogProc ||
        !FindResourceData(kResourceDialog, static_cast<WORD>(reinterpret_cast<uintptr_t>(templateName)), &data)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    DialogTemplate dialog;
    std::string error;
    if (!ParseDialogTemplate(data.bytes, data.size, &dialog, &error)) Fatal("dialog resource: " + error);
    if (owner && !IsLiveWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }

    const int templateId = static_cast<WORD>(reinterpret_cast<uintptr_t>(templateName));
    return RunPage(BuildPage(dialog, templateId, owner, dialogProc), owner, initParam);
}

// A page of its own, with no template (page 0): the text, then OK, or OK
// and Cancel. Other buttons and the icons are not drawn.
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    const UINT buttons = type & MB_TYPEMASK;
    if (buttons != MB_OK && buttons != MB_OKCANCEL) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return 0;
    }
    if (owner && !IsLiveWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const std::string message = text ? text : "";
    const short textHeight = static_cast<short>(8 * WrappedLines(message));
    HWND box = NewWindow("#32770", caption ? caption : "Error",
                         WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, 0);
    box->cx = kMessageWidth;
    box->cy = static_cast<short>(textHeight + 2 * kButtonHeight + 16);
    box->owner = owner;
    box->dialogProc = MessageBoxProcedure;
    box->defaultId = IDOK;
    const short buttonsY = static_cast<short>(textHeight + 16);
    if (buttons == MB_OK) {
        AddControl(box, "Button", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, (kMessageWidth - kButtonWidth) / 2,
                   buttonsY, kButtonWidth, kButtonHeight);
    } else {
        AddControl(box, "Button", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, kMessageWidth / 2 - kButtonWidth - 4,
                   buttonsY, kButtonWidth, kButtonHeight);
        AddControl(box, "Button", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, kMessageWidth / 2 + 4, buttonsY,
                   kButtonWidth, kButtonHeight);
    }
    AddControl(box, "Static", message, SS_LEFT | SS_NOPREFIX, kMessageBoxTextId, 8, 8, kMessageWidth - 16,
               textHeight);
    return static_cast<int>(RunPage(box, owner, 0));
}

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
    if (!IsLiveWindow(dialog) || !dialog->dialogProc) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Takes effect when the modal loop next looks, after the procedure returns.
    dialog->ended = true;
    dialog->result = result;
    return TRUE;
}

}  // extern "C"
