// The install page (dialog 125), opened by WinMain after a finished wizard.
#ifndef SETUP_INSTALL_PAGE_H
#define SETUP_INSTALL_PAGE_H

#include <windows.h>

// The all-users Start-menu Programs folder, read when the page opens: the
// 260 bytes of the registry value and a terminating NUL.
#define PROGRAM_GROUP_PATH_SIZE 261
extern char ProgramGroupPath[PROGRAM_GROUP_PATH_SIZE];

INT_PTR CALLBACK InstallPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

#endif  // SETUP_INSTALL_PAGE_H
