// The registry operations where the machine fails them: a Parameters key
// that cannot be made, a Windows directory that cannot be read or is too
// long, a write that does not land, values too large to record; and what
// they leave behind: the order of the removal, and no key left open.
#include "registry/driver_registry.h"
#include "registry/driver_settings.h"
#include "shell/compose_path.h"
#include "standin.h"
#include "registry_store.h"
#include "unit/fresh_machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The operations of a test run with a stand-in call failing, switched back
// on the way out.
class Failing {
public:
    explicit Failing(const char* call) : call_(call) { standin::SetFailing(call_, true); }
    ~Failing() { standin::SetFailing(call_, false); }

private:
    const char* call_;
};

std::vector<std::string> g_heard;

void Hear(const standin::registry::Change& change) {
    using Kind = standin::registry::Change::Kind;
    const std::string key = change.path.empty() ? "" : change.path.back();
    if (change.kind == Kind::ValueDeleted) g_heard.push_back(key + ": -" + change.value.name);
    if (change.kind == Kind::KeyDeleted) g_heard.push_back("-" + key);
}

class DriverRegistryEdgesTest : public FreshMachineTest {
protected:
    void SetUp() override {
        FreshMachineTest::SetUp();
        if (HasFatalFailure()) return;
        DriverSettings = DriverSettingsRecord();
    }
    void TearDown() override {
        standin::ObserveRegistryChanges(nullptr);
        // Every operation closes what it opened, whatever failed.
        EXPECT_EQ(standin::OpenKeyCount(), 0u);
        RemoveDriverRegistration();
        RecordRegistration();
        FreshMachineTest::TearDown();
    }

    static void SetNumber(const char* key, const char* name, DWORD number) {
        HKEY handle;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExA(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
                  ERROR_SUCCESS);
        RegCloseKey(handle);
    }

    // A value larger than a record holds, so kept out of the run's writes.
    static void SetTooLargeToRecord(const char* key, const char* name) {
        HKEY handle;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
                  ERROR_SUCCESS);
        const std::string bytes(kTooLarge, 'k');
        EXPECT_EQ(RegSetValueExA(handle, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
        RegCloseKey(handle);
    }

    // A value as "sz TEXT", "dword N", "too large" (as SetTooLargeToRecord
    // left it), "absent", or its type and size.
    static std::string Stored(const char* key, const char* name) {
        HKEY handle;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return "absent";
        std::string bytes(kTooLarge + 1, '\0');
        DWORD type = 0, size = static_cast<DWORD>(bytes.size());
        const LSTATUS status =
            RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size);
        RegCloseKey(handle);
        if (status != ERROR_SUCCESS) return "absent";
        bytes.resize(size);
        if (type == REG_SZ && !bytes.empty() && bytes.back() == '\0') return "sz " + bytes.substr(0, size - 1);
        if (type == REG_DWORD && size == 4) {
            DWORD number;
            std::memcpy(&number, bytes.data(), 4);
            return "dword " + std::to_string(number);
        }
        if (type == REG_BINARY && bytes == std::string(kTooLarge, 'k')) return "too large";
        return "type " + std::to_string(type) + ", " + std::to_string(size) + " bytes";
    }

    // The run up to the install page's work: recorded, registered, loaded.
    static void RunToTheInstallation() {
        RecordRegistration();
        RegisterDriverService();
        LoadOrCreateParameters();
    }

    static constexpr size_t kTooLarge = RECORDED_VALUE_SIZE + 88;

    static bool HasValue(const char* key, const char* name) {
        HKEY handle;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
        const bool found = RegQueryValueExA(handle, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
        RegCloseKey(handle);
        return found;
    }

    void SetWindowsDirectory(const std::string& path) {
        HKEY handle;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, standin::kWindowsNtVersionKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &handle, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExA(handle, "SystemRoot", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                 static_cast<DWORD>(path.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(handle);
    }

    void PlaceDriver() {
        std::ofstream(Host("C:\\WINNT\\SYSTEM32\\DRIVERS\\ZELVOK.SYS")) << "driver";
    }
};

// The key exists with a port and right button of its own, but cannot be
// opened or made: every one of the eleven fields takes its default, whatever
// it held, and nothing is written.
TEST_F(DriverRegistryEdgesTest, ParametersKeyThatCannotBeMadeGivesEveryDefault) {
    SetNumber(PARAMETERS_KEY_PATH, "OverrideHardwareBitstring", 3);
    SetNumber(PARAMETERS_KEY_PATH, "RightButton", 1);
    std::memset(&DriverSettings, 0xAA, sizeof DriverSettings);
    {
        Failing creation("RegCreateKeyExA");
        RegisterDriverService();
        LoadOrCreateParameters();
    }
    for (const DriverValue& value : kParameterValues) {
        if (value.kind != VALUE_MANAGED) continue;
        EXPECT_EQ(*value.field, value.number) << value.name;
    }
    EXPECT_EQ(DriverSettings.CheckedPort, 1u);
    EXPECT_FALSE(HasValue(SERVICE_KEY_PATH, "DisplayName"));
    EXPECT_FALSE(HasValue(PARAMETERS_KEY_PATH, "LupX"));
}

// Without the Windows directory there is no driver's path: nothing counts as
// installed and the removal deletes no file.
TEST_F(DriverRegistryEdgesTest, UnreadableWindowsDirectoryNamesNoDriver) {
    SetNumber(PARAMETERS_KEY_PATH, "Mode", 1);
    PlaceDriver();
    ASSERT_TRUE(DriverIsInstalled());
    {
        Failing directory("GetWindowsDirectoryA");
        char path[PATH_BUFFER_SIZE] = "left over";
        EXPECT_FALSE(ComposeWindowsPath(path, INSTALLED_DRIVER_SUFFIX));
        EXPECT_STREQ(path, "");
        EXPECT_FALSE(DriverIsInstalled());
        RemoveDriverRegistration();
    }
    EXPECT_TRUE(std::ifstream(Host("C:\\WINNT\\SYSTEM32\\DRIVERS\\ZELVOK.SYS")).good());
    EXPECT_FALSE(HasValue(PARAMETERS_KEY_PATH, "Mode"));
}

// A Windows directory whose driver path would not fit 256 characters, or
// that does not fit them itself, gives no path rather than a cut one.
TEST_F(DriverRegistryEdgesTest, WindowsDirectoryTooLongForTheDriversPath) {
    const size_t suffix = sizeof(INSTALLED_DRIVER_SUFFIX) - 1;
    struct Case {
        size_t length;
        bool fits;
    } cases[] = {{PATH_BUFFER_SIZE - 1 - suffix, true}, {PATH_BUFFER_SIZE - suffix, false}, {PATH_BUFFER_SIZE, false}};
    for (const Case& c : cases) {
        const std::string directory = "C:\\" + std::string(c.length - 3, 'W');
        SetWindowsDirectory(directory);
        char path[PATH_BUFFER_SIZE] = "left over";
        EXPECT_EQ(ComposeWindowsPath(path, INSTALLED_DRIVER_SUFFIX), c.fits ? TRUE : FALSE) << c.length;
        EXPECT_EQ(std::string(path), c.fits ? directory + INSTALLED_DRIVER_SUFFIX : "") << c.length;
    }
}

// The removal deletes the values in its documented order, each key after
// its values, the Parameters key before the service key.
TEST_F(DriverRegistryEdgesTest, RemovalOrder) {
    RegisterDriverService();
    LoadOrCreateParameters();
    g_heard.clear();
    standin::ObserveRegistryChanges(Hear);
    RemoveDriverRegistration();
    const std::vector<std::string> expected = {
        "Parameters: -LupX", "Parameters: -LupY", "Parameters: -RupX", "Parameters: -RupY",
        "Parameters: -RdnX", "Parameters: -RdnY", "Parameters: -LdnX", "Parameters: -LdnY",
        "Parameters: -OverrideHardwareBitstring", "Parameters: -MouseDataQueueSize",
        "Parameters: -NumberOfButtons", "Parameters: -PointDeviceBaseName", "Parameters: -SampleRate",
        "Parameters: -RightButton", "Parameters: -Mode", "-Parameters",
        "zelvok: -DisplayName", "zelvok: -ErrorControl", "zelvok: -Group", "zelvok: -ImagePath",
        "zelvok: -Start", "zelvok: -Tag", "zelvok: -Type", "-zelvok"};
    EXPECT_EQ(g_heard, expected);
}

// Values too large to record are left alone while the run can be undone,
// and written once the driver is in place, wherever they stand in their
// table; a fixed value is written only into a key the run made.
TEST_F(DriverRegistryEdgesTest, ValuesKeptOutAreWrittenOnceTheDriverIsInPlace) {
    struct Written {
        const char* key;
        const char* name;
        const char* after;
    };
    const std::vector<std::vector<Written>> cases = {
        // The first value of each table.
        {{SERVICE_KEY_PATH, "DisplayName", "sz Quorvane New Card Driver For WIN NT"},
         {PARAMETERS_KEY_PATH, "LupX", "dword 0"}},
        // Every value of the service key.
        {{SERVICE_KEY_PATH, "DisplayName", "sz Quorvane New Card Driver For WIN NT"},
         {SERVICE_KEY_PATH, "Group", "sz Pointer Port"},
         {SERVICE_KEY_PATH, "ImagePath", "sz System32\\DRIVERS\\zelvok.sys"},
         {SERVICE_KEY_PATH, "ErrorControl", "dword 1"},
         {SERVICE_KEY_PATH, "Start", "dword 1"},
         {SERVICE_KEY_PATH, "Type", "dword 1"},
         {SERVICE_KEY_PATH, "Tag", "dword 2"}},
        // An administrator's fixed value in a key that was there.
        {{PARAMETERS_KEY_PATH, "SampleRate", "too large"}, {PARAMETERS_KEY_PATH, "RightButton", "dword 0"}},
    };
    for (const std::vector<Written>& values : cases) {
        SCOPED_TRACE(values.front().name);
        for (const Written& value : values) SetTooLargeToRecord(value.key, value.name);
        RunToTheInstallation();
        ASSERT_TRUE(SaveParameters());
        for (const Written& value : values) EXPECT_EQ(Stored(value.key, value.name), "too large") << value.name;
        EXPECT_TRUE(WriteKeptOutValues());
        for (const Written& value : values) EXPECT_EQ(Stored(value.key, value.name), value.after) << value.name;
        RemoveDriverRegistration();
    }
}

// A write that does not land is said, by the parameters' save and by the
// writes of the values kept out, of either key.
TEST_F(DriverRegistryEdgesTest, AWriteThatDoesNotLandIsSaid) {
    RunToTheInstallation();
    {
        Failing writes("RegSetValueExA");
        EXPECT_FALSE(SaveParameters());
    }
    RemoveDriverRegistration();
    for (const char* key : {SERVICE_KEY_PATH, PARAMETERS_KEY_PATH}) {
        SCOPED_TRACE(key);
        SetTooLargeToRecord(key, key == std::string(SERVICE_KEY_PATH) ? "Group" : "Mode");
        RunToTheInstallation();
        Failing writes("RegSetValueExA");
        EXPECT_FALSE(WriteKeptOutValues());
        RemoveDriverRegistration();
    }
}

}  // namespace
