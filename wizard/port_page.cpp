// The port page (dialog 122). Opening it notes whether a driver is installed
// and what the registration held, then registers the driver service and
// loads or seeds its parameters; the user then picks COM 1 to COM 4, which
// changes DriverSettings.Port in memory only.
#include "wizard/wizard.h"

#include "registry/driver_registry.h"
#include "registry/driver_settings.h"
#include "resource.h"

static BOOL IsOfferedPort(DWORD port)
{
    return port >= 1 && port <= 4;
}

static int RadioButtonOfPort(DWORD port)
{
    return IDC_COM1 + (int)port - 1;
}

static void SetPortChecked(HWND page, DWORD port, WPARAM state)
{
    SendDlgItemMessageA(page, RadioButtonOfPort(port), BM_SETCHECK, state, 0);
}

static void SelectPort(HWND page, DWORD port)
{
    if (DriverSettings.Port == port)
        return;
    DriverSettings.Port = port;
    // The buttons check themselves too; setting both states here leaves
    // exactly one checked whatever the automatic behaviour did.
    if (IsOfferedPort(DriverSettings.CheckedPort))
        SetPortChecked(page, DriverSettings.CheckedPort, BST_UNCHECKED);
    SetPortChecked(page, port, BST_CHECKED);
    DriverSettings.CheckedPort = DriverSettings.Port;
}

INT_PTR CALLBACK PortPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG:
        NoteMachineBeforeRun();
        RegisterDriverService();
        LoadOrCreateParameters();
        if (IsOfferedPort(DriverSettings.Port))
            SetPortChecked(page, DriverSettings.Port, BST_CHECKED);
        break;
    case WM_COMMAND:
        if (wParam >= IDC_COM1 && wParam <= IDC_COM4)
            SelectPort(page, (DWORD)(wParam - IDC_COM1 + 1));
        else
            HandleInnerPageButton(page, wParam, IDD_RIGHT_BUTTON, RightButtonPage);
        break;
    }
    return FALSE;
}
