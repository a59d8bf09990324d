#include "shell/start_checks.h"

#include "shell/compose_path.h"

#define SERVICES_KEY_PATH "SYSTEM\\CurrentControlSet\\Services"
#define DRIVER_FOLDER_SUFFIX "\\SYSTEM32\\DRIVERS"

// Names without a backslash are all that Windows NT 4.0 without Terminal
// Services takes; later systems know the prefix, which reaches the copies of
// every session.
#define ONLY_COPY_NAME "Quorvane Setup 2.00"
#define ONLY_COPY_GLOBAL_NAME "Global\\" ONLY_COPY_NAME

#define REFUSAL_CAPTION "Quorvane Setup"
#define REFUSAL_64_BIT                                                                  \
    "The Quorvane touchscreen driver runs on 32-bit Windows only, and this Windows is " \
    "64-bit.\n\nNothing was changed on this computer."
#define REFUSAL_RIGHTS                                                                      \
    "Installing the Quorvane touchscreen driver needs the rights of an administrator, "     \
    "which this account does not have.\n\nNothing was changed on this computer. Log on as " \
    "an administrator and start Setup again."

typedef BOOL(WINAPI* IsWow64ProcessCall)(HANDLE process, PBOOL wow64);
// GetProcAddress's result passes through the type of any function.
typedef void (*AnyFunction)(void);

// Held, never closed: the claim ends with the process.
static HANDLE s_onlyCopy;

// The first copy's top page is the one window of its thread that is shown
// and takes input: each page disables the one below it.
static BOOL CALLBACK BringForwardIfTopPage(HWND window, LPARAM unused)
{
    (void)unused;
    if (!IsWindowVisible(window) || !IsWindowEnabled(window))
        return TRUE;
    SetForegroundWindow(window);
    return FALSE;
}

static void BringFirstCopyForward(void)
{
    HWND hiddenWindow = FindWindowA(SETUP_WINDOW_CLASS, NULL);
    if (!hiddenWindow)
        return;
    EnumThreadWindows(GetWindowThreadProcessId(hiddenWindow, NULL), BringForwardIfTopPage, 0);
}

// A mutex made anew leaves the last error as it found it.
static HANDLE CreateOnlyCopyMutex(LPCSTR name)
{
    SetLastError(ERROR_SUCCESS);
    return CreateMutexA(NULL, FALSE, name);
}

BOOL ClaimOnlyCopy(void)
{
    s_onlyCopy = CreateOnlyCopyMutex(ONLY_COPY_GLOBAL_NAME);
    if (!s_onlyCopy && GetLastError() != ERROR_ACCESS_DENIED)
        s_onlyCopy = CreateOnlyCopyMutex(ONLY_COPY_NAME);
    // Access denied: the name is taken by a copy another account runs.
    BOOL otherCopy = s_onlyCopy ? GetLastError() == ERROR_ALREADY_EXISTS : GetLastError() == ERROR_ACCESS_DENIED;
    if (otherCopy) {
        BringFirstCopyForward();
        return FALSE;
    }
    return TRUE;
}

// IsWow64Process is missing before Windows XP SP2, where no 32-bit program
// runs on a 64-bit system.
static BOOL RunsOn64BitWindows(void)
{
    HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
    IsWow64ProcessCall isWow64Process =
        kernel ? (IsWow64ProcessCall)(AnyFunction)GetProcAddress(kernel, "IsWow64Process") : NULL;
    BOOL wow64 = FALSE;
    return isWow64Process && isWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// Asks for the access the installation needs without using it: to create the
// service's key, and to add a file to the drivers' folder. Only a refusal
// counts; a missing folder is the install page's to report.
static BOOL MayInstallDriver(void)
{
    HKEY key;
    LSTATUS status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, SERVICES_KEY_PATH, 0, KEY_CREATE_SUB_KEY, &key);
    if (status == ERROR_SUCCESS)
        RegCloseKey(key);
    else if (status == ERROR_ACCESS_DENIED)
        return FALSE;

    char folder[PATH_BUFFER_SIZE];
    if (!ComposeWindowsPath(folder, DRIVER_FOLDER_SUFFIX))
        return TRUE;
    HANDLE handle = CreateFileA(folder, FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return TRUE;
    }
    return GetLastError() != ERROR_ACCESS_DENIED;
}

static BOOL Refuse(LPCSTR reason)
{
    MessageBoxA(NULL, reason, REFUSAL_CAPTION, MB_OK | MB_ICONSTOP);
    return FALSE;
}

BOOL MachineTakesDriver(void)
{
    if (RunsOn64BitWindows())
        return Refuse(REFUSAL_64_BIT);
    if (!MayInstallDriver())
        return Refuse(REFUSAL_RIGHTS);
    return TRUE;
}
