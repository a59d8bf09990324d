// What the parts of the stand-in window system share: its windows
// (windows.cpp), the dialog box, input on a page and the message queue.
#ifndef STANDIN_WINDOW_INTERNAL_H
#define STANDIN_WINDOW_INTERNAL_H

#include "window_system.h"

namespace standin {

HWND NewWindow(const std::string& className, const std::string& text, DWORD style, DWORD exStyle);
void FreeWindow(HWND window);  // with its children; the caller unlinks it
void ResetWindows();

// Every live window without a parent.
std::vector<HWND> TopLevelWindows();

// The program's first page is shown: its windows hear that the program is
// active, WM_ACTIVATEAPP with TRUE, as Windows tells every top-level window
// of a program whose window becomes the active one. Once a run.
void ActivateProgram();

HWND FocusWindow();
void SetFocusWindow(HWND window);

// A message sent to a page goes to its dialog procedure.
LRESULT SendToPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// A mouse click on a button: the focus, the automatic check state, then
// BN_CLICKED to the page.
void ClickControl(HWND control);

// The dialog box (dialog_box.cpp): the pages whose modal loops run, bottom
// first, and the front-end in use.
extern std::vector<HWND> g_openPages;
extern FrontEnd* g_frontEnd;

// Input on a page (dialog_input.cpp).
HWND FirstTabStop(HWND page);
void HandleInput(HWND page, const Input& input);

// The message queue and timers (message_queue.cpp).
void PostToPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// Pumps messages, timers and input until the page asks to close.
void RunModalLoop(HWND page);
// A page goes, with its timers and the messages posted to it.
void DestroyPage(HWND page);

}  // namespace standin

#endif  // STANDIN_WINDOW_INTERNAL_H
