// The summary page (dialog 114), the top of the wizard: it shows the chosen
// port and right-button state; Next ends the wizard with Finished.
#include "wizard/wizard.h"

#include "registry/driver_settings.h"
#include "resource.h"
#include "shell/status_text.h"

// "%5s" right-aligns a port name in five characters, and no name is longer;
// "%3s" holds " ON" or "OFF".
#define PORT_SETTING_LABEL "COM Port Setting : "
#define PORT_NAME_WIDTH 5
#define RIGHT_BUTTON_LABEL "Right Button Setting : "
#define RIGHT_BUTTON_STATE_WIDTH 3
STATUS_TEXT_FITS(PORT_SETTING_LABEL, PORT_NAME_WIDTH);
STATUS_TEXT_FITS(RIGHT_BUTTON_LABEL, RIGHT_BUTTON_STATE_WIDTH);

static LPCSTR PortName(DWORD port)
{
    // "none" stands for a port outside the four offered ones, which can only
    // come from the registry.
    static const char kPortNames[][PORT_NAME_WIDTH + 1] = {"none", "COM 1", "COM 2", "COM 3", "COM 4"};
    return kPortNames[port >= 1 && port <= 4 ? port : 0];
}

static LPCSTR RightButtonState(DWORD rightButton)
{
    static const char kStates[][RIGHT_BUTTON_STATE_WIDTH + 1] = {"OFF", " ON"};
    return kStates[rightButton == 1 ? 1 : 0];
}

static void ShowSettings(HWND page)
{
    wsprintfA(StatusText, PORT_SETTING_LABEL "%5s", PortName(DriverSettings.Port));
    SetDlgItemTextA(page, IDC_PORT_SETTING, StatusText);
    wsprintfA(StatusText, RIGHT_BUTTON_LABEL "%3s", RightButtonState(DriverSettings.RightButton));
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
        // Next ends the wizard here instead of opening a page.
        if (wParam == IDC_NEXT) {
            EndDialog(page, 0);
            WizardFlags.Finished = 1;
        } else {
            HandleBackOrCancel(page, wParam);
        }
        break;
    }
    return FALSE;
}
