// The stand-in window system: windows, dialogs built from templates, modal
// loops, timers, and the front-ends through which a user (or a script) sees
// the pages and acts on them.
#ifndef STANDIN_WINDOW_SYSTEM_H
#define STANDIN_WINDOW_SYSTEM_H

#include <windows.h>

#include <string>
#include <vector>

// A window of the stand-in. HWND points at one; a handle is checked against
// the set of live windows before it is used.
struct StandinWindow {
    std::string className;  // a registered class, "Button" or "Static"
    std::string text;
    std::vector<std::string> earlierTexts;  // a control's texts before this one, oldest first
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;  // dialog units, for pages and their controls
    int id = 0;
    int templateId = 0;   // the dialog template a page was built from
    WORD imageId = 0;     // the icon or bitmap of an SS_ICON / SS_BITMAP static
    HWND parent = nullptr;  // the page, for a control
    HWND owner = nullptr;   // the owner, for a page
    std::vector<HWND> children;  // template order
    WNDPROC windowProc = nullptr;
    DLGPROC dialogProc = nullptr;
    int checkState = BST_UNCHECKED;
    HWND focus = nullptr;  // a page's control with the keyboard focus
    bool ended = false;    // EndDialog was called
    INT_PTR result = 0;
    int defaultId = 0;     // DM_GETDEFID of a page
};

namespace standin {

// The identifier of a message box's text (MessageBoxA), as on Windows. A
// message box is a page of no template: its templateId is 0.
inline constexpr int kMessageBoxTextId = 0xFFFF;

// What a control is, as a user sees it.
enum class ControlKind { PushButton, DefaultPushButton, RadioButton, CheckBox, Text, Icon, Bitmap, Frame, Other };
ControlKind KindOf(HWND control);

bool IsLiveWindow(HWND window);
bool IsShown(HWND window);    // WS_VISIBLE
bool IsEnabled(HWND window);  // not WS_DISABLED

// The page whose modal loop runs innermost, or nullptr.
HWND ActivePage();
// Every page whose modal loop runs, bottom first.
const std::vector<HWND>& OpenPages();

// Input a front-end reports. Keys act as the dialog manager makes them act
// (Tab, arrows, Enter, Escape, mnemonics); a click acts as a mouse click.
enum class Key { Escape, Enter, Space, Tab, BackTab, Up, Down, Left, Right, Character };
struct Input {
    enum class Type { Click, KeyPress, CloseBox } type = Type::Click;
    int controlId = 0;
    Key key = Key::Enter;
    char character = 0;  // Key::Character: a mnemonic, with or without Alt
};

// Why a click on a control of the page would not be delivered, or "" if it
// would: a control that is absent, hidden or disabled takes no click.
std::string ClickRefusal(HWND page, int controlId);

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // A page became visible, or one closed.
    virtual void PageShown(HWND page) { (void)page; }
    virtual void PageClosed(HWND page) { (void)page; }
    // Waits for the user's next action on the active page for at most
    // timeoutMs milliseconds (-1: no limit). False when none came in time.
    virtual bool WaitInput(HWND activePage, int timeoutMs, Input* input) = 0;
    // True while a test tool holds the timers: no tick is delivered.
    virtual bool HoldsTimers() const { return false; }
};

// The front-end in use; the stand-in owns none of them.
void SetFrontEnd(FrontEnd* frontEnd);

// A control's text with its '&' prefixes taken out ("&&" stands for '&'),
// and the index of the mnemonic letter in the result, or -1.
std::string StripMnemonic(const std::string& text, int* mnemonicIndex);

// Forgets every window, class and timer, for tests that run the program
// more than once in one process.
void ResetWindowSystem();

}  // namespace standin

#endif  // STANDIN_WINDOW_SYSTEM_H
