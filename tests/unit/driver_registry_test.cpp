// The driver's registry operations on a fresh simulated machine.
#include "registry/driver_registry.h"
#include "registry/driver_settings.h"
#include "shell/compose_path.h"
#include "standin.h"
#include "unit/fresh_machine.h"
#include "unit/test_files.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kParameters[] = PARAMETERS_KEY_PATH;
const char kService[] = SERVICE_KEY_PATH;

class DriverRegistryTest : public FreshMachineTest {
protected:
    void SetUp() override {
        FreshMachineTest::SetUp();
        if (HasFatalFailure()) return;
        DriverSettings = DriverSettingsRecord();
    }
    // The record lives for the process: a test that made one leaves one of
    // an empty registry, which keeps nothing out of a later test's writes.
    void TearDown() override {
        RemoveDriverRegistration();
        RecordRegistration();
        FreshMachineTest::TearDown();
    }

    // A value as it is stored, "absent" when it is not.
    static std::string Stored(const char* key, const char* name) {
        HKEY handle;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return "absent";
        DWORD type = 0, size = 0;
        std::string bytes;
        LSTATUS status = RegQueryValueExA(handle, name, nullptr, &type, nullptr, &size);
        if (status == ERROR_SUCCESS) {
            bytes.assign(size, '\0');
            status = RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size);
            bytes.resize(size);
        }
        RegCloseKey(handle);
        if (status != ERROR_SUCCESS) return "absent";
        return "type " + std::to_string(type) + ": " + bytes;
    }

    static void SetValue(const char* key, const char* name, DWORD type, const std::string& bytes) {
        HKEY handle;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(handle, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
        RegCloseKey(handle);
    }
    static void SetNumber(const char* key, const char* name, DWORD number) {
        SetValue(key, name, REG_DWORD, std::string(reinterpret_cast<const char*>(&number), 4));
    }
    static bool KeyExists(const char* key) {
        HKEY handle;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
        RegCloseKey(handle);
        return true;
    }
    // The names of the key's values that are present, of those asked about.
    static std::vector<std::string> Present(const char* key, const std::vector<std::string>& names) {
        std::vector<std::string> present;
        HKEY handle;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return present;
        for (const std::string& name : names)
            if (RegQueryValueExA(handle, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
                present.push_back(name);
        RegCloseKey(handle);
        return present;
    }
    // A value as "dword N" when it is a REG_DWORD of four bytes, else as
    // Stored has it: the caller compares, and a failure shows what was there.
    static std::string AsDword(const char* key, const char* name) {
        const std::string stored = Stored(key, name);
        const std::string dword = "type " + std::to_string(REG_DWORD) + ": ";
        if (stored.size() != dword.size() + sizeof(DWORD) || stored.compare(0, dword.size(), dword) != 0)
            return stored;
        DWORD number = 0;
        std::memcpy(&number, stored.data() + dword.size(), sizeof(number));
        return "dword " + std::to_string(number);
    }
    void WriteDriver(const char* windowsPath) { WriteFile(Host(windowsPath), "driver"); }
};

const std::vector<std::string> kAllParameterValues = {
    "LupX", "LupY", "RupX", "RupY", "RdnX", "RdnY", "LdnX", "LdnY", "OverrideHardwareBitstring",
    "Mode", "RightButton", "NumberOfButtons", "MouseDataQueueSize", "SampleRate", "PointDeviceBaseName"};

TEST_F(DriverRegistryTest, DefaultsKeepTheCornersInIndexOrder) {
    LoadOrCreateParameters();
    EXPECT_EQ(DriverSettings.CornerX[0], 0u);
    EXPECT_EQ(DriverSettings.CornerX[1], 1024u);
    EXPECT_EQ(DriverSettings.CornerX[2], 0u);
    EXPECT_EQ(DriverSettings.CornerX[3], 1024u);
    EXPECT_EQ(DriverSettings.CornerY[0], 0u);
    EXPECT_EQ(DriverSettings.CornerY[1], 0u);
    EXPECT_EQ(DriverSettings.CornerY[2], 1024u);
    EXPECT_EQ(DriverSettings.CornerY[3], 1024u);
    EXPECT_EQ(DriverSettings.Port, 1u);
    EXPECT_EQ(DriverSettings.Mode, 1u);
    EXPECT_EQ(DriverSettings.RightButton, 0u);
    EXPECT_EQ(DriverSettings.CheckedPort, 1u);
    EXPECT_EQ(Present(kParameters, kAllParameterValues), kAllParameterValues);
}

TEST_F(DriverRegistryTest, EachCornerValueReachesItsOwnFieldAndGoesBackUnderItsName) {
    const char* names[] = {"LupX", "LupY", "RupX", "RupY", "RdnX", "RdnY", "LdnX", "LdnY"};
    for (DWORD i = 0; i < 8; ++i) SetNumber(kParameters, names[i], 101 + i);
    LoadOrCreateParameters();
    // Index order: left-upper, right-upper, left-lower, right-lower.
    EXPECT_EQ(DriverSettings.CornerX[0], 101u);
    EXPECT_EQ(DriverSettings.CornerY[0], 102u);
    EXPECT_EQ(DriverSettings.CornerX[1], 103u);
    EXPECT_EQ(DriverSettings.CornerY[1], 104u);
    EXPECT_EQ(DriverSettings.CornerX[3], 105u);
    EXPECT_EQ(DriverSettings.CornerY[3], 106u);
    EXPECT_EQ(DriverSettings.CornerX[2], 107u);
    EXPECT_EQ(DriverSettings.CornerY[2], 108u);
    for (const char* name : names) SetNumber(kParameters, name, 0);
    ASSERT_TRUE(SaveParameters());
    for (DWORD i = 0; i < 8; ++i)
        EXPECT_EQ(AsDword(kParameters, names[i]), "dword " + std::to_string(101 + i)) << names[i];
}

TEST_F(DriverRegistryTest, AValueThatIsNotFourBytesTakesItsDefaultWhateverItsType) {
    struct Case {
        DWORD type;
        std::string bytes;
        DWORD expected;
    } cases[] = {
        {REG_DWORD, std::string("\x03\x00\x00\x00", 4), 3},
        {REG_BINARY, std::string("\x04\x00\x00\x00", 4), 4},  // the type is not examined
        {REG_SZ, "12345678", 1},                               // longer than four bytes
        {REG_BINARY, std::string("\x02\x00", 2), 1},           // shorter: never half a number
        {REG_DWORD, std::string(), 1},
    };
    for (const Case& c : cases) {
        SetValue(kParameters, "OverrideHardwareBitstring", c.type, c.bytes);
        DriverSettings.Port = 0xBDBDBDBD;
        LoadOrCreateParameters();
        EXPECT_EQ(DriverSettings.Port, c.expected) << c.bytes.size() << " bytes of type " << c.type;
        EXPECT_EQ(DriverSettings.CheckedPort, c.expected);
    }
}

TEST_F(DriverRegistryTest, AnExistingKeyIsReadNotWrittenAndKeepsLackingWhatItLacked) {
    SetNumber(kParameters, "OverrideHardwareBitstring", 3);
    SetNumber(kParameters, "RightButton", 1);
    LoadOrCreateParameters();
    EXPECT_EQ(DriverSettings.Port, 3u);
    EXPECT_EQ(DriverSettings.RightButton, 1u);
    EXPECT_EQ(DriverSettings.CornerX[1], 1024u);
    EXPECT_EQ(Present(kParameters, kAllParameterValues),
              (std::vector<std::string>{"OverrideHardwareBitstring", "RightButton"}));
    ASSERT_TRUE(SaveParameters());
    std::vector<std::string> managed(kAllParameterValues.begin(), kAllParameterValues.begin() + 11);
    EXPECT_EQ(Present(kParameters, kAllParameterValues), managed);
}

TEST_F(DriverRegistryTest, SaveParametersNeverRecreatesARemovedKey) {
    LoadOrCreateParameters();
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kParameters), ERROR_SUCCESS);
    EXPECT_FALSE(SaveParameters());
    EXPECT_FALSE(KeyExists(kParameters));
}

TEST_F(DriverRegistryTest, RegisteringTwiceLeavesTheSameSevenValuesAndKeepsOthers) {
    SetValue(kService, "Description", REG_SZ, std::string("kept", 5));
    RegisterDriverService();
    RegisterDriverService();
    EXPECT_EQ(AsDword(kService, "Tag"), "dword 2");
    EXPECT_EQ(AsDword(kService, "Start"), "dword 1");
    EXPECT_EQ(Present(kService, {"DisplayName", "Group", "ImagePath", "ErrorControl", "Start", "Type", "Tag",
                                 "Description"})
                  .size(),
              8u);
}

TEST_F(DriverRegistryTest, RemovalTakesTheListedValuesAndStopsAtASubkey) {
    RegisterDriverService();
    LoadOrCreateParameters();
    SetValue(kParameters, "Extra", REG_SZ, std::string("stays", 6));
    SetNumber(PARAMETERS_KEY_PATH "\\Calibration", "Points", 4);
    WriteDriver("C:\\WINNT\\SYSTEM32\\DRIVERS\\ZELVOK.SYS");
    RemoveDriverRegistration();
    EXPECT_EQ(Present(kParameters, kAllParameterValues), std::vector<std::string>{});
    EXPECT_EQ(Present(kParameters, {"Extra"}), std::vector<std::string>{"Extra"});
    EXPECT_TRUE(KeyExists(kParameters));
    EXPECT_TRUE(KeyExists(kService));
    EXPECT_EQ(Present(kService, {"DisplayName", "Group", "ImagePath", "ErrorControl", "Start", "Type", "Tag"}),
              std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(Host("C:\\WINNT\\SYSTEM32\\DRIVERS\\ZELVOK.SYS")));
}

TEST_F(DriverRegistryTest, RemovalWithoutKeysOnlyDeletesTheDriverFile) {
    WriteDriver("C:\\WINNT\\SYSTEM32\\DRIVERS\\ZELVOK.SYS");
    RemoveDriverRegistration();
    EXPECT_FALSE(KeyExists(kService));
    EXPECT_FALSE(fs::exists(Host("C:\\WINNT\\SYSTEM32\\DRIVERS\\ZELVOK.SYS")));
    EXPECT_TRUE(fs::exists(Host("A:\\ZELVOK.SYS")));
}

TEST_F(DriverRegistryTest, AnInstalledDriverIsTheParametersKeyAndTheDriverFileTogether) {
    enum Driver { kNoFile, kFile, kFolder };
    const struct {
        const char* name;
        bool service;
        bool parameters;
        Driver driver;
        BOOL installed;
    } cases[] = {
        {"nothing", false, false, kNoFile, FALSE},
        {"a whole installation", true, true, kFile, TRUE},
        {"the Parameters key and the file, no service values", false, true, kFile, TRUE},
        {"keys without the file", true, true, kNoFile, FALSE},
        {"the service key and the file", true, false, kFile, FALSE},
        {"the file alone", false, false, kFile, FALSE},
        {"a folder in the file's place", true, true, kFolder, FALSE},
    };
    const char driver[] = "C:\\WINNT\\SYSTEM32\\DRIVERS\\ZELVOK.SYS";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveDriverRegistration();
        fs::remove_all(Host(driver));
        if (c.service) SetNumber(kService, "Start", 1);
        if (c.parameters) SetNumber(kParameters, "LupX", 37);
        if (c.driver == kFile) WriteDriver(driver);
        if (c.driver == kFolder) fs::create_directory(Host(driver));
        EXPECT_EQ(DriverIsInstalled(), c.installed);
        // Looking changes nothing.
        EXPECT_EQ(KeyExists(kService), c.service || c.parameters);
        EXPECT_EQ(KeyExists(kParameters), c.parameters);
        EXPECT_EQ(fs::is_regular_file(Host(driver)), c.driver == kFile);
    }
}

// What the run changes, put back byte for byte: odd types, strings without
// their NUL, empty values, absent ones; a value the setup does not write
// stays as it is throughout.
TEST_F(DriverRegistryTest, RestoringPutsBackEveryValueTheRunWroteOver) {
    const struct {
        const char* key;
        const char* name;
        DWORD type;
        std::string bytes;
        bool absent;
    } before[] = {
        {kService, "Start", REG_DWORD, std::string("\x04\0\0\0", 4), false},
        {kService, "ErrorControl", REG_BINARY, std::string("\0\x01\x02", 3), false},
        {kService, "Tag", REG_DWORD, "", true},
        {kService, "DisplayName", REG_SZ, "an administrator's name, no NUL", false},
        {kService, "Group", REG_EXPAND_SZ, std::string("%Group%\0", 8), false},
        {kService, "ImagePath", REG_SZ, std::string(RECORDED_VALUE_SIZE - 1, 'p') + '\0', false},
        {kService, "Type", REG_MULTI_SZ, std::string("a\0b\0\0", 5), false},
        {kService, "Description", REG_SZ, std::string("not the setup's\0", 16), false},
        {kParameters, "LupX", REG_SZ, std::string("37\0", 3), false},
        {kParameters, "RupX", REG_DWORD, std::string("\x25\0\0\0", 4), false},
        {kParameters, "Mode", REG_DWORD, "", true},
        {kParameters, "RightButton", REG_BINARY, "", false},
        {kParameters, "OverrideHardwareBitstring", REG_DWORD, std::string("\x02\0\0\0", 4), false},
    };
    for (const auto& value : before)
        if (!value.absent) SetValue(value.key, value.name, value.type, value.bytes);
    std::vector<std::string> was;
    for (const auto& value : before) was.push_back(Stored(value.key, value.name));

    RecordRegistration();
    RegisterDriverService();
    LoadOrCreateParameters();
    DriverSettings.Port = 4;
    ASSERT_TRUE(SaveParameters());
    // The run's own values are in place before the restore.
    EXPECT_EQ(AsDword(kService, "Start"), "dword 1");
    EXPECT_EQ(AsDword(kService, "Tag"), "dword 2");
    EXPECT_EQ(AsDword(kParameters, "OverrideHardwareBitstring"), "dword 4");
    EXPECT_EQ(AsDword(kParameters, "Mode"), "dword 1");

    RestoreRegistration();
    for (size_t i = 0; i < sizeof(before) / sizeof(before[0]); ++i)
        EXPECT_EQ(Stored(before[i].key, before[i].name), was[i]) << before[i].name;
    // The managed values the key lacked are gone again; the fixed ones were
    // never written into a key that existed.
    EXPECT_EQ(Present(kParameters, kAllParameterValues),
              (std::vector<std::string>{"LupX", "RupX", "OverrideHardwareBitstring", "RightButton"}));
}

// A value larger than a record cannot be put back, so the run leaves it
// alone; the others are written and put back as ever.
TEST_F(DriverRegistryTest, AValueTooLargeToRecordIsNeverWritten) {
    const std::string longName(RECORDED_VALUE_SIZE, 'n');  // no room left for the NUL
    const std::string longMode(RECORDED_VALUE_SIZE + 88, '\x07');
    SetValue(kService, "DisplayName", REG_SZ, longName + '\0');
    SetValue(kParameters, "Mode", REG_BINARY, longMode);
    SetNumber(kService, "Start", 4);
    const std::string name = Stored(kService, "DisplayName"), mode = Stored(kParameters, "Mode");

    RecordRegistration();
    RegisterDriverService();
    LoadOrCreateParameters();
    EXPECT_EQ(DriverSettings.Mode, 1u);  // read as ever: too long, its default
    ASSERT_TRUE(SaveParameters());
    EXPECT_EQ(Stored(kService, "DisplayName"), name);
    EXPECT_EQ(Stored(kParameters, "Mode"), mode);
    EXPECT_EQ(AsDword(kService, "Start"), "dword 1");
    EXPECT_EQ(AsDword(kParameters, "LupX"), "dword 0");

    RestoreRegistration();
    EXPECT_EQ(Stored(kService, "DisplayName"), name);
    EXPECT_EQ(Stored(kParameters, "Mode"), mode);
    EXPECT_EQ(AsDword(kService, "Start"), "dword 4");
    EXPECT_EQ(Stored(kParameters, "LupX"), "absent");
}

// Keys the run made go whole; a key that was there stays, with only what it
// held.
TEST_F(DriverRegistryTest, RestoringDeletesTheKeysTheRunMade) {
    RecordRegistration();
    RegisterDriverService();
    LoadOrCreateParameters();
    ASSERT_TRUE(KeyExists(kParameters));
    RestoreRegistration();
    EXPECT_FALSE(KeyExists(kService));

    SetValue(kService, "Description", REG_SZ, std::string("kept\0", 5));
    RecordRegistration();
    RegisterDriverService();
    LoadOrCreateParameters();
    RestoreRegistration();
    EXPECT_FALSE(KeyExists(kParameters));
    EXPECT_EQ(Present(kService, {"DisplayName", "Group", "ImagePath", "ErrorControl", "Start", "Type", "Tag",
                                 "Description"}),
              std::vector<std::string>{"Description"});
}

TEST_F(DriverRegistryTest, AWindowsDirectoryTooLongForTheDriverPathIsRefusedWhole) {
    // 228 characters: one more than "\SYSTEM32\DRIVERS\ZELVOK.SYS" leaves room for.
    std::string longDirectory = "C:\\" + std::string(225, 'W');
    SetValue(standin::kWindowsNtVersionKey, "SystemRoot", REG_SZ, longDirectory + '\0');
    char path[PATH_BUFFER_SIZE];
    std::memset(path, 'x', sizeof path);
    EXPECT_FALSE(ComposeWindowsPath(path, INSTALLED_DRIVER_SUFFIX));
    EXPECT_STREQ(path, "");

    std::string fits = "C:\\" + std::string(224, 'W');
    SetValue(standin::kWindowsNtVersionKey, "SystemRoot", REG_SZ, fits + '\0');
    ASSERT_TRUE(ComposeWindowsPath(path, INSTALLED_DRIVER_SUFFIX));
    EXPECT_EQ(std::string(path), fits + INSTALLED_DRIVER_SUFFIX);
    EXPECT_EQ(std::string(path).size(), 255u);
}

}  // namespace
