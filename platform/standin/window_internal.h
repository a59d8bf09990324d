// What the window and dialog halves of the stand-in window system share.
#ifndef STANDIN_WINDOW_INTERNAL_H
#define STANDIN_WINDOW_INTERNAL_H

#include "window_system.h"

namespace standin {

HWND NewWindow(const std::string& className, const std::string& text, DWORD style, DWORD exStyle);
void FreeWindow(HWND window);  // with its children; the caller unlinks it
void ResetWindows();

// Every live window without a parent.
std::vector<HWND> TopLevelWindows();

HWND FocusWindow();
void SetFocusWindow(HWND window);

// A message sent to a page goes to its dialog procedure.
LRESULT SendToPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// A mouse click on a button: the focus, the automatic check state, then
// BN_CLICKED to the page.
void ClickControl(HWND control);

}  // namespace standin

#endif  // STANDIN_WINDOW_INTERNAL_H
