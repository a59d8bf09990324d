// The setup's registration and files, as the model of the setup and the
// cases' earlier installations know them: the keys and the values it
// writes, each a row of its name and what it holds by default, the files it
// copies and where.
#ifndef RANDOM_REGISTRATION_H
#define RANDOM_REGISTRATION_H

#include "random_case.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace random_runs {

// The registry's numbers of the types the setup writes.
constexpr uint32_t kSzType = 1, kDwordType = 4;

inline Data Dword(uint32_t n) {
    Data data{kDwordType, ""};
    for (int i = 0; i < 4; ++i) data.bytes += static_cast<char>((n >> (8 * i)) & 0xFF);
    return data;
}

// A REG_SZ with its NUL counted in.
inline Data Text(const std::string& text) { return Data{kSzType, text + '\0'}; }

// The keys, below HKEY_LOCAL_MACHINE.
constexpr char kServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\zelvok";
constexpr char kParametersKey[] = "SYSTEM\\CurrentControlSet\\Services\\zelvok\\Parameters";
constexpr char kShellFoldersKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr char kCommonPrograms[] = "Common Programs";  // the value of kShellFoldersKey the install page reads

// A value the setup writes as it is.
struct FixedValue {
    const char* name;
    Data data;
};

// The service key's values, in the order they are written.
inline const std::vector<FixedValue>& ServiceValues() {
    static const std::vector<FixedValue> values = {
        {"DisplayName", Text("Quorvane New Card Driver For WIN NT")},
        {"Group", Text("Pointer Port")},
        {"ImagePath", Text("System32\\DRIVERS\\zelvok.sys")},
        {"ErrorControl", Dword(1)},
        {"Start", Dword(1)},
        {"Type", Dword(1)},
        {"Tag", Dword(2)},
    };
    return values;
}

// A value of the Parameters key that the wizard manages: a REG_DWORD read
// into its settings when the port page opens, or its default, and saved by
// the install page.
struct ManagedValue {
    const char* name;
    uint32_t byDefault;
};

// The managed values, in the one order they are written, read and saved:
// the calibration's corners, the port, the touch mode, the right button.
inline const std::vector<ManagedValue>& ManagedValues() {
    static const std::vector<ManagedValue> values = {
        {"LupX", 0},    {"LupY", 0},    {"RupX", 1024},
        {"RupY", 0},    {"RdnX", 1024}, {"RdnY", 1024},
        {"LdnX", 0},    {"LdnY", 1024}, {"OverrideHardwareBitstring", 1},
        {"Mode", 1},    {"RightButton", 0},
    };
    return values;
}

// The managed values the pages show and change.
constexpr char kPortValue[] = "OverrideHardwareBitstring";  // the port's number, 1 to 4 for COM 1 to COM 4
constexpr char kRightButtonValue[] = "RightButton";         // 1 on, any other value off

// The values written only when the Parameters key is made, after the managed ones.
inline const std::vector<FixedValue>& FixedParameters() {
    static const std::vector<FixedValue> values = {
        {"NumberOfButtons", Dword(2)},
        {"MouseDataQueueSize", Dword(100)},
        {"SampleRate", Dword(200)},
        {"PointDeviceBaseName", Text("PointPort")},
    };
    return values;
}

// The files, as paths of the scenarios: the diskette's, copied from its
// folder whatever the current directory, and the driver's place.
constexpr char kDisk[] = "%DISK%";
constexpr char kDriverFile[] = "ZELVOK.SYS";
constexpr const char* kPrograms[] = {"PADCLEAR.EXE", "ALIGNPAD.EXE", "SETPAD.EXE"};
constexpr char kDrivers[] = "%WINDIR%\\SYSTEM32\\DRIVERS";
constexpr char kDriver[] = "%WINDIR%\\SYSTEM32\\DRIVERS\\ZELVOK.SYS";
constexpr char kDriverCopy[] = "%WINDIR%\\SYSTEM32\\DRIVERS\\ZELVOK.NEW";  // the driver copied beside its place
constexpr char kProgramFolder[] = "QUORVANE";  // made in the folder "Common Programs" names

// The names of the values the setup writes: the service's, the managed
// ones, and the Parameters key's (the managed, then the fixed).
inline std::vector<std::string> ServiceValueNames() {
    std::vector<std::string> names;
    for (const FixedValue& value : ServiceValues()) names.push_back(value.name);
    return names;
}

inline std::vector<std::string> ManagedValueNames() {
    std::vector<std::string> names;
    for (const ManagedValue& value : ManagedValues()) names.push_back(value.name);
    return names;
}

inline std::vector<std::string> ParameterValueNames() {
    std::vector<std::string> names = ManagedValueNames();
    for (const FixedValue& value : FixedParameters()) names.push_back(value.name);
    return names;
}

// The diskette's files: the driver, then the programs.
inline std::vector<std::string> DisketteFiles() {
    std::vector<std::string> files = {kDriverFile};
    files.insert(files.end(), std::begin(kPrograms), std::end(kPrograms));
    return files;
}

}  // namespace random_runs

#endif  // RANDOM_REGISTRATION_H
