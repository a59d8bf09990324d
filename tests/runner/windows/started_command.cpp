// A command started and left to run: under Wine, often a Unix program.
#include "started_command.h"

#include "windows_shared.h"

#include <windows.h>

bool StartCommand(const std::string& commandLine, std::string* error) {
    std::string line = commandLine;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        *error = ErrorText("cannot start " + commandLine, GetLastError());
        return false;
    }
    // Wine gives no handle for a Unix program.
    if (info.hThread) CloseHandle(info.hThread);
    if (info.hProcess) CloseHandle(info.hProcess);
    return true;
}
