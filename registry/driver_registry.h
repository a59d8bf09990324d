// The operations that put the driver's registration into the registry, read
// its parameters back, save them and take everything out again. None reports
// failure, except that SaveParameters tells whether it wrote. DriverIsInstalled
// looks without changing anything.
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

// TRUE when a driver is installed: the Parameters key exists and the driver
// file is in place. Service values alone, or a folder in the file's place,
// are no installation.
BOOL DriverIsInstalled(void);

#endif  // SETUP_DRIVER_REGISTRY_H
