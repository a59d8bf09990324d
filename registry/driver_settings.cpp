#include "registry/driver_settings.h"

DriverSettingsRecord DriverSettings;

// "ImagePath" is relative to the Windows directory, a plain REG_SZ.
const DriverValue kServiceValues[SERVICE_VALUE_COUNT] = {
    {"DisplayName", VALUE_TEXT, NULL, 0, "Quorvane New Card Driver For WIN NT", 0},
    {"Group", VALUE_TEXT, NULL, 0, "Pointer Port", 2},
    {"ImagePath", VALUE_TEXT, NULL, 0, "System32\\DRIVERS\\zelvok.sys", 3},
    {"ErrorControl", VALUE_NUMBER, NULL, 1, NULL, 1},  // normal
    {"Start", VALUE_NUMBER, NULL, 1, NULL, 4},         // loaded at system start
    {"Type", VALUE_NUMBER, NULL, 1, NULL, 6},          // kernel-mode driver
    {"Tag", VALUE_NUMBER, NULL, 2, NULL, 5},           // load order within the group
};

// The registry lists the corners left-upper, right-upper, right-lower,
// left-lower; the arrays keep left-lower before right-lower. The corners'
// defaults span a square of 0 to 1024 on both axes.
const DriverValue kParameterValues[PARAMETER_VALUE_COUNT] = {
    {"LupX", VALUE_MANAGED, &DriverSettings.CornerX[CORNER_LEFT_UPPER], 0, NULL, 0},
    {"LupY", VALUE_MANAGED, &DriverSettings.CornerY[CORNER_LEFT_UPPER], 0, NULL, 1},
    {"RupX", VALUE_MANAGED, &DriverSettings.CornerX[CORNER_RIGHT_UPPER], 1024, NULL, 2},
    {"RupY", VALUE_MANAGED, &DriverSettings.CornerY[CORNER_RIGHT_UPPER], 0, NULL, 3},
    {"RdnX", VALUE_MANAGED, &DriverSettings.CornerX[CORNER_RIGHT_LOWER], 1024, NULL, 4},
    {"RdnY", VALUE_MANAGED, &DriverSettings.CornerY[CORNER_RIGHT_LOWER], 1024, NULL, 5},
    {"LdnX", VALUE_MANAGED, &DriverSettings.CornerX[CORNER_LEFT_LOWER], 0, NULL, 6},
    {"LdnY", VALUE_MANAGED, &DriverSettings.CornerY[CORNER_LEFT_LOWER], 1024, NULL, 7},
    // The plain port number, not a bit string.
    {"OverrideHardwareBitstring", VALUE_MANAGED, &DriverSettings.Port, 1, NULL, 8},
    {"Mode", VALUE_MANAGED, &DriverSettings.Mode, 1, NULL, 14},
    {"RightButton", VALUE_MANAGED, &DriverSettings.RightButton, 0, NULL, 13},
    {"NumberOfButtons", VALUE_NUMBER, NULL, 2, NULL, 10},
    {"MouseDataQueueSize", VALUE_NUMBER, NULL, 100, NULL, 9},
    {"SampleRate", VALUE_NUMBER, NULL, 200, NULL, 12},
    {"PointDeviceBaseName", VALUE_TEXT, NULL, 0, "PointPort", 11},
};

void ApplyDefaultSettings(void)
{
    for (int i = 0; i < PARAMETER_VALUE_COUNT; ++i) {
        if (kParameterValues[i].kind == VALUE_MANAGED)
            *kParameterValues[i].field = kParameterValues[i].number;
    }
}
