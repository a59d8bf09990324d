// The driver's parameters as the wizard sees them, and the layout of the
// driver's service key and its Parameters key under HKEY_LOCAL_MACHINE.
#ifndef SETUP_DRIVER_SETTINGS_H
#define SETUP_DRIVER_SETTINGS_H

#include <windows.h>

#define SERVICE_KEY_PATH "SYSTEM\\CurrentControlSet\\Services\\zelvok"
#define PARAMETERS_KEY_PATH "SYSTEM\\CurrentControlSet\\Services\\zelvok\\Parameters"

// Service key values, in the order they are written.
#define DRIVER_SERVICE_DISPLAY_NAME "Quorvane New Card Driver For WIN NT"
#define DRIVER_SERVICE_GROUP "Pointer Port"
#define DRIVER_SERVICE_IMAGE_PATH "System32\\DRIVERS\\zelvok.sys"
#define DRIVER_SERVICE_ERROR_CONTROL 1  // normal
#define DRIVER_SERVICE_START 1          // loaded at system start
#define DRIVER_SERVICE_TYPE 1           // kernel-mode driver
#define DRIVER_SERVICE_TAG 2            // load order within the group

// Written once, after the managed values, when the Parameters key is new.
#define FIXED_NUMBER_OF_BUTTONS 2
#define FIXED_MOUSE_DATA_QUEUE_SIZE 100
#define FIXED_SAMPLE_RATE 200
#define FIXED_POINT_DEVICE_BASE_NAME "PointPort"

// Corner indexes of CornerX and CornerY.
#define CORNER_LEFT_UPPER 0
#define CORNER_RIGHT_UPPER 1
#define CORNER_LEFT_LOWER 2
#define CORNER_RIGHT_LOWER 3

// The eleven managed REG_DWORD values, in the one order in which they are
// written, read and saved.
#define MANAGED_VALUE_COUNT 11

struct ManagedValue {
    const char* name;
    DWORD defaultValue;
};
extern const ManagedValue kManagedValues[MANAGED_VALUE_COUNT];

struct DriverSettingsRecord {
    DWORD CornerX[4];   // calibration corners, X, by corner index
    DWORD CornerY[4];   // calibration corners, Y, by corner index
    DWORD Port;         // "OverrideHardwareBitstring": COM 1 to COM 4
    DWORD Mode;         // touch mode 1, 2 or 3
    DWORD RightButton;  // right-button emulation: 1 on, anything else off
    DWORD CheckedPort;  // the port whose radio button is checked; not stored
};
extern DriverSettingsRecord DriverSettings;

// The field of DriverSettings that managed value `index` is kept in.
DWORD* ManagedField(int index);

// The eleven managed fields take their defaults; CheckedPort is left alone.
void ApplyDefaultSettings(void);

#endif  // SETUP_DRIVER_SETTINGS_H
