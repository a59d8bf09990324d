// The summary page (dialog 114), the top of the wizard: it shows the chosen
// port and right-button state; Next ends the wizard with Finished.
#include "wizard/wizard.h"

#include "registry/driver_settings.h"
#include "resource.h"
#include "shell/status_text.h"

static LPCSTR PortName(DWORD port)
{
    static const LPCSTR kPortNames[] = {"COM 1", "COM 2", "COM 3", "COM 4"};
    // A port outside the four offered ones can only come from the registry.
    if (port < 1 || port > 4)
        return "none";
    return kPortNames[port - 1];
}

static void ShowSettings(HWND page)
{
    wsprintfA(StatusText, "COM Port Setting : %5s", PortName(DriverSettings.Port));
    SetDlgItemTextA(page, IDC_PORT_SETTING, StatusText);
    wsprintfA(StatusText, "Right Button Setting : %3s", DriverSettings.RightButton == 1 ? " ON" : "OFF");
    SetDlgItemTextA(page, IDC_RIGHT_BUTTON_SETTING, StatusText);
}

INT_PTR CALLBACK SummaryPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG:
        ShowSettings(page);
        break;
    case WM_COMMAND:
        switch (wParam) {
        case IDC_NEXT:
            EndDialog(page, 0);
            WizardFlags.Finished = 1;
            break;
        case IDC_BACK:
            EndDialog(page, 0);
            break;
        case IDC_CANCEL:
            EndDialog(page, 0);
            WizardFlags.Cancelled = 1;
            break;
        }
        break;
    }
    return FALSE;
}
