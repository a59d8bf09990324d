// The wizard's process-wide state: how the inner pages ended, and what a
// Cancel must undo.
#include "wizard/wizard.h"

#include "registry/driver_registry.h"

WizardFlagValues WizardFlags;

// Decided once, when the port page first opens: a later opening would find
// this run's own registration.
static BOOL s_portPageOpened;
static BOOL s_driverWasInstalled;

BOOL WizardHasEnded(void)
{
    return WizardFlags.Cancelled == 1 || WizardFlags.Finished == 1;
}

void NoteInstalledDriver(void)
{
    if (s_portPageOpened)
        return;
    s_portPageOpened = TRUE;
    s_driverWasInstalled = DriverIsInstalled();
}

void UndoCancelledSetup(void)
{
    // An earlier installation keeps its calibration and its driver file. Keys
    // without a driver would make the system look for it at every start, so
    // they go, whichever run wrote them.
    if (s_portPageOpened && !s_driverWasInstalled)
        RemoveDriverRegistration();
}
