// What is settled before the first page opens: that this is the only copy
// running, and that the machine and the user can take the driver at all.
// A refusal writes nothing; the program then ends with 0.
#ifndef SETUP_START_CHECKS_H
#define SETUP_START_CHECKS_H

#include <windows.h>

// The class of the hidden window, by which a second copy finds the first.
#define SETUP_WINDOW_CLASS "Quorvane Setup 2.00"

// TRUE when no other copy of the setup runs. Otherwise brings that copy's
// page to the front and returns FALSE. The claim lasts until the process
// ends.
BOOL ClaimOnlyCopy(void);

// TRUE when the driver can be installed here. Otherwise tells the user why,
// in a message box, and returns FALSE: a 32-bit driver never loads on 64-bit
// Windows, and a user without an administrator's rights can neither
// register it nor copy it into the system.
BOOL MachineTakesDriver(void);

#endif  // SETUP_START_CHECKS_H
