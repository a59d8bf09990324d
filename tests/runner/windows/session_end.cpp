// wineboot.exe of a test machine: Wine's ExitWindowsEx starts
// "wineboot.exe --end-session [--shutdown] [--force]" (or "--kill"), which
// would end every program with a window. This stand-in only records the
// request, one line of arguments a request, in %WINDIR%\session-end.log, and
// ends nothing, so that a test sees the restart request and the program's own
// exit code. The scenario runner reads the file.
#include <windows.h>

namespace {

// The command line without the program's name.
const char* Arguments(const char* commandLine) {
    const char* p = commandLine;
    if (*p == '"') {
        ++p;
        while (*p && *p != '"') ++p;
        if (*p) ++p;
    } else {
        while (*p && *p != ' ' && *p != '\t') ++p;
    }
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char path[MAX_PATH];
    UINT length = GetWindowsDirectoryA(path, MAX_PATH);
    const char kName[] = "\\session-end.log";
    if (length == 0 || length + sizeof(kName) > sizeof(path)) return 1;
    lstrcpynA(path + length, kName, static_cast<int>(sizeof(path) - length));
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    const char* arguments = Arguments(GetCommandLineA());
    DWORD written = 0;
    BOOL ok = WriteFile(file, arguments, static_cast<DWORD>(lstrlenA(arguments)), &written, nullptr) &&
              WriteFile(file, "\r\n", 2, &written, nullptr);
    CloseHandle(file);
    return ok ? 0 : 1;
}
