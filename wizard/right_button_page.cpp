// The right-button page (dialog 124): one check box switches the driver's
// right-button emulation, in DriverSettings.RightButton only.
#include "wizard/wizard.h"

#include "registry/driver_settings.h"
#include "resource.h"

static void ShowRightButton(HWND page, BOOL on)
{
    SendDlgItemMessageA(page, IDC_RIGHT_BUTTON, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

static void ToggleRightButton(HWND page)
{
    // The explicit state overrides the box's own toggling, so box and field
    // always agree, whatever value the field was loaded with.
    if (DriverSettings.RightButton == 1) {
        ShowRightButton(page, FALSE);
        DriverSettings.RightButton = 0;
    } else {
        ShowRightButton(page, TRUE);
        DriverSettings.RightButton = 1;
    }
}

INT_PTR CALLBACK RightButtonPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG:
        ShowRightButton(page, DriverSettings.RightButton == 1);
        break;
    case WM_COMMAND:
        if (wParam == IDC_RIGHT_BUTTON)
            ToggleRightButton(page);
        else
            HandleInnerPageButton(page, wParam, IDD_SUMMARY, SummaryPage);
        break;
    }
    return FALSE;
}
