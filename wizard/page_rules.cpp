// The rules every inner page follows for its buttons, and the one way a page
// opens the next. A command counts only when the whole command word is the
// button's identifier (a click), so the cancel command of Escape and the close
// box is ignored.
#include "wizard/wizard.h"

#include "resource.h"
#include "shell/shell.h"

void OpenPage(HWND owner, int templateId, DLGPROC procedure)
{
    // A page that cannot be created returns at once with the flags untouched.
    DialogBoxParamA(g_instance, MAKEINTRESOURCEA(templateId), owner, procedure, 0);
}

BOOL HandleBackOrCancel(HWND page, WPARAM command)
{
    switch (command) {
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

BOOL HandleInnerPageButton(HWND page, WPARAM command, int nextPage, DLGPROC nextProcedure)
{
    if (command == IDC_NEXT) {
        OpenPage(page, nextPage, nextProcedure);
        if (WizardHasEnded())
            EndDialog(page, 0);
        return TRUE;
    }
    return HandleBackOrCancel(page, command);
}
