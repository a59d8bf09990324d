// The setup's registration and files, as the model of the setup knows them:
// the keys and the values it writes, the files it copies and where.
#ifndef RANDOM_REGISTRATION_H
#define RANDOM_REGISTRATION_H

#include "random_case.h"

#include <cstdint>
#include <string>
#include <vector>

namespace random_runs {

const char kService[] = "SYSTEM\\CurrentControlSet\\Services\\zelvok";
const char kParameters[] = "SYSTEM\\CurrentControlSet\\Services\\zelvok\\Parameters";
const char kShellFolders[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char kDrivers[] = "%WINDIR%\\SYSTEM32\\DRIVERS";
const char kDriver[] = "%WINDIR%\\SYSTEM32\\DRIVERS\\ZELVOK.SYS";
const char kDriverCopy[] = "%WINDIR%\\SYSTEM32\\DRIVERS\\ZELVOK.NEW";
const char* const kPrograms[] = {"PADCLEAR.EXE", "ALIGNPAD.EXE", "SETPAD.EXE"};

const uint32_t kSz = 1, kDword = 4;
inline std::string Dword(uint32_t n) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((n >> (8 * i)) & 0xFF);
    return bytes;
}

inline Data Text(const std::string& text) { return Data{kSz, text + '\0'}; }

struct Fixed {
    const char* name;
    Data data;
};

// The service values, in the order they are written.
inline const std::vector<Fixed>& ServiceValues() {
    static const std::vector<Fixed> values = {
        {"DisplayName", Text("Quorvane New Card Driver For WIN NT")},
        {"Group", Text("Pointer Port")},
        {"ImagePath", Text("System32\\DRIVERS\\zelvok.sys")},
        {"ErrorControl", {kDword, Dword(1)}},
        {"Start", {kDword, Dword(1)}},
        {"Type", {kDword, Dword(1)}},
        {"Tag", {kDword, Dword(2)}},
    };
    return values;
}

// The managed Parameters values and their defaults; the port is the ninth,
// the right button the eleventh.
const char* const kManaged[] = {"LupX", "LupY", "RupX", "RupY", "RdnX", "RdnY",
                                "LdnX", "LdnY", "OverrideHardwareBitstring", "Mode", "RightButton"};
const uint32_t kDefaults[] = {0, 0, 1024, 0, 1024, 1024, 0, 1024, 1, 1, 0};
const int kManagedCount = 11, kPort = 8, kRight = 10;

inline const std::vector<Fixed>& FixedParameters() {
    static const std::vector<Fixed> values = {
        {"NumberOfButtons", {kDword, Dword(2)}},
        {"MouseDataQueueSize", {kDword, Dword(100)}},
        {"SampleRate", {kDword, Dword(200)}},
        {"PointDeviceBaseName", Text("PointPort")},
    };
    return values;
}

}  // namespace random_runs

#endif  // RANDOM_REGISTRATION_H
