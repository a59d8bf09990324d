// The Reg calls, GetWindowsDirectoryA and IsWow64Process: error codes,
// buffer and size rules, deleted keys and handle rights, and what the system
// tells of itself, as Windows has them.
#include "conformance.h"
#include "registry_calls.h"

#ifndef _WIN32
#include "machine_code_page.h"
#include "standin.h"
#endif

#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;

using RegistryTest = ConformanceTest;
using WindowsDirectoryTest = ConformanceTest;
using SystemTest = ConformanceTest;

// ------------------------------------------------------------ keys

TEST_F(RegistryTest, CreateMakesMissingKeysAndReportsDispositionWhateverTheCase) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(Create(Key(), "Vendor\\Product", &key, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // The same key in other case, with a trailing '\'.
    disposition = 0;
    ASSERT_EQ(Create(Key(), "vendor\\PRODUCT\\", &key, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

    // Relative to an open key, with no disposition wanted.
    HKEY sub = nullptr;
    ASSERT_EQ(Create(key, "Sub", &sub, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    HKEY middle = nullptr;
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "software\\CONFORMANCE\\VENDOR", &middle), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(middle), ERROR_SUCCESS);
}

TEST_F(RegistryTest, DoubledSeparatorsCountAsOne) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(Create(Key(), "Two\\\\Slashes\\\\", &key, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    ASSERT_EQ(Open(Key(), "Two\\Slashes", &key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    ASSERT_EQ(Open(Key(), "two\\\\\\slashes", &key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(Key(), "Two\\\\Slashes"), ERROR_SUCCESS);
    EXPECT_EQ(Open(Key(), "Two", &key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// Creating with no subkey name opens the key again, yet says it was created.
TEST_F(RegistryTest, NullOrEmptySubKeyOpensTheSameKeyAgain) {
    HKEY key = nullptr;
    ASSERT_EQ(Create(Key(), "Same", &key), ERROR_SUCCESS);
    for (const char* subKey : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(subKey ? "empty" : "null");
        HKEY again = nullptr;
        ASSERT_EQ(Open(key, subKey, &again), ERROR_SUCCESS);
        EXPECT_NE(again, key);
        EXPECT_EQ(Set(again, "v", REG_SZ, "x\0"s), ERROR_SUCCESS);
        std::string bytes;
        EXPECT_EQ(Get(key, "V", &bytes), ERROR_SUCCESS);
        EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);

        DWORD disposition = 0;
        ASSERT_EQ(Create(key, subKey, &again, &disposition), ERROR_SUCCESS);
        EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
        EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);
    }
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, BadPathsAndHandlesFailAsOnWindows) {
    struct Case {
        std::string subKey;
        LSTATUS error;
        Side side;
    };
    const Case cases[] = {
        {"\\Software", ERROR_BAD_PATHNAME, Side::Both},
        // Microsoft documents 255 characters as the longest key name; Wine
        // takes longer ones.
        {std::string(256, 'k'), ERROR_INVALID_PARAMETER, Side::StandIn},
        // Windows takes a line break in a name; the stand-in's REGEDIT4 file
        // could not keep it.
        {"Two\nLines", ERROR_INVALID_NAME, Side::StandIn},
    };
    for (const Case& c : cases) {
        if (!RunsHere(c.side)) continue;
        SCOPED_TRACE(c.subKey);
        HKEY key = reinterpret_cast<HKEY>(1);
        EXPECT_EQ(Create(Key(), c.subKey.c_str(), &key), c.error);
        EXPECT_EQ(key, nullptr);
        key = reinterpret_cast<HKEY>(1);
        EXPECT_EQ(Open(Key(), c.subKey.c_str(), &key), c.error);
        EXPECT_EQ(key, nullptr);
    }

    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(Open(Key(), "Absent\\Key", &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    if (!kOnWindows) {
        // Windows writes the handle through the pointer it is given, and faults.
        EXPECT_EQ(Open(Key(), "Absent", nullptr), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(Create(Key(), "Absent", nullptr), ERROR_INVALID_PARAMETER);
    }

    struct BadHandle {
        const char* label;
        HKEY handle;
        Side side;
    };
    const BadHandle badHandles[] = {
        {"null", nullptr, Side::Both},
        {"never opened", reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x5a5a5a58)), Side::Both},
        // The stand-in keeps HKEY_LOCAL_MACHINE alone.
        {"HKEY_CURRENT_USER", HKEY_CURRENT_USER, Side::StandIn},
        {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT, Side::StandIn},
        {"HKEY_USERS", HKEY_USERS, Side::StandIn},
    };
    for (const BadHandle& bad : badHandles) {
        if (!RunsHere(bad.side)) continue;
        SCOPED_TRACE(bad.label);
        EXPECT_EQ(Create(bad.handle, "Software", &key), ERROR_INVALID_HANDLE);
        EXPECT_EQ(Open(bad.handle, "Software", &key), ERROR_INVALID_HANDLE);
        EXPECT_EQ(Set(bad.handle, "v", REG_SZ, "x\0"s), ERROR_INVALID_HANDLE);
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExA(bad.handle, "v", nullptr, nullptr, nullptr, &size),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteValueA(bad.handle, "v"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteKeyA(bad.handle, "Software"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCloseKey(bad.handle), ERROR_INVALID_HANDLE);
    }
}

TEST_F(RegistryTest, CloseKeyAcceptsEachHandleOnceAndKeepsHkeyLocalMachine) {
    HKEY key = nullptr;
    ASSERT_EQ(Create(Key(), "Closing", &key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Set(key, "v", REG_SZ, "x\0"s), ERROR_INVALID_HANDLE);

    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "Software\\Conformance\\Closing", &key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, DeleteKeyRefusesKeysWithSubkeysAndAbsentKeys) {
    HKEY leaf = nullptr;
    ASSERT_EQ(Create(Key(), "A\\B\\C", &leaf), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(leaf), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteKeyA(Key(), "A\\B"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(Key(), "A\\Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(Key(), "Missing\\C"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(Key(), nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Open(Key(), "A\\B\\C", &leaf), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(leaf), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteKeyA(Key(), "a\\b\\c"), ERROR_SUCCESS);
    EXPECT_EQ(Open(Key(), "A\\B\\C", &leaf), ERROR_FILE_NOT_FOUND);

    // An empty name deletes the key of the handle itself.
    HKEY b = nullptr;
    ASSERT_EQ(Open(Key(), "A\\B", &b), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(b, ""), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(b), ERROR_SUCCESS);
    EXPECT_EQ(Open(Key(), "A\\B", &b), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Open(Key(), "A", &b), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(b), ERROR_SUCCESS);
}

// The calls on the handle of a deleted key that do not fail with
// ERROR_KEY_DELETED, each with what it returned; none should.
std::vector<std::string> CallsNotFailingDeleted(HKEY key) {
    std::string bytes;
    HKEY other = nullptr;
    const std::pair<const char*, LSTATUS> calls[] = {
        {"RegQueryValueExA", Get(key, "Start", &bytes)},
        {"RegSetValueExA", Set(key, "Start", REG_DWORD, "\3\0\0\0"s)},
        {"RegDeleteValueA", RegDeleteValueA(key, "Start")},
        {"RegOpenKeyExA", Open(key, nullptr, &other)},
        {"RegCreateKeyExA", Create(key, "Sub", &other)},
    };
    std::vector<std::string> seen;
    for (const auto& [call, status] : calls)
        if (status != ERROR_KEY_DELETED) seen.push_back(std::string(call) + " returned " + std::to_string(status));
    return seen;
}

TEST_F(RegistryTest, HandleOfADeletedKeyFailsWithKeyDeleted) {
    HKEY key = nullptr;
    ASSERT_EQ(Create(Key(), "Services\\Driver", &key), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, "Start", REG_DWORD, "\2\0\0\0"s), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyA(Key(), "Services\\Driver"), ERROR_SUCCESS);
    EXPECT_EQ(CallsNotFailingDeleted(key), std::vector<std::string>{});

    // A new key of the same name is another key for the old handle.
    HKEY fresh = nullptr;
    ASSERT_EQ(Create(Key(), "Services\\Driver", &fresh), ERROR_SUCCESS);
    EXPECT_EQ(CallsNotFailingDeleted(key), std::vector<std::string>{});
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(fresh), ERROR_SUCCESS);
}

TEST_F(RegistryTest, DeleteTreeRemovesEverythingBelowOrEmptiesTheKey) {
    HKEY deep = nullptr;
    ASSERT_EQ(Create(Key(), "Tree\\A\\B", &deep), ERROR_SUCCESS);
    ASSERT_EQ(Set(deep, "v", REG_SZ, "x\0"s), ERROR_SUCCESS);
    HKEY keep = nullptr;
    ASSERT_EQ(Create(Key(), "TreeNot", &keep), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteTreeA(Key(), "tree"), ERROR_SUCCESS);
    HKEY key = nullptr;
    EXPECT_EQ(Open(Key(), "Tree", &key), ERROR_FILE_NOT_FOUND);
    std::string bytes;
    EXPECT_EQ(Get(deep, "v", &bytes), ERROR_KEY_DELETED);
    EXPECT_EQ(Set(keep, "v", REG_SZ, "y\0"s), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeA(Key(), "Tree"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(deep), ERROR_SUCCESS);

    // With no name, the key of the handle is emptied and stays.
    HKEY child = nullptr;
    ASSERT_EQ(Create(keep, "Child", &child), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeA(keep, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(Get(keep, "v", &bytes), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Get(child, "anything", &bytes), ERROR_KEY_DELETED);
    EXPECT_EQ(Open(Key(), "TreeNot\\Child", &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Open(Key(), "TreeNot", &key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(child), ERROR_SUCCESS);

    // So with an empty name.
    ASSERT_EQ(Create(keep, "Again", &child), ERROR_SUCCESS);
    ASSERT_EQ(Set(keep, "w", REG_SZ, "z\0"s), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeA(keep, ""), ERROR_SUCCESS);
    EXPECT_EQ(Get(keep, "w", &bytes), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Get(child, "anything", &bytes), ERROR_KEY_DELETED);
    EXPECT_EQ(Set(keep, "w", REG_SZ, "z\0"s), ERROR_SUCCESS);
    EXPECT_EQ(Open(Key(), "TreeNot", &key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(child), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(keep), ERROR_SUCCESS);
}

// ------------------------------------------------------------ values

TEST_F(RegistryTest, ValueNamesIgnoreCaseAndDefaultIsTheEmptyName) {
    HKEY key = nullptr;
    ASSERT_EQ(Create(Key(), "Values", &key), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, "MyValue", REG_SZ, "one\0"s), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, "MYVALUE", REG_SZ, "two\0"s), ERROR_SUCCESS);
    std::string bytes;
    ASSERT_EQ(Get(key, "myvalue", &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, "two\0"s);

    ASSERT_EQ(Set(key, nullptr, REG_SZ, "default\0"s), ERROR_SUCCESS);
    ASSERT_EQ(Get(key, "", &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, "default\0"s);
    ASSERT_EQ(RegDeleteValueA(key, ""), ERROR_SUCCESS);
    EXPECT_EQ(Get(key, nullptr, &bytes), ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(RegDeleteValueA(key, "Absent"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(key, "MYVALUE"), ERROR_SUCCESS);
    EXPECT_EQ(Get(key, "MyValue", &bytes), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, QueryValueFollowsTheWindowsBufferContract) {
    HKEY key = nullptr;
    ASSERT_EQ(Create(Key(), "Query", &key), ERROR_SUCCESS);
    const std::string five = "\1\2\3\4\5"s;
    ASSERT_EQ(Set(key, "Five", REG_BINARY, five), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, "Nothing", REG_BINARY, ""), ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "five", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(RegQueryValueExA(key, "Five", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);

    BYTE buffer[16];
    EXPECT_EQ(RegQueryValueExA(key, "Five", nullptr, &type, buffer, nullptr),
              ERROR_INVALID_PARAMETER);
    DWORD reserved = 0;
    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueExA(key, "Five", &reserved, &type, buffer, &size),
              ERROR_INVALID_PARAMETER);

    // Too small: the size needed and the type come back, the buffer is untouched.
    std::memset(buffer, 0xbd, sizeof buffer);
    type = 0;
    size = 4;
    EXPECT_EQ(RegQueryValueExA(key, "Five", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    for (BYTE b : buffer) EXPECT_EQ(b, 0xbd);

    for (DWORD room : {5u, 16u}) {
        size = room;
        EXPECT_EQ(RegQueryValueExA(key, "Five", nullptr, &type, buffer, &size), ERROR_SUCCESS);
        EXPECT_EQ(size, 5u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), five);
    }

    size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Nothing", nullptr, &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(RegQueryValueExA(key, "Absent", nullptr, &type, buffer, &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, ValuesComeBackWithTheirTypeAndBytes) {
    struct Case {
        const char* name;
        DWORD type;
        std::string bytes;
    };
    const Case cases[] = {
        {"Text", REG_SZ, "hello\0"s},
        // Set without its NUL, but the byte after the data is one: it is
        // counted in, as Windows NT does.
        {"NoNul", REG_SZ, "hello\0"s},
        {"Inner", REG_SZ, "a\0b\0"s},
        {"Empty", REG_SZ, ""s},
        {"Expand", REG_EXPAND_SZ, "%SystemRoot%\0"s},
        {"Binary", REG_BINARY, "\x00\xff\x10"s},
        {"Dword", REG_DWORD, "\x78\x56\x34\x12"s},
        {"Dword3", REG_DWORD, "\x01\x02\x03"s},
        {"Dword5", REG_DWORD, "\x01\x02\x03\x04\x05"s},
        {"Multi", REG_MULTI_SZ, "one\0two\0\0"s},
        {"Odd", 0x1234, "xyz"s},
        {"None", REG_NONE, ""s},
        {"a \"b\" c\\d", REG_SZ, "v\0"s},
        {"@", REG_SZ, "at\0"s},
    };
    HKEY key = nullptr;
    ASSERT_EQ(Create(Key(), "Odd ]key[ \"name\" ", &key), ERROR_SUCCESS);
    for (const Case& c : cases) ASSERT_EQ(Set(key, c.name, c.type, c.bytes), ERROR_SUCCESS) << c.name;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        DWORD type = 0;
        ASSERT_EQ(Get(key, c.name, &bytes, &type), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(bytes, c.bytes);
    }
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, HandleAccessGovernsValueCalls) {
    HKEY key = nullptr;
    ASSERT_EQ(Create(Key(), "Access", &key), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, "v", REG_SZ, "x\0"s), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    std::string bytes;
    ASSERT_EQ(Open(Key(), "Access", &key, KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(Get(key, "v", &bytes), ERROR_SUCCESS);
    EXPECT_EQ(Set(key, "v", REG_SZ, "y\0"s), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(key, "v"), ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    ASSERT_EQ(Open(Key(), "Access", &key, KEY_WRITE), ERROR_SUCCESS);
    EXPECT_EQ(Get(key, "v", &bytes), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Set(key, "v", REG_SZ, "y\0"s), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, SetValueRejectsBadNamesAndSizes) {
    HKEY key = nullptr;
    ASSERT_EQ(Create(Key(), "Rejects", &key), ERROR_SUCCESS);
    EXPECT_EQ(Set(key, std::string(16384, 'n').c_str(), REG_SZ, "x\0"s), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(key, "null", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);
    std::string bytes;
    EXPECT_EQ(Get(key, "null", &bytes), ERROR_FILE_NOT_FOUND);
    if (!kOnWindows) {
        // Windows takes a line break in a name; the stand-in's REGEDIT4 file
        // could not keep it.
        EXPECT_EQ(Set(key, "two\nlines", REG_SZ, "x\0"s), ERROR_INVALID_NAME);
        EXPECT_EQ(Set(key, "carriage\rreturn", REG_SZ, "x\0"s), ERROR_INVALID_NAME);
        EXPECT_EQ(Get(key, "two\nlines", &bytes), ERROR_FILE_NOT_FOUND);
    }
    // Microsoft documents 1 MB as the largest value of the registry format of
    // Windows NT 4.0 and 2000, which the stand-in keeps; Wine has no limit.
    const std::string huge(1024 * 1024 + 1, 'h');
    EXPECT_EQ(Set(key, "huge", REG_BINARY, huge), kOnWindows ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Get(key, "huge", &bytes), kOnWindows ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(RegSetValueExA(key, "empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    EXPECT_EQ(Get(key, "empty", &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// ------------------------------------------------------------ strings

// Windows keeps the text of REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ in
// UTF-16: the A calls convert it through the machine's ANSI code page
// (GetACP), the W calls give and take the bytes as they are.

// The UTF-16LE bytes of ASCII text.
std::string U16(const std::string& ascii) {
    std::string bytes;
    for (char c : ascii) bytes += std::string{c, '\0'};
    return bytes;
}

// UTF-16LE text with a final NUL as UTF-8, for a W call's name.
std::string Utf8Name(const std::string& utf16) {
    std::basic_string<WCHAR> units;
    for (size_t i = 0; i + 3 < utf16.size(); i += 2)
        units += static_cast<WCHAR>(static_cast<unsigned char>(utf16[i]) | static_cast<unsigned char>(utf16[i + 1]) << 8);
    return Utf8Of(units.data(), units.size());
}

LSTATUS SetBytes(HKEY key, const char* name, DWORD type, const std::string& bytes, DWORD size) {
    return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()), size);
}

LSTATUS SetBytesW(HKEY key, const char* name, DWORD type, const std::string& bytes, DWORD size) {
    return RegSetValueExW(key, Utf16Of(name).c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()), size);
}

TEST_F(RegistryTest, AStringWithoutItsNulGainsOneOnlyWhenTheCharacterAfterItIsNul) {
    HKEY key = nullptr;
    ASSERT_EQ(Create(Key(), "Strings", &key), ERROR_SUCCESS);
    struct Case {
        const char* name;
        bool wide;
        DWORD type;
        std::string buffer;  // the bytes at the data, and after them
        DWORD size;          // of the data
        std::string stored;  // as RegQueryValueExW reads it
    };
    const std::string full = "FullString\0"s;
    const std::string multi = "Aa\0Bb\0Cc\0\0"s;
    const Case cases[] = {
        {"NulAfter", false, REG_SZ, full, 10, U16(full)},
        {"NoNulAfter", false, REG_SZ, full, 9, U16("FullStrin")},
        {"WithItsNul", false, REG_SZ, full, 11, U16(full)},
        {"Empty", false, REG_SZ, full, 0, ""},
        {"MultiNulAfter", false, REG_MULTI_SZ, multi, 8, U16(multi.substr(0, 9))},
        {"MultiEndsInNul", false, REG_MULTI_SZ, multi, 9, U16(multi.substr(0, 9))},
        {"ExpandNulAfter", false, REG_EXPAND_SZ, "%a%\0"s, 3, U16("%a%\0"s)},
        {"BinaryNulAfter", false, REG_BINARY, full, 10, "FullString"},
        {"WideNulAfter", true, REG_SZ, U16(full), 20, U16(full)},
        {"WideNoNulAfter", true, REG_SZ, U16(full), 18, U16("FullStrin")},
        {"WideOdd", true, REG_SZ, U16("ABC\0"s), 5, "A\0B\0C"s},
        {"WideOddNulAfter", true, REG_SZ, U16("AB\0\0"s), 5, "A\0B\0\0\0\0"s},
        {"WideEmpty", true, REG_SZ, U16(full), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ((c.wide ? SetBytesW : SetBytes)(key, c.name, c.type, c.buffer, c.size), ERROR_SUCCESS);
        std::string bytes;
        DWORD type = 0;
        ASSERT_EQ(GetW(key, c.name, &bytes, &type), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(bytes, c.stored);
    }
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, QueryValueExAGivesTheAnsiSizeAndAddsANulWhereTheBufferHasRoom) {
    HKEY key = nullptr;
    ASSERT_EQ(Create(Key(), "Buffers", &key), ERROR_SUCCESS);
    ASSERT_EQ(SetW(key, "NoNul", REG_SZ, U16("Text")), ERROR_SUCCESS);
    ASSERT_EQ(SetW(key, "Nul", REG_SZ, U16("Text\0"s)), ERROR_SUCCESS);
    ASSERT_EQ(SetW(key, "Multi", REG_MULTI_SZ, U16("a\0b\0"s)), ERROR_SUCCESS);
    ASSERT_EQ(SetW(key, "Odd", REG_SZ, "T\0e\0x"s), ERROR_SUCCESS);
    struct Case {
        const char* name;
        DWORD room;
        LSTATUS status;
        DWORD size;          // what the call says
        std::string buffer;  // the buffer of 8 bytes of 0xbd after it
    };
    const std::string untouched(8, '\xbd');
    const Case cases[] = {
        {"NoNul", 3, ERROR_MORE_DATA, 4, untouched},
        {"NoNul", 4, ERROR_SUCCESS, 4, "Text\xbd\xbd\xbd\xbd"},
        {"NoNul", 5, ERROR_SUCCESS, 4, "Text\0\xbd\xbd\xbd"s},
        {"Nul", 4, ERROR_MORE_DATA, 5, untouched},
        {"Nul", 8, ERROR_SUCCESS, 5, "Text\0\xbd\xbd\xbd"s},
        {"Multi", 8, ERROR_SUCCESS, 4, "a\0b\0\xbd\xbd\xbd\xbd"s},
        {"Odd", 8, ERROR_SUCCESS, 2, "Te\0\xbd\xbd\xbd\xbd\xbd"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(c.room));
        std::string buffer = untouched;
        DWORD size = c.room;
        DWORD type = 0;
        EXPECT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, reinterpret_cast<BYTE*>(&buffer[0]), &size), c.status);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(buffer, c.buffer);
        size = 0;
        EXPECT_EQ(RegQueryValueExA(key, c.name, nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(size, c.size);
    }
    // The W call counts the stored bytes. Microsoft documents that it adds
    // no NUL (RegGetValueW does); Wine 8 adds one where the buffer has room.
    std::string buffer = untouched;
    DWORD size = 7;
    EXPECT_EQ(RegQueryValueExW(key, Utf16Of("NoNul").c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&buffer[0]), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(buffer, untouched);
    buffer = std::string(10, '\xbd');
    size = 10;
    EXPECT_EQ(RegQueryValueExW(key, Utf16Of("NoNul").c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&buffer[0]), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(buffer, U16("Text") + (kOnWindows ? std::string(2, '\0') : "\xbd\xbd"));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// Text of code page 1252 and beyond it: the ANSI calls read '?' where it
// has no character, and cannot name what it cannot hold.
TEST_F(RegistryTest, AStringTheCodePageCannotHoldComesBackWholeOnlyThroughTheWCalls) {
    ASSERT_EQ(GetACP(), 1252u) << "the cases are those of code page 1252";
    HKEY key = nullptr;
    ASSERT_EQ(Create(Key(), "Beyond", &key), ERROR_SUCCESS);
    const std::string greek = "\xa9\x03 \0\xac\x20\0\0"s;  // "Ω €" in UTF-16
    ASSERT_EQ(SetW(key, "Greek", REG_SZ, greek), ERROR_SUCCESS);
    std::string bytes;
    ASSERT_EQ(Get(key, "Greek", &bytes), ERROR_SUCCESS);
    // Windows reads a character its code page lacks as the one its table
    // gives in its place (Omega as 'O'), where it gives one; the stand-in
    // reads '?' for each, as Windows does for a character without one.
    EXPECT_EQ(bytes, kOnWindows ? "O \x80\0"s : "? \x80\0"s);
    ASSERT_EQ(GetW(key, "Greek", &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, greek);

    // Every byte of code page 1252 has its character, 0x81 too (U+0081), and
    // reads back as it was.
    ASSERT_EQ(Set(key, "Latin", REG_SZ, "\x80\x81\xe9\0"s), ERROR_SUCCESS);
    ASSERT_EQ(GetW(key, "Latin", &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, "\xac\x20\x81\0\xe9\0\0\0"s);
    ASSERT_EQ(Get(key, "Latin", &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, "\x80\x81\xe9\0"s);

    // A name beyond the code page: the W calls name it, the ANSI ones cannot.
    ASSERT_EQ(SetW(key, "\u03a9mega", REG_DWORD, "\1\0\0\0"s), ERROR_SUCCESS);
    ASSERT_EQ(GetW(key, "\u03a9MEGA", &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, "\1\0\0\0"s);
    EXPECT_EQ(Get(key, "?mega", &bytes), ERROR_FILE_NOT_FOUND);
    // One the code page holds is one name through either call, whatever its case.
    ASSERT_EQ(Set(key, "Caf\xe9", REG_DWORD, "\2\0\0\0"s), ERROR_SUCCESS);
    ASSERT_EQ(GetW(key, "CAF\u00c9", &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, "\2\0\0\0"s);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// The A calls of a machine of another code page: its characters, in its
// bytes. The stand-in plays each code page; Windows the one it has, which
// tests/wine/run-conformance makes each of these in turn (Wine takes it from
// the locale), saying which in CONFORMANCE_CODE_PAGE.
TEST_F(RegistryTest, TheAnsiCallsConvertThroughTheMachinesCodePage) {
#ifdef _WIN32
    char wanted[8] = "";
    if (GetEnvironmentVariableA("CONFORMANCE_CODE_PAGE", wanted, sizeof wanted) > 0) {
        ASSERT_EQ(GetACP(), static_cast<UINT>(std::strtoul(wanted, nullptr, 10)))
            << "Wine did not take the code page of its locale";
    }
#endif
    struct Case {
        UINT codePage;
        std::string ansi;   // with its NUL
        std::string utf16;  // with its NUL
    };
    const Case cases[] = {
        {1250, "\x8a\xe8\xf9\0"s, "\x60\x01\x0d\x01\x6f\x01\0\0"s},             // Šču
        {1251, "\xc6\xf3\xea\0"s, "\x16\x04\x43\x04\x3a\x04\0\0"s},             // Жук
        {1252, "\x80\xe9\0"s, "\xac\x20\xe9\0\0\0"s},                          // €é
        {1253, "\xd9\xe1\0"s, "\xa9\x03\xb1\x03\0\0"s},                         // Ωα
        {1254, "\xdd\xfe\0"s, "\x30\x01\x5f\x01\0\0"s},                         // İş
        {1257, "\xe0\xfe\0"s, "\x05\x01\x7e\x01\0\0"s},                         // ąž
        {932, "\x83\x65\x83\x58\x83\x67\0"s, "\xc6\x30\xb9\x30\xc8\x30\0\0"s},  // テスト
    };
    bool ran = false;
    for (const Case& c : cases) {
#ifdef _WIN32
        if (c.codePage != GetACP()) continue;
#else
        HKEY nls = nullptr;
        ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", &nls), ERROR_SUCCESS);
        ASSERT_EQ(Set(nls, "ACP", REG_SZ, std::to_string(c.codePage) + '\0'), ERROR_SUCCESS);
        ASSERT_EQ(RegCloseKey(nls), ERROR_SUCCESS);
        standin::ForgetMachineCodePage();  // Windows reads it at its start
#endif
        SCOPED_TRACE("code page " + std::to_string(c.codePage));
        ran = true;
        ASSERT_EQ(GetACP(), c.codePage);
        HKEY key = nullptr;
        ASSERT_EQ(Create(Key(), "Page", &key), ERROR_SUCCESS);
        std::string bytes;
        ASSERT_EQ(Set(key, "FromAnsi", REG_SZ, c.ansi), ERROR_SUCCESS);
        ASSERT_EQ(GetW(key, "FromAnsi", &bytes), ERROR_SUCCESS);
        EXPECT_EQ(bytes, c.utf16);
        ASSERT_EQ(SetW(key, "FromWide", REG_SZ, c.utf16), ERROR_SUCCESS);
        ASSERT_EQ(Get(key, "FromWide", &bytes), ERROR_SUCCESS);
        EXPECT_EQ(bytes, c.ansi);
        // Names too: the key of the ANSI name is the key of its characters.
        const std::string name = c.ansi.substr(0, c.ansi.size() - 1);
        HKEY named = nullptr;
        ASSERT_EQ(Create(key, name.c_str(), &named), ERROR_SUCCESS);
        ASSERT_EQ(Set(named, name.c_str(), REG_DWORD, "\3\0\0\0"s), ERROR_SUCCESS);
        ASSERT_EQ(GetW(named, Utf8Name(c.utf16), &bytes), ERROR_SUCCESS);
        EXPECT_EQ(bytes, "\3\0\0\0"s);
        EXPECT_EQ(RegCloseKey(named), ERROR_SUCCESS);
        EXPECT_EQ(RegDeleteTreeA(Key(), "Page"), ERROR_SUCCESS);
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
    if (!ran) GTEST_SKIP() << "this Windows's code page " << GetACP() << " has no case here";
}

// ------------------------------------------------------------ links

// The bytes of a link's "SymbolicLinkValue": the target's absolute path in
// UTF-16LE, no NUL at its end.
std::string LinkTarget(const std::string& path) {
    std::string bytes;
    for (char c : path) bytes += std::string{c, '\0'};
    return bytes;
}

// The target's path as the kernel names it. A 32-bit program on a 64-bit
// Windows sees HKLM\Software in its 32-bit view, which the kernel names
// Software\Wow6432Node: an absolute path names it so.
std::string TargetPath() {
    return std::string("\\Registry\\Machine\\Software\\") + (RunsUnderWow64() ? "Wow6432Node\\" : "") +
           "Conformance\\Target";
}

LSTATUS CreateLink(HKEY parent, const char* name, HKEY* link, DWORD* disposition = nullptr) {
    return RegCreateKeyExA(parent, name, 0, nullptr, REG_OPTION_CREATE_LINK, KEY_ALL_ACCESS, nullptr, link,
                           disposition);
}

// Removes the link keys named, whatever a test left: as the links
// themselves, which RegDeleteTreeA would follow.
struct LinksRemoved {
    HKEY parent;
    std::vector<const char*> names;
    ~LinksRemoved() {
        for (const char* name : names) {
            HKEY link = nullptr;
            if (RegOpenKeyExA(parent, name, REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS, &link) != ERROR_SUCCESS) continue;
            RegDeleteKeyA(link, "");
            RegCloseKey(link);
        }
    }
};

TEST_F(RegistryTest, CurrentControlSetIsTheControlSetThatSelectNames) {
    HKEY select = nullptr;
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, "SYSTEM\\Select", &select, KEY_READ), ERROR_SUCCESS);
    std::string current;
    DWORD type = 0;
    ASSERT_EQ(Get(select, "Current", &current, &type), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(select), ERROR_SUCCESS);
    ASSERT_EQ(type, static_cast<DWORD>(REG_DWORD));
    ASSERT_EQ(current.size(), 4u);
    char services[64];
    std::snprintf(services, sizeof services, "SYSTEM\\ControlSet%03u\\Services",
                  static_cast<unsigned>(static_cast<unsigned char>(current[0]) | static_cast<unsigned char>(current[1]) << 8));
    HKEY set = nullptr;
    const LSTATUS setFound = Open(HKEY_LOCAL_MACHINE, services, &set, KEY_READ);
    if (setFound == ERROR_SUCCESS) RegCloseKey(set);
    if (kOnWindows && setFound == ERROR_FILE_NOT_FOUND)
        GTEST_SKIP() << "this Wine keeps CurrentControlSet as a key of its own, with no " << services
                     << "; Windows links the one to the other";
    ASSERT_EQ(setFound, ERROR_SUCCESS) << services;
    const std::string inSet = std::string(services) + "\\Conformance";
    const char* inCurrent = "SYSTEM\\CurrentControlSet\\Services\\Conformance";
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, inSet.c_str());  // left by a run cut short

    HKEY viaCurrent = nullptr, viaSet = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, inCurrent, &viaCurrent, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    EXPECT_EQ(Set(viaCurrent, "Start", REG_DWORD, "\1\0\0\0"s), ERROR_SUCCESS);
    // One key under both names: what is written through one is read through the other.
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, inSet.c_str(), &viaSet), ERROR_SUCCESS);
    std::string bytes;
    EXPECT_EQ(Get(viaSet, "Start", &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, "\1\0\0\0"s);
    EXPECT_EQ(Set(viaSet, "Group", REG_SZ, "Pointer Port\0"s), ERROR_SUCCESS);
    EXPECT_EQ(Get(viaCurrent, "group", &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, "Pointer Port\0"s);

    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, inCurrent), ERROR_SUCCESS);
    EXPECT_EQ(Get(viaSet, "Start", &bytes), ERROR_KEY_DELETED);
    HKEY gone = nullptr;
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, inSet.c_str(), &gone), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(viaCurrent), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(viaSet), ERROR_SUCCESS);

    // CurrentControlSet itself is a link.
    HKEY link = nullptr;
    DWORD none = 0;
    EXPECT_EQ(CreateLink(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet", &link, &none), ERROR_ALREADY_EXISTS);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet", REG_OPTION_OPEN_LINK, KEY_READ, &link),
              ERROR_SUCCESS);
    EXPECT_EQ(Get(link, "Current", &bytes), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(link), ERROR_SUCCESS);
}

TEST_F(RegistryTest, ALinkKeyLeadsToItsTargetAndOpensAsItselfOnlyWhenAsked) {
    LinksRemoved cleanup{Key(), {"Link"}};
    HKEY target = nullptr, link = nullptr;
    ASSERT_EQ(Create(Key(), "Target", &target), ERROR_SUCCESS);
    DWORD disposition = 0;
    ASSERT_EQ(CreateLink(Key(), "Link", &link, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    // A link holds its target, a REG_LINK "SymbolicLinkValue", and nothing else.
    const std::string path = LinkTarget(TargetPath());
    EXPECT_EQ(Set(link, "SymbolicLinkValue", REG_SZ, "x\0"s), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Set(link, "Other", REG_LINK, path), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Set(link, "Other", REG_SZ, "x\0"s), ERROR_ACCESS_DENIED);
    ASSERT_EQ(Set(link, "SymbolicLinkValue", REG_LINK, path), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(link), ERROR_SUCCESS);

    // Any path through it reaches the target: one key, one write.
    HKEY through = nullptr;
    ASSERT_EQ(Open(Key(), "link", &through), ERROR_SUCCESS);
    EXPECT_EQ(Set(through, "v", REG_SZ, "one\0"s), ERROR_SUCCESS);
    std::string bytes;
    EXPECT_EQ(Get(target, "v", &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, "one\0"s);
    EXPECT_EQ(Get(through, "SymbolicLinkValue", &bytes), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(through), ERROR_SUCCESS);
    ASSERT_EQ(Create(Key(), "Link", &through, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(Get(through, "V", &bytes), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(through), ERROR_SUCCESS);
    HKEY sub = nullptr;
    ASSERT_EQ(Create(Key(), "Link\\Sub", &sub), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
    ASSERT_EQ(Open(Key(), "Target\\Sub", &sub), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
    // REG_OPTION_OPEN_LINK concerns the last name only.
    ASSERT_EQ(RegOpenKeyExA(Key(), "Link\\Sub", REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS, &sub), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);

    // Opened as itself, the link shows its own value.
    ASSERT_EQ(RegOpenKeyExA(Key(), "Link", REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS, &link), ERROR_SUCCESS);
    EXPECT_EQ(Get(link, "v", &bytes), ERROR_FILE_NOT_FOUND);
    DWORD type = 0;
    EXPECT_EQ(Get(link, "SymbolicLinkValue", &bytes, &type), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_LINK));
    EXPECT_EQ(bytes, path);
    // A name below the link itself is looked up in its target.
    ASSERT_EQ(Open(link, "Sub", &sub), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(link), ERROR_SUCCESS);

    // RegCreateKeyExA opens it as itself too when asked.
    ASSERT_EQ(RegCreateKeyExA(Key(), "Link", 0, nullptr, REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS, nullptr, &link,
                              &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(Get(link, "v", &bytes), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Get(link, "SymbolicLinkValue", &bytes, &type), ERROR_SUCCESS);
    EXPECT_EQ(bytes, path);
    EXPECT_EQ(RegCloseKey(link), ERROR_SUCCESS);

    // A key of that name, link or not, is no new link.
    EXPECT_EQ(CreateLink(Key(), "Link", &link), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(CreateLink(Key(), "Target", &link), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(link, nullptr);
    EXPECT_EQ(RegCloseKey(target), ERROR_SUCCESS);
}

TEST_F(RegistryTest, ALinkToNoKeyIsNotFoundUntilCreatingThroughItMakesTheTarget) {
    LinksRemoved cleanup{Key(), {"Empty", "Dangling"}};
    HKEY link = nullptr, key = nullptr;
    ASSERT_EQ(CreateLink(Key(), "Empty", &link), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(link), ERROR_SUCCESS);
    EXPECT_EQ(Open(Key(), "Empty", &key), ERROR_FILE_NOT_FOUND);

    ASSERT_EQ(CreateLink(Key(), "Dangling", &link), ERROR_SUCCESS);
    ASSERT_EQ(Set(link, "SymbolicLinkValue", REG_LINK, LinkTarget(TargetPath())), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(link), ERROR_SUCCESS);
    EXPECT_EQ(Open(Key(), "Dangling", &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Open(Key(), "Dangling\\Below", &key), ERROR_FILE_NOT_FOUND);
    DWORD disposition = 0;
    ASSERT_EQ(Create(Key(), "Dangling", &key, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    ASSERT_EQ(Open(Key(), "Target", &key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, DeletingALinksNameDeletesItsTargetAndTheLinkGoesByItsOwnHandle) {
    LinksRemoved cleanup{Key(), {"Link"}};
    HKEY target = nullptr, link = nullptr, key = nullptr;
    ASSERT_EQ(Create(Key(), "Target\\Child", &target), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(target), ERROR_SUCCESS);
    ASSERT_EQ(CreateLink(Key(), "Link", &link), ERROR_SUCCESS);
    ASSERT_EQ(Set(link, "SymbolicLinkValue", REG_LINK, LinkTarget(TargetPath())), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(link), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteKeyA(Key(), "Link"), ERROR_ACCESS_DENIED);  // the target has a subkey
    EXPECT_EQ(RegDeleteKeyA(Key(), "Link\\Child"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(Key(), "Link"), ERROR_SUCCESS);
    EXPECT_EQ(Open(Key(), "Target", &key), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegOpenKeyExA(Key(), "Link", REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS, &link), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(link, ""), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(link), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExA(Key(), "Link", REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS, &link), ERROR_FILE_NOT_FOUND);
}

// ------------------------------------------------------------ GetWindowsDirectoryA

TEST_F(WindowsDirectoryTest, FollowsTheBufferSizeContract) {
    const UINT needed = GetWindowsDirectoryA(nullptr, 0);  // with its NUL
    ASSERT_GT(needed, 3u);
    ASSERT_LT(needed, 64u);

    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(GetWindowsDirectoryA(buffer, needed - 1), needed);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'x'));

    EXPECT_EQ(GetWindowsDirectoryA(buffer, needed), needed - 1);
    EXPECT_EQ(buffer[needed - 1], '\0');
    EXPECT_EQ(buffer[needed], 'x');
    EXPECT_EQ(std::string(buffer, 3).substr(1), ":\\");
    EXPECT_NE(buffer[needed - 2], '\\');

    ONLY_ON_STAND_IN("Windows writes through the null pointer it is given and faults");
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetWindowsDirectoryA(nullptr, 5), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// ------------------------------------------------------------ IsWow64Process

using IsWow64ProcessCall = BOOL(WINAPI*)(HANDLE, PBOOL);

// Looked up, as a program for Windows NT 4.0 must: KERNEL32 has no
// IsWow64Process before Windows XP SP2. Where it has, it says whether the
// process is a 32-bit one on a 64-bit Windows; a 64-bit process, as the
// 64-bit test build is, never is. Under Wine the machine decides which case
// holds: a 32-bit one (or the 64-bit test build on a 64-bit one), or the
// shipped 32-bit build on a 64-bit one.
TEST_F(SystemTest, IsWow64ProcessIsMissingOnNt4AndTellsAWow64Process) {
    const struct {
        const char* machine;
        bool posing64Bit;  // the stand-in posing as a 64-bit Windows
        bool underWow64;   // the program is a 32-bit one on a 64-bit Windows
        bool present;
        BOOL wow64;
        Side side;
    } cases[] = {
        {"the stand-in's Windows NT 4.0", false, false, false, FALSE, Side::StandIn},
        {"the stand-in posing as a 64-bit Windows", true, true, true, TRUE, Side::StandIn},
        {"Windows, no WoW64 process, under Wine", false, false, true, FALSE, Side::Windows},
        {"a 32-bit program on a 64-bit Windows, under Wine's WoW64", false, true, true, TRUE, Side::Windows},
    };
    for (const auto& c : cases) {
        if (!RunsHere(c.side)) continue;
#ifndef _WIN32
        standin::SetPosing(standin::kPose64BitWindows, c.posing64Bit);
#endif
        if (RunsUnderWow64() != c.underWow64) continue;
        SCOPED_TRACE(c.machine);
        const HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
        ASSERT_NE(kernel, nullptr);
        SetLastError(ERROR_SUCCESS);
        const FARPROC found = GetProcAddress(kernel, "IsWow64Process");
        EXPECT_EQ(found != nullptr, c.present);
        if (!found) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
            continue;
        }
        const auto isWow64Process = reinterpret_cast<IsWow64ProcessCall>(reinterpret_cast<void (*)(void)>(found));
        BOOL wow64 = 2;
        EXPECT_TRUE(isWow64Process(GetCurrentProcess(), &wow64));
        EXPECT_EQ(wow64, c.wow64);
    }
#ifndef _WIN32
    standin::SetPosing(standin::kPose64BitWindows, false);
#endif
}

}  // namespace
