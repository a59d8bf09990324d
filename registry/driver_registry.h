// The operations that put the driver's registration into the registry, read
// its parameters back, save them and take everything out again. None reports
// failure, except that SaveParameters tells whether it wrote.
#ifndef SETUP_DRIVER_REGISTRY_H
#define SETUP_DRIVER_REGISTRY_H

#include <windows.h>

// Where the install page copies the driver: the Windows directory followed by
// this suffix.
#define INSTALLED_DRIVER_SUFFIX "\\SYSTEM32\\DRIVERS\\ZELVOK.SYS"

void RegisterDriverService(void);
void LoadOrCreateParameters(void);
BOOL SaveParameters(void);
void RemoveDriverRegistration(void);

// True when LoadOrCreateParameters created the Parameters key in this run,
// so that the registration is this run's own to remove.
BOOL ParametersCreatedThisRun(void);

#endif  // SETUP_DRIVER_REGISTRY_H
