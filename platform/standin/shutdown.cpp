// The process token, its privileges and the restart of the simulated machine.
//
// The process has one token, held by an administrator: its privileges are
// present but disabled, as on Windows NT, until AdjustTokenPrivileges enables
// them. Every handle from OpenProcessToken refers to that token, so what one
// handle enables stays enabled after it is closed.
//
// ExitWindowsEx never acts on the host: it appends a line to MACHINE/restart.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "ascii.h"
#include "host_files.h"
#include "kernel_objects.h"
#include "standin.h"

namespace standin {
namespace {

// Not in our windows.h.

// The pseudo handle of the current process, as Windows returns it.
HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

struct Privilege {
    const char* name;
    DWORD luid;
    bool held;  // by an administrator's token
};

// LUIDs of the standard privileges of Windows NT.
constexpr Privilege kPrivileges[] = {
    {"SeCreateTokenPrivilege", 2, false},
    {"SeAssignPrimaryTokenPrivilege", 3, false},
    {"SeLockMemoryPrivilege", 4, false},
    {"SeIncreaseQuotaPrivilege", 5, true},
    {"SeMachineAccountPrivilege", 6, false},
    {"SeTcbPrivilege", 7, false},
    {"SeSecurityPrivilege", 8, true},
    {"SeTakeOwnershipPrivilege", 9, true},
    {"SeLoadDriverPrivilege", 10, true},
    {"SeSystemProfilePrivilege", 11, true},
    {"SeSystemtimePrivilege", 12, true},
    {"SeProfileSingleProcessPrivilege", 13, true},
    {"SeIncreaseBasePriorityPrivilege", 14, true},
    {"SeCreatePagefilePrivilege", 15, true},
    {"SeCreatePermanentPrivilege", 16, false},
    {"SeBackupPrivilege", 17, true},
    {"SeRestorePrivilege", 18, true},
    {"SeShutdownPrivilege", 19, true},
    {"SeDebugPrivilege", 20, true},
    {"SeAuditPrivilege", 21, false},
    {"SeSystemEnvironmentPrivilege", 22, true},
    {"SeChangeNotifyPrivilege", 23, true},
    {"SeRemoteShutdownPrivilege", 24, true},
};
constexpr DWORD kShutdownLuid = 19;
constexpr DWORD kChangeNotifyLuid = 23;

bool Held(const LUID& luid) {
    if (luid.HighPart != 0) return false;
    for (const Privilege& privilege : kPrivileges)
        if (privilege.luid == luid.LowPart) return privilege.held;
    return false;
}

struct TokenState {
    std::mutex mutex;
    std::set<DWORD> enabled{kChangeNotifyLuid};  // enabled by default on NT
    std::map<uintptr_t, DWORD> handles;          // open handle -> granted access
    uintptr_t nextHandle = 0x104;                // small values no pointer takes
};

TokenState& Token() {
    static TokenState state;
    return state;
}

}  // namespace

size_t OpenTokenCount() {
    TokenState& state = Token();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.handles.size();
}

int RestartRequestCount() {
    const int fd = OpenMachineFile("restart", O_RDONLY);
    if (fd < 0) return 0;
    int lines = 0;
    bool lineOpen = false;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] == '\n') {
                if (lineOpen) ++lines;
                lineOpen = false;
            } else if (buffer[i] != '\r') {
                lineOpen = true;
            }
        }
    }
    close(fd);
    return lines + (lineOpen ? 1 : 0);
}

}  // namespace standin

extern "C" {

HANDLE WINAPI GetCurrentProcess(void) { return standin::kCurrentProcess; }

BOOL WINAPI OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) {
    if (process != standin::kCurrentProcess) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!token) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    standin::TokenState& state = standin::Token();
    std::lock_guard<std::mutex> lock(state.mutex);
    const uintptr_t handle = state.nextHandle;
    state.nextHandle += 4;
    state.handles[handle] = access;
    *token = reinterpret_cast<HANDLE>(handle);
    return TRUE;
}

BOOL WINAPI CloseHandle(HANDLE object) {
    if (object == standin::kCurrentProcess) return TRUE;  // closing it does nothing
    if (standin::CloseKernelObject(object)) return TRUE;
    standin::TokenState& state = standin::Token();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.handles.erase(reinterpret_cast<uintptr_t>(object)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, PLUID luid) {
    if (systemName && systemName[0] != '\0') {
        // Only the local machine is simulated.
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return FALSE;
    }
    if (!name || !luid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (const standin::Privilege& privilege : standin::kPrivileges) {
        if (standin::EqualsIgnoringCase(privilege.name, name)) {
            luid->LowPart = privilege.luid;
            luid->HighPart = 0;
            return TRUE;
        }
    }
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return FALSE;
}

BOOL WINAPI AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState,
                                  DWORD bufferLength, PTOKEN_PRIVILEGES previousState,
                                  LPDWORD returnLength) {
    standin::TokenState& state = standin::Token();
    std::lock_guard<std::mutex> lock(state.mutex);
    const auto handle = state.handles.find(reinterpret_cast<uintptr_t>(token));
    if (handle == state.handles.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const DWORD access = handle->second;
    if ((access & TOKEN_ADJUST_PRIVILEGES) == 0 || (previousState && (access & TOKEN_QUERY) == 0)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!disableAll && !newState) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    // The changes to make, each with the privilege's state before.
    std::map<DWORD, bool> changes;  // luid -> enable
    bool allAssigned = true;
    if (disableAll) {
        for (DWORD luid : state.enabled) changes[luid] = false;
    } else {
        const LUID_AND_ATTRIBUTES* entries = newState->Privileges;
        for (DWORD i = 0; i < newState->PrivilegeCount; ++i) {
            const LUID& luid = entries[i].Luid;
            if (!standin::Held(luid)) {
                allAssigned = false;
                continue;
            }
            const DWORD attributes = entries[i].Attributes;
            if (attributes & SE_PRIVILEGE_REMOVED) continue;  // not on NT 4.0
            const bool enable = (attributes & SE_PRIVILEGE_ENABLED) != 0;
            if (enable != (state.enabled.count(luid.LowPart) != 0)) changes[luid.LowPart] = enable;
        }
    }

    if (previousState) {
        const DWORD needed = static_cast<DWORD>(sizeof(TOKEN_PRIVILEGES) +
                                                (changes.size() > 1 ? changes.size() - 1 : 0) *
                                                    sizeof(LUID_AND_ATTRIBUTES));
        if (returnLength) *returnLength = needed;
        if (bufferLength < needed) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        previousState->PrivilegeCount = static_cast<DWORD>(changes.size());
        LUID_AND_ATTRIBUTES* out = previousState->Privileges;
        DWORD i = 0;
        for (const auto& change : changes) {
            out[i].Luid.LowPart = change.first;
            out[i].Luid.HighPart = 0;
            out[i].Attributes = change.second ? 0 : SE_PRIVILEGE_ENABLED;
            ++i;
        }
    }
    for (const auto& change : changes) {
        if (change.second)
            state.enabled.insert(change.first);
        else
            state.enabled.erase(change.first);
    }
    SetLastError(allAssigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
    return TRUE;
}

// The second parameter is reserved on Windows NT 4.0.
BOOL WINAPI ExitWindowsEx(UINT flags, DWORD /*reserved*/) {
    const bool endsSession = (flags & (EWX_SHUTDOWN | EWX_REBOOT | EWX_POWEROFF)) != 0;
    if (endsSession) {
        standin::TokenState& state = standin::Token();
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.enabled.count(standin::kShutdownLuid) == 0) {
            SetLastError(ERROR_PRIVILEGE_NOT_HELD);
            return FALSE;
        }
    }
    if (standin::IsFailing("ExitWindowsEx")) {
        SetLastError(ERROR_SHUTDOWN_IN_PROGRESS);
        return FALSE;
    }

    const char* request = "logoff";
    if (flags & EWX_REBOOT)
        request = "reboot";
    else if (flags & EWX_POWEROFF)
        request = "poweroff";
    else if (flags & EWX_SHUTDOWN)
        request = "shutdown";
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%s flags=0x%X\n", request, flags);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof line) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    const int fd = standin::OpenMachineFile("restart", O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const bool written = standin::WriteAll(fd, line, static_cast<size_t>(length));
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
