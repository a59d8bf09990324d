// The driver's parameters as the wizard sees them, and the layout of the
// driver's service key and its Parameters key under HKEY_LOCAL_MACHINE.
#ifndef SETUP_DRIVER_SETTINGS_H
#define SETUP_DRIVER_SETTINGS_H

#include <windows.h>

#define SERVICE_KEY_PATH "SYSTEM\\CurrentControlSet\\Services\\zelvok"
#define PARAMETERS_KEY_PATH "SYSTEM\\CurrentControlSet\\Services\\zelvok\\Parameters"

// Corner indexes of CornerX and CornerY.
#define CORNER_LEFT_UPPER 0
#define CORNER_RIGHT_UPPER 1
#define CORNER_LEFT_LOWER 2
#define CORNER_RIGHT_LOWER 3

struct DriverSettingsRecord {
    DWORD CornerX[4];   // calibration corners, X, by corner index
    DWORD CornerY[4];   // calibration corners, Y, by corner index
    DWORD Port;         // "OverrideHardwareBitstring": COM 1 to COM 4
    DWORD Mode;         // touch mode 1, 2 or 3
    DWORD RightButton;  // right-button emulation: 1 on, anything else off
    DWORD CheckedPort;  // the port whose radio button is checked; not stored
};
extern DriverSettingsRecord DriverSettings;

// A value the setup writes: a managed one comes from a DriverSettings field,
// the others are fixed.
#define VALUE_MANAGED 0  // REG_DWORD from field; number is its default
#define VALUE_NUMBER 1   // REG_DWORD number
#define VALUE_TEXT 2     // REG_SZ text, its NUL counted

struct DriverValue {
    const char* name;
    DWORD kind;
    DWORD* field;      // managed: where DriverSettings keeps it
    DWORD number;      // managed: the default; a fixed number: the data
    const char* text;  // fixed text: the data
    int removalRank;   // its place in RemoveDriverRegistration's order
};

// The values of the service key, in the order in which they are written.
#define SERVICE_VALUE_COUNT 7
extern const DriverValue kServiceValues[SERVICE_VALUE_COUNT];

// The values of the Parameters key, in the one order in which they are
// written: the eleven managed ones, which DriverSettings shows and the setup
// reads and saves, then the four fixed ones, written only when the key is new.
#define PARAMETER_VALUE_COUNT 15
extern const DriverValue kParameterValues[PARAMETER_VALUE_COUNT];

// The eleven managed fields take their defaults; CheckedPort is left alone.
void ApplyDefaultSettings(void);

#endif  // SETUP_DRIVER_SETTINGS_H
