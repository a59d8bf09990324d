// Windows, classes and controls of the stand-in window system. The modal
// dialog machinery is in dialog_box.cpp.
#include "ascii.h"
#include "module_resources.h"
#include "standin.h"
#include "window_internal.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include <unistd.h>

namespace standin {
namespace {

struct WindowClass {
    std::string name;
    WNDPROC windowProc;
};

std::map<std::string, WindowClass> g_classes;  // by upper-case name
std::set<HWND> g_windows;
HWND g_focus = nullptr;
bool g_programActive = false;  // WM_ACTIVATEAPP was sent
ATOM g_nextAtom = 0xC000;


}  // namespace

bool IsLiveWindow(HWND window) { return window && g_windows.count(window) != 0; }
bool IsShown(HWND window) { return IsLiveWindow(window) && (window->style & WS_VISIBLE); }
bool IsEnabled(HWND window) { return IsLiveWindow(window) && !(window->style & WS_DISABLED); }

ControlKind KindOf(HWND control) {
    if (EqualsIgnoringCase(control->className, "Button")) {
        switch (control->style & BS_TYPEMASK) {
        case BS_PUSHBUTTON: return ControlKind::PushButton;
        case BS_DEFPUSHBUTTON: return ControlKind::DefaultPushButton;
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE: return ControlKind::CheckBox;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return ControlKind::RadioButton;
        case BS_GROUPBOX: return ControlKind::Frame;
        default: return ControlKind::Other;
        }
    }
    if (EqualsIgnoringCase(control->className, "Static")) {
        switch (control->style & SS_TYPEMASK) {
        case SS_LEFT:
        case SS_CENTER:
        case SS_RIGHT:
        case SS_LEFTNOWORDWRAP:
        case 0x0B:  // SS_SIMPLE
            return ControlKind::Text;
        case SS_ICON: return ControlKind::Icon;
        case SS_BITMAP: return ControlKind::Bitmap;
        default: return ControlKind::Frame;
        }
    }
    return ControlKind::Other;
}

HWND NewWindow(const std::string& className, const std::string& text, DWORD style, DWORD exStyle) {
    HWND window = new StandinWindow;
    window->className = className;
    window->text = text;
    window->style = style;
    window->exStyle = exStyle;
    g_windows.insert(window);
    return window;
}

void FreeWindow(HWND window) {
    if (!IsLiveWindow(window)) return;
    for (HWND child : window->children) FreeWindow(child);
    if (g_focus == window) g_focus = nullptr;
    g_windows.erase(window);
    delete window;
}

std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> windows;
    for (HWND window : g_windows)
        if (!window->parent) windows.push_back(window);
    return windows;
}

void ActivateProgram() {
    if (g_programActive) return;
    g_programActive = true;
    for (HWND window : TopLevelWindows())
        if (IsLiveWindow(window)) SendMessageA(window, WM_ACTIVATEAPP, TRUE, static_cast<LPARAM>(getpid()));
}

HWND FocusWindow() { return IsLiveWindow(g_focus) ? g_focus : nullptr; }
void SetFocusWindow(HWND window) { g_focus = window; }

void ResetWindows() {
    while (!g_windows.empty()) {
        HWND window = *g_windows.begin();
        g_windows.erase(window);
        delete window;
    }
    g_classes.clear();
    g_focus = nullptr;
    g_programActive = false;
}

}  // namespace standin

using standin::IsLiveWindow;

extern "C" {

// The program itself, and KERNEL32, which every program has loaded.
HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
    if (!moduleName) return standin::ProgramModule();
    if (standin::EqualsIgnoringCase(moduleName, "KERNEL32") || standin::EqualsIgnoringCase(moduleName, "KERNEL32.DLL"))
        return standin::Kernel32Module();
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* windowClass) {
    if (standin::IsFailing("RegisterClassExA")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (!windowClass || windowClass->cbSize != sizeof(WNDCLASSEXA) || !windowClass->lpszClassName ||
        IS_INTRESOURCE(windowClass->lpszClassName) || !windowClass->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string key = standin::UpperAscii(windowClass->lpszClassName);
    if (standin::g_classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    standin::g_classes[key] = {windowClass->lpszClassName, windowClass->lpfnWndProc};
    return standin::g_nextAtom++;
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param) {
    (void)x, (void)y, (void)width, (void)height, (void)menu, (void)instance, (void)param;
    if (!className || IS_INTRESOURCE(className)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto found = standin::g_classes.find(standin::UpperAscii(className));
    if (found == standin::g_classes.end()) {
        SetLastError(1407);  // ERROR_CANNOT_FIND_WND_CLASS
        return nullptr;
    }
    if (parent && !IsLiveWindow(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HWND window = standin::NewWindow(found->second.name, windowName ? windowName : "", style, exStyle);
    window->windowProc = found->second.windowProc;
    window->parent = (style & WS_CHILD) ? parent : nullptr;
    window->owner = (style & WS_CHILD) ? nullptr : parent;
    if (window->parent) window->parent->children.push_back(window);
    if (!window->windowProc(window, WM_NCCREATE, 0, 0)) {
        standin::FreeWindow(window);
        return nullptr;
    }
    if (window->windowProc(window, WM_CREATE, 0, 0) == -1) {
        standin::FreeWindow(window);
        return nullptr;
    }
    return window;
}

LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!IsLiveWindow(window)) return 0;
    switch (message) {
    case WM_NCCREATE: return TRUE;
    case WM_QUERYENDSESSION: return TRUE;  // the session may end
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) return SendMessageA(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: return SendMessageA(window, message, wParam, lParam);
    default: return 0;
    }
}

BOOL WINAPI DestroyWindow(HWND window) {
    if (!IsLiveWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (window->parent && IsLiveWindow(window->parent)) {
        auto& siblings = window->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    }
    standin::FreeWindow(window);
    return TRUE;
}

HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name) {
    if (!IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    WORD number = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
    if (instance) {
        standin::ResourceData icon;
        if (!standin::FindResourceData(standin::kResourceGroupIcon, number, &icon)) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
    }
    // Handles of shared images are tokens: nothing draws through them here.
    return reinterpret_cast<HICON>(static_cast<uintptr_t>(0x00010000u | number));
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
    if (instance || !IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(0x00020000u | reinterpret_cast<uintptr_t>(name)));
}

HGDIOBJ WINAPI GetStockObject(int object) {
    if (object < WHITE_BRUSH || object > 18) return nullptr;
    return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(0x00030000u | static_cast<unsigned>(object)));
}

HWND WINAPI GetDlgItem(HWND dialog, int controlId) {
    if (!IsLiveWindow(dialog)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    for (HWND child : dialog->children)
        if (static_cast<WORD>(child->id) == static_cast<WORD>(controlId)) return child;
    SetLastError(1421);  // ERROR_CONTROL_ID_NOT_FOUND
    return nullptr;
}

int WINAPI GetDlgCtrlID(HWND control) { return IsLiveWindow(control) ? control->id : 0; }

LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int controlId, UINT message, WPARAM wParam,
                                   LPARAM lParam) {
    HWND control = GetDlgItem(dialog, controlId);
    return control ? SendMessageA(control, message, wParam, lParam) : 0;
}

BOOL WINAPI SetDlgItemTextA(HWND dialog, int controlId, LPCSTR text) {
    HWND control = GetDlgItem(dialog, controlId);
    return control ? SetWindowTextA(control, text) : FALSE;
}

UINT WINAPI GetDlgItemTextA(HWND dialog, int controlId, LPSTR text, int maxChars) {
    HWND control = GetDlgItem(dialog, controlId);
    if (!control) {
        if (text && maxChars > 0) text[0] = '\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(control, text, maxChars));
}

UINT WINAPI IsDlgButtonChecked(HWND dialog, int buttonId) {
    return static_cast<UINT>(SendDlgItemMessageA(dialog, buttonId, BM_GETCHECK, 0, 0));
}

BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text) {
    return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int WINAPI GetWindowTextA(HWND window, LPSTR text, int maxChars) {
    return static_cast<int>(SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(maxChars),
                                         reinterpret_cast<LPARAM>(text)));
}

BOOL WINAPI ShowWindow(HWND window, int command) {
    if (!IsLiveWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    BOOL wasVisible = (window->style & WS_VISIBLE) ? TRUE : FALSE;
    if (command == SW_HIDE) {
        window->style &= ~static_cast<DWORD>(WS_VISIBLE);
        if (standin::FocusWindow() == window) standin::SetFocusWindow(nullptr);
    } else {
        window->style |= WS_VISIBLE;
    }
    return wasVisible;
}

BOOL WINAPI EnableWindow(HWND window, BOOL enable) {
    if (!IsLiveWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    BOOL wasDisabled = (window->style & WS_DISABLED) ? TRUE : FALSE;
    if (enable) {
        window->style &= ~static_cast<DWORD>(WS_DISABLED);
    } else {
        window->style |= WS_DISABLED;
        // A disabled window loses the keyboard focus.
        if (standin::FocusWindow() == window) standin::SetFocusWindow(nullptr);
    }
    return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND window) { return standin::IsEnabled(window) ? TRUE : FALSE; }

BOOL WINAPI IsWindowVisible(HWND window) {
    // Visible only when the window and every parent is.
    for (HWND w = window; w; w = w->parent)
        if (!standin::IsShown(w)) return FALSE;
    return IsLiveWindow(window) ? TRUE : FALSE;
}

BOOL WINAPI IsWindow(HWND window) { return IsLiveWindow(window) ? TRUE : FALSE; }

HWND WINAPI SetFocus(HWND window) {
    HWND previous = standin::FocusWindow();
    if (window && !IsLiveWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    standin::SetFocusWindow(window);
    if (window && window->parent) window->parent->focus = window;
    return previous;
}

HWND WINAPI GetFocus(void) { return standin::FocusWindow(); }

LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!IsLiveWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (window->dialogProc) return standin::SendToPage(window, message, wParam, lParam);
    switch (message) {
    case WM_SETTEXT: {
        const std::string text = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
        // What a control said on the way, for the tests: a page's progress
        // texts pass before anyone reads them.
        if (window->parent && text != window->text) window->earlierTexts.push_back(window->text);
        window->text = text;
        return TRUE;
    }
    case WM_GETTEXT: {
        LPSTR buffer = reinterpret_cast<LPSTR>(lParam);
        int size = static_cast<int>(wParam);
        if (!buffer || size <= 0) return 0;
        int length = std::min(static_cast<int>(window->text.size()), size - 1);
        window->text.copy(buffer, static_cast<size_t>(length));
        buffer[length] = '\0';
        return length;
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(window->text.size());
    case BM_GETCHECK: return window->checkState;
    case BM_SETCHECK: {
        standin::ControlKind kind = standin::KindOf(window);
        if (kind != standin::ControlKind::RadioButton && kind != standin::ControlKind::CheckBox) return 0;
        window->checkState = static_cast<int>(wParam) & 3;
        // A checked radio button is its group's tab stop, as on Windows.
        if (kind == standin::ControlKind::RadioButton) {
            if (window->checkState == BST_CHECKED)
                window->style |= WS_TABSTOP;
            else
                window->style &= ~static_cast<DWORD>(WS_TABSTOP);
        }
        return 0;
    }
    case BM_CLICK: standin::ClickControl(window); return 0;
    default:
        return window->windowProc ? window->windowProc(window, message, wParam, lParam) : 0;
    }
}

}  // extern "C"

// The program's own windows only: the stand-in sees no other program's.
// Top-level windows lie in this order: the pages from the top one down, then
// the windows that are no page.
namespace standin {
namespace {

std::vector<HWND> TopLevelWindowsInZOrder() {
    std::vector<HWND> windows(OpenPages().rbegin(), OpenPages().rend());
    for (HWND window : TopLevelWindows())
        if (!window->dialogProc) windows.push_back(window);
    return windows;
}

// The one thread of the program; on Linux, its id is the process's.
DWORD ThreadId() { return static_cast<DWORD>(getpid()); }

}  // namespace
}  // namespace standin

extern "C" {

HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName) {
    for (HWND window : standin::TopLevelWindowsInZOrder()) {
        if (className && !IS_INTRESOURCE(className) && !standin::EqualsIgnoringCase(window->className, className))
            continue;
        if (windowName && !standin::EqualsIgnoringCase(window->text, windowName)) continue;
        return window;
    }
    SetLastError(ERROR_SUCCESS);
    return nullptr;
}

DWORD WINAPI GetWindowThreadProcessId(HWND window, LPDWORD processId) {
    if (!IsLiveWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (processId) *processId = static_cast<DWORD>(getpid());
    return standin::ThreadId();
}

BOOL WINAPI EnumThreadWindows(DWORD threadId, WNDENUMPROC callback, LPARAM data) {
    if (threadId != standin::ThreadId() || !callback) return FALSE;
    const std::vector<HWND> windows = standin::TopLevelWindowsInZOrder();
    if (windows.empty()) return FALSE;
    for (HWND window : windows)
        if (IsLiveWindow(window) && !callback(window, data)) return FALSE;
    return TRUE;
}

// The active page is the one in front already.
BOOL WINAPI SetForegroundWindow(HWND window) { return IsLiveWindow(window) ? TRUE : FALSE; }

}  // extern "C"
