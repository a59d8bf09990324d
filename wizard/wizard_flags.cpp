#include "wizard/wizard.h"

#include "shell/shell.h"

WizardFlagValues WizardFlags;

BOOL WizardHasEnded(void)
{
    return WizardFlags.Cancelled == 1 || WizardFlags.Finished == 1;
}

void OpenPage(HWND owner, int templateId, DLGPROC procedure)
{
    // A page that cannot be created returns at once with the flags untouched.
    DialogBoxParamA(g_instance, MAKEINTRESOURCEA(templateId), owner, procedure, 0);
}
