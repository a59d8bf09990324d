// The Reg calls as the registry tests make them: a key with every right, a
// value's bytes as a string, names of the W calls given as UTF-8
// (runner/utf16.h). Win32 only, for the stand-in and Windows alike.
#ifndef TESTS_CONFORMANCE_REGISTRY_CALLS_H
#define TESTS_CONFORMANCE_REGISTRY_CALLS_H

#include <windows.h>

#include "../runner/utf16.h"

#include <string>
#include <vector>

inline LSTATUS Create(HKEY parent, const char* subKey, HKEY* key, DWORD* disposition = nullptr,
                      REGSAM access = KEY_ALL_ACCESS) {
    return RegCreateKeyExA(parent, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, key,
                           disposition);
}

inline LSTATUS Open(HKEY parent, const char* subKey, HKEY* key, REGSAM access = KEY_ALL_ACCESS) {
    return RegOpenKeyExA(parent, subKey, 0, access, key);
}

inline LSTATUS Set(HKEY key, const char* name, DWORD type, const std::string& bytes) {
    return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                          static_cast<DWORD>(bytes.size()));
}

// The value's bytes through the usual two calls; its type in *type.
inline LSTATUS Get(HKEY key, const char* name, std::string* bytes, DWORD* type = nullptr) {
    DWORD size = 0;
    LSTATUS status = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
    if (status != ERROR_SUCCESS) return status;
    std::vector<BYTE> buffer(size + 1);
    status = RegQueryValueExA(key, name, nullptr, type, buffer.data(), &size);
    if (status == ERROR_SUCCESS) bytes->assign(reinterpret_cast<char*>(buffer.data()), size);
    return status;
}

// The stored bytes through the two usual RegQueryValueExW calls.
inline LSTATUS GetW(HKEY key, const std::string& name, std::string* bytes, DWORD* type = nullptr) {
    const std::basic_string<WCHAR> wide = Utf16Of(name);
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key, wide.c_str(), nullptr, type, nullptr, &size);
    if (status != ERROR_SUCCESS) return status;
    std::vector<BYTE> buffer(size + 2);
    status = RegQueryValueExW(key, wide.c_str(), nullptr, type, buffer.data(), &size);
    if (status == ERROR_SUCCESS) bytes->assign(reinterpret_cast<char*>(buffer.data()), size);
    return status;
}

#endif  // TESTS_CONFORMANCE_REGISTRY_CALLS_H
