// The welcome page (dialog 121): the bottom of the wizard's stack of pages,
// and the one place where a cancelled wizard is undone.
#include "wizard/wizard.h"

#include "resource.h"

static void OnWelcomeNext(HWND page)
{
    OpenPage(page, IDD_PORT, PortPage);
    if (WizardFlags.Cancelled == 1) {
        UndoCancelledSetup();
        EndDialog(page, 0);
    } else if (WizardFlags.Finished == 1) {
        EndDialog(page, 0);
    }
}

INT_PTR CALLBACK WelcomePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG:
        WizardFlags.Cancelled = 0;
        WizardFlags.Finished = 0;
        break;
    case WM_COMMAND:
        if (wParam == IDC_NEXT) {
            OnWelcomeNext(page);
        } else if (wParam == IDC_CANCEL) {
            // The user may have come back from the port page, which wrote.
            UndoCancelledSetup();
            EndDialog(page, 0);
        }
        break;
    }
    return FALSE;
}
