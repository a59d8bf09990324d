// Modal dialogs of the stand-in window system: DialogBoxParamA builds a page
// from the module's template and runs its modal loop; EndDialog ends it.
#include "module_resources.h"
#include "standin.h"
#include "window_internal.h"

namespace standin {

std::vector<HWND> g_openPages;
FrontEnd* g_frontEnd = nullptr;

namespace {

HWND BuildPage(const DialogTemplate& dialog, int templateId, HWND owner, DLGPROC procedure) {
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
    HWND page = BuildPage(dialog, templateId, owner, dialogProc);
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
    if (!page->ended && (dialog.style & WS_VISIBLE)) {
        page->style |= WS_VISIBLE;
        if (g_frontEnd) g_frontEnd->PageShown(page);
    }
    RunModalLoop(page);

    INT_PTR result = page->result;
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
