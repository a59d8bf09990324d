#include "registry/driver_settings.h"

DriverSettingsRecord DriverSettings;

// The corners' defaults span a square of 0 to 1024 on both axes.
const ManagedValue kManagedValues[MANAGED_VALUE_COUNT] = {
    {"LupX", 0},
    {"LupY", 0},
    {"RupX", 1024},
    {"RupY", 0},
    {"RdnX", 1024},
    {"RdnY", 1024},
    {"LdnX", 0},
    {"LdnY", 1024},
    {"OverrideHardwareBitstring", 1},  // the plain port number, not a bit string
    {"Mode", 1},
    {"RightButton", 0},
};

DWORD* ManagedField(int index)
{
    // The registry lists the corners left-upper, right-upper, right-lower,
    // left-lower; the arrays keep left-lower before right-lower.
    switch (index) {
    case 0: return &DriverSettings.CornerX[CORNER_LEFT_UPPER];
    case 1: return &DriverSettings.CornerY[CORNER_LEFT_UPPER];
    case 2: return &DriverSettings.CornerX[CORNER_RIGHT_UPPER];
    case 3: return &DriverSettings.CornerY[CORNER_RIGHT_UPPER];
    case 4: return &DriverSettings.CornerX[CORNER_RIGHT_LOWER];
    case 5: return &DriverSettings.CornerY[CORNER_RIGHT_LOWER];
    case 6: return &DriverSettings.CornerX[CORNER_LEFT_LOWER];
    case 7: return &DriverSettings.CornerY[CORNER_LEFT_LOWER];
    case 8: return &DriverSettings.Port;
    case 9: return &DriverSettings.Mode;
    default: return &DriverSettings.RightButton;
    }
}

void ApplyDefaultSettings(void)
{
    for (int i = 0; i < MANAGED_VALUE_COUNT; ++i)
        *ManagedField(i) = kManagedValues[i].defaultValue;
}
