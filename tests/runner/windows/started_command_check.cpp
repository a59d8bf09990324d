// started_command_check.exe UNIX-PROGRAM: StartCommand, given a Unix program
// (a Windows path to it, through Wine's drive Z:), leaves every handle of
// its caller's open. Wine starts a Unix program without handles, and leaves
// in PROCESS_INFORMATION those of an earlier start: here, of this program
// started first with --exit, whose handles StartCommand closed. Events made
// then take their numbers, as the runner's own handles take them. Prints
// what it saw in one line; exits 0 when every event is still open.
#include "started_command.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string OwnPath() {
    char path[MAX_PATH] = "";
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(path, length) : "";
}

bool Open(HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--exit") return 0;
    if (argc != 2) {
        std::fprintf(stderr, "usage: started_command_check.exe UNIX-PROGRAM\n");
        return 2;
    }
    std::string error;
    if (!StartCommand("\"" + OwnPath() + "\" --exit", &error)) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    // The lowest free numbers, among them those of the handles closed.
    HANDLE events[16];
    for (HANDLE& event : events) {
        event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (!event) {
            std::printf("cannot make an event: error %lu\n", GetLastError());
            return 1;
        }
    }
    if (!StartCommand(argv[1], &error)) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    for (HANDLE event : events) {
        if (!Open(event)) {
            std::printf("starting %s closed the handle %p of the caller's\n", argv[1], event);
            return 1;
        }
    }
    std::printf("starting %s left the caller's handles open\n", argv[1]);
    return 0;
}
