// The operations that put the driver's registration into the registry, read
// its parameters back, save them and take everything out again, or put back
// what was there before. None reports failure, except that SaveParameters
// tells whether it wrote. DriverIsInstalled looks without changing anything.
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

// A value the registration held before this run is kept in a record of this
// many bytes. A larger one is never written by the run, which could not put
// it back.
#define RECORDED_VALUE_SIZE 512

// Records, before the run first writes, whether the service key and the
// Parameters key exist and each value the run may write over: the seven
// service values and the eleven managed ones, absent or with their type and
// bytes as Windows keeps them (RegQueryValueExW: a string in UTF-16). From
// then on RegisterDriverService and SaveParameters leave alone a value that
// could not be recorded (kept out), so that a Cancel finds it as it was.
void RecordRegistration(void);

// Writes the values kept out of the record, for an installation that is
// complete and will not be undone: the service values from their table, the
// managed ones from DriverSettings. TRUE when every one of them landed.
BOOL WriteKeptOutValues(void);

// Puts back what RecordRegistration saw: recorded values with their type and
// bytes (RegSetValueExW), values that were absent deleted, a key that was
// absent deleted.
// Nothing without a record.
void RestoreRegistration(void);

// TRUE when a driver is installed: the Parameters key exists and the driver
// file is in place. Service values alone, or a folder in the file's place,
// are no installation.
BOOL DriverIsInstalled(void);

#endif  // SETUP_DRIVER_REGISTRY_H
