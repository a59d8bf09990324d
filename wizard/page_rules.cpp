// The rules every inner page follows for its buttons. A command counts only
// when the whole command word is the button's identifier (a click), so the
// cancel command of Escape and the close box is ignored.
#include "wizard/wizard.h"

#include "resource.h"

BOOL HandleInnerPageButton(HWND page, WPARAM command, int nextPage, DLGPROC nextProcedure)
{
    switch (command) {
    case IDC_NEXT:
        OpenPage(page, nextPage, nextProcedure);
        if (WizardHasEnded())
            EndDialog(page, 0);
        return TRUE;
    case IDC_BACK:
        EndDialog(page, 0);
        return TRUE;
    case IDC_CANCEL:
        // The page closes when this handler returns, so the flag is set in
        // time for the page below, which tests it as soon as it resumes.
        EndDialog(page, 0);
        WizardFlags.Cancelled = 1;
        return TRUE;
    }
    return FALSE;
}
