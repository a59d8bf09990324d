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
    // Wine starts a Unix program without a process handle, and leaves in the
    // rest of PROCESS_INFORMATION what its own stack held there: leftovers,
    // such as the thread handle and ids of an earlier start. That handle's
    // number may by now be another handle of this process (an event, a key
    // of the registry mirror). Without a process handle none of it is the
    // command's.
    if (info.hProcess) {
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    return true;
}
