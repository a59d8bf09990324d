// GetWindowsDirectoryA: the value "SystemRoot" of the Windows NT version key
// (standin::kWindowsNtVersionKey) when it holds a plain path of a drive
// (standin::IsPlainWindowsPath), else the fresh machine's C:\WINNT.
#include "code_page.h"
#include "machine_code_page.h"
#include "standin.h"

#include <cstring>
#include <string>

namespace {

// A REG_SZ of printable text with one final NUL, shaped "X:\...".
bool ReadSystemRoot(std::string* directory, DWORD* error) {
    *error = ERROR_SUCCESS;
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, standin::kWindowsNtVersionKey, 0,
                                   KEY_QUERY_VALUE, &key);
    if (status != ERROR_SUCCESS) {
        if (status != ERROR_FILE_NOT_FOUND) *error = static_cast<DWORD>(status);
        return false;
    }
    char text[MAX_PATH];
    DWORD type = 0;
    DWORD size = sizeof text;
    status = RegQueryValueExA(key, "SystemRoot", nullptr, &type, reinterpret_cast<BYTE*>(text),
                              &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        if (status != ERROR_FILE_NOT_FOUND && status != ERROR_MORE_DATA)
            *error = static_cast<DWORD>(status);
        return false;
    }
    if (type != REG_SZ || size < 4 || text[size - 1] != '\0') return false;
    std::string path(text, size - 1);
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f) return false;
    // The import of an export refuses the same paths, and says so.
    if (!standin::IsPlainWindowsPath(standin::AnsiToUtf8(standin::MachineCodePage(), path))) return false;
    while (path.size() > 3 && path.back() == '\\') path.pop_back();
    *directory = path;
    return true;
}

}  // namespace

extern "C" UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    if (!buffer && size != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (standin::IsFailing("GetWindowsDirectoryA")) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    std::string directory;
    DWORD error = ERROR_SUCCESS;
    if (!ReadSystemRoot(&directory, &error)) {
        if (error != ERROR_SUCCESS) {
            SetLastError(error);
            return 0;
        }
        directory = standin::kDefaultWindowsDirectory;
    }
    UINT length = static_cast<UINT>(directory.size());
    if (length >= size) return length + 1;
    std::memcpy(buffer, directory.c_str(), length + 1);
    return length;
}
