// The wizard's process-wide state: how the inner pages ended, and what puts
// the machine back when the run does not end with the installation.
#include "wizard/wizard.h"

#include "registry/driver_registry.h"

WizardFlagValues WizardFlags;

// Decided once, when the port page first opens: a later opening would find
// this run's own registration.
static BOOL s_portPageOpened;
static BOOL s_driverWasInstalled;
// Set once the run's outcome is settled: the install page began its work, or
// the session ended before it did.
static BOOL s_outcomeSettled;
static BOOL s_sessionEnded;

BOOL WizardHasEnded(void)
{
    return WizardFlags.Cancelled == 1 || WizardFlags.Finished == 1;
}

void NoteMachineBeforeRun(void)
{
    if (s_portPageOpened)
        return;
    s_portPageOpened = TRUE;
    s_driverWasInstalled = DriverIsInstalled();
    RecordRegistration();
}

void UndoCancelledSetup(void)
{
    if (!s_portPageOpened)
        return;
    // Keys without a driver would make the system look for it at every
    // start, so they go, whichever run wrote them. An earlier installation
    // gets back every value this run changed; its driver file was never
    // touched.
    if (s_driverWasInstalled)
        RestoreRegistration();
    else
        RemoveDriverRegistration();
}

BOOL BeginInstallation(void)
{
    if (s_outcomeSettled)
        return FALSE;
    s_outcomeSettled = TRUE;
    return TRUE;
}

void EndSession(void)
{
    if (s_outcomeSettled)
        return;
    s_outcomeSettled = TRUE;
    s_sessionEnded = TRUE;
    UndoCancelledSetup();
    // Every modal loop ends on WM_QUIT and posts it again for the one below,
    // so the pages close from the top down and WinMain returns.
    PostQuitMessage(0);
}

BOOL SessionHasEnded(void)
{
    return s_sessionEnded;
}
