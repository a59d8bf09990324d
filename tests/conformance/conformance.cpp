// The fresh key and folder of each conformance test, on either side.
#include "conformance.h"

#include <fstream>
#include <iterator>
#include <system_error>

#ifndef _WIN32
#include <stdlib.h>

#include "standin.h"
#endif

namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
constexpr fs::perms kWritable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
#endif

// Read-only files would stop remove_all on Windows.
void RemoveFolder(const fs::path& folder) {
    std::error_code ignored;
    if (!fs::exists(folder, ignored)) return;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ignored)) {
#ifdef _WIN32
        SetFileAttributesA(entry.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
#else
        if (!entry.is_symlink(ignored))
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
#endif
    }
    fs::remove_all(folder, ignored);
}

}  // namespace

bool WineRunsAsRoot() {
#ifdef _WIN32
    char value[8] = "";
    return GetEnvironmentVariableA("CONFORMANCE_WINE_AS_ROOT", value, sizeof value) == 1 && value[0] == '1';
#else
    return false;
#endif
}

bool RunsUnderWow64() {
#ifdef _WIN32
    char value[8] = "";
    return sizeof(void*) == 4 &&
           GetEnvironmentVariableA("CONFORMANCE_WINE_64_BIT_WINDOWS", value, sizeof value) == 1 && value[0] == '1';
#else
    return standin::IsPosing(standin::kPose64BitWindows);
#endif
}

void ConformanceTest::SetUp() {
#ifdef _WIN32
    // Leftovers of an interrupted run go first.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kKeyPath);
    RemoveFolder(kFolder);
#else
    std::string pattern = (fs::temp_directory_path() / "conformance.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "cannot make a temporary folder " << pattern;
    machine_ = pattern;
    // A fresh machine's registry, as Windows has one: its control sets.
    std::string error;
    ASSERT_TRUE(standin::CreateFreshMachine(machine_.string(), PROJECT_SOURCE_DIR "/resources/diskette", &error))
        << error;
    standin::SetMachineRoot(machine_.string());
#endif
    ASSERT_TRUE(CreateDirectoryA(kFolder, nullptr)) << "error " << GetLastError();
#ifdef _WIN32
    ASSERT_TRUE(SetCurrentDirectoryA(kFolder)) << "error " << GetLastError();
#else
    standin::SetCurrentDirectory(kFolder);
#endif
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key_, nullptr),
              ERROR_SUCCESS);
    SetLastError(ERROR_SUCCESS);
}

void ConformanceTest::TearDown() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
#ifdef _WIN32
    SetCurrentDirectoryA("C:\\");
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kKeyPath);
    RemoveFolder(kFolder);
#else
    RemoveFolder(machine_);
#endif
}

fs::path ConformanceTest::Host(const std::string& windowsPath) const {
#ifdef _WIN32
    return windowsPath;
#else
    std::string host;
    DWORD error = 0;
    if (!standin::ResolvePath(windowsPath.c_str(), &host, &error)) {
        ADD_FAILURE() << windowsPath << " is not a path of the machine: error " << error;
        return machine_ / "unresolved";
    }
    return host;
#endif
}

std::string ConformanceTest::ReadFile(const std::string& windowsPath) const {
    std::ifstream in(Host(windowsPath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ConformanceTest::WriteFile(const std::string& windowsPath, const std::string& bytes) const {
    std::ofstream out(Host(windowsPath), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) ADD_FAILURE() << "cannot write " << windowsPath;
}

std::set<std::string> ConformanceTest::Names(const std::string& windowsPath) const {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(Host(windowsPath), error))
        names.insert(entry.path().filename().string());
    if (error) ADD_FAILURE() << "cannot list " << windowsPath << ": " << error.message();
    return names;
}

void ConformanceTest::MakeReadOnly(const std::string& windowsPath, bool readOnly) const {
#ifdef _WIN32
    const DWORD attributes = readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    if (!SetFileAttributesA(windowsPath.c_str(), attributes))
        ADD_FAILURE() << "cannot change " << windowsPath << ": error " << GetLastError();
#else
    std::error_code error;
    fs::permissions(Host(windowsPath), kWritable,
                    readOnly ? fs::perm_options::remove : fs::perm_options::add, error);
    if (error) ADD_FAILURE() << "cannot change " << windowsPath << ": " << error.message();
#endif
}

bool ConformanceTest::IsReadOnly(const std::string& windowsPath) const {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesA(windowsPath.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
#else
    return (fs::status(Host(windowsPath)).permissions() & fs::perms::owner_write) == fs::perms::none;
#endif
}
