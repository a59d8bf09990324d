// The setup shell: process entry and the values it keeps for the pages.
#ifndef SETUP_SHELL_H
#define SETUP_SHELL_H

#include <windows.h>

// The module instance, from which every page and picture is loaded.
extern HINSTANCE g_instance;

LRESULT CALLBACK HiddenWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

#endif  // SETUP_SHELL_H
