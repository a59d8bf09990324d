// The install page: saves the wizard's settings, copies the driver into the
// system and the companion programs into a Start-menu folder, then waits for
// Reboot. The work runs on the first tick of a timer, so that it starts only
// once the page is on screen.
#include "install/install_page.h"

#include "registry/driver_registry.h"
#include "resource.h"
#include "shell/compose_path.h"
#include "shell/file_attributes.h"
#include "shell/status_text.h"
#include "wizard/wizard.h"

#define SHELL_FOLDERS_KEY_PATH "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"
#define COMMON_PROGRAMS_VALUE "Common Programs"
#define COMMON_PROGRAMS_SIZE 260
#define PROGRAM_FOLDER_SUFFIX "\\QUORVANE"
// The driver is copied beside its place under this name first.
#define DRIVER_COPY_SUFFIX "\\SYSTEM32\\DRIVERS\\ZELVOK.NEW"
#define INSTALL_TIMER_ID 1
#define INSTALL_TIMER_PERIOD 200

// Every file copied has an 8.3 name: twelve characters and the NUL.
#define FILE_NAME_SIZE 13

// The status texts: fixed ones, and a file name with a text before or after it.
#define WRITING_LABEL "Now Write "
#define CANNOT_WRITE_LABEL "Cannot write "
#define NOT_FOUND_SUFFIX " not found"
#define PARAMETERS_NOT_SAVED "Parameters not saved"
#define NO_START_MENU_FOLDER "No Start menu folder"
#define CANNOT_MAKE_FOLDER "Cannot make QUORVANE"
#define INSTALLATION_OK "Installation Driver OK !!"
STATUS_TEXT_FITS(WRITING_LABEL, FILE_NAME_SIZE - 1);
STATUS_TEXT_FITS(CANNOT_WRITE_LABEL, FILE_NAME_SIZE - 1);
STATUS_TEXT_FITS(NOT_FOUND_SUFFIX, FILE_NAME_SIZE - 1);
STATUS_TEXT_FITS(PARAMETERS_NOT_SAVED, 0);
STATUS_TEXT_FITS(NO_START_MENU_FOLDER, 0);
STATUS_TEXT_FITS(CANNOT_MAKE_FOLDER, 0);
STATUS_TEXT_FITS(INSTALLATION_OK, 0);

// What the page says when the driver could not be put in place: the run was
// undone, and its one button ends the setup without a restart.
#define NOT_INSTALLED_ADVICE                                                                  \
    "The touchscreen was not installed, and nothing was changed on this computer. Click " \
    "[Close] to end the setup; there is no need to restart."
#define CLOSE_BUTTON_TEXT "Close  (&C)"

char ProgramGroupPath[PROGRAM_GROUP_PATH_SIZE];

static const char kDriverFile[FILE_NAME_SIZE] = "ZELVOK.SYS";

// The companion programs, in the order they are copied: the uninstaller, the
// screen-alignment program and the configuration program.
static const char kCompanionPrograms[][FILE_NAME_SIZE] = {"PADCLEAR.EXE", "ALIGNPAD.EXE", "SETPAD.EXE"};
#define COMPANION_PROGRAM_COUNT (sizeof(kCompanionPrograms) / sizeof(kCompanionPrograms[0]))

// The first failure, which the page reports when the work is done: a text,
// or a file's name with a text before or after it.
struct InstallFailure {
    LPCSTR before;
    LPCSTR file;
    LPCSTR after;
};

// How a copy from the diskette ended.
#define COPY_DONE 0
#define COPY_SOURCE_MISSING 1
#define COPY_FAILED 2

// Set when the driver could not be put in place: Reboot then only closes.
static BOOL s_installationFailed;

// Reads "Common Programs" into ProgramGroupPath: the bytes up to and including
// the first NUL, never more than the value holds. Left empty on any failure,
// including a value of more than 260 bytes.
static void ReadProgramGroupPath(void)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SHELL_FOLDERS_KEY_PATH, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    BYTE value[COMMON_PROGRAMS_SIZE];
    DWORD size = sizeof(value);
    if (RegQueryValueExA(key, COMMON_PROGRAMS_VALUE, NULL, NULL, value, &size) == ERROR_SUCCESS) {
        DWORD length = 0;
        while (length < size && value[length] != 0) {
            ProgramGroupPath[length] = (char)value[length];
            ++length;
        }
        ProgramGroupPath[length] = '\0';
    }
    RegCloseKey(key);
}

static void ShowStatus(HWND page)
{
    SetDlgItemTextA(page, IDC_INSTALL_STATUS, StatusText);
}

static void NoteFailure(InstallFailure* first, LPCSTR before, LPCSTR file, LPCSTR after)
{
    if (!first->before && !first->file) {
        first->before = before;
        first->file = file;
        first->after = after;
    }
}

static void NoteCopyFailure(InstallFailure* first, int copyResult, LPCSTR file)
{
    if (copyResult == COPY_SOURCE_MISSING)
        NoteFailure(first, "", file, NOT_FOUND_SUFFIX);
    else if (copyResult == COPY_FAILED)
        NoteFailure(first, CANNOT_WRITE_LABEL, file, "");
}

// Copies a file of the diskette, which lies beside the program, to
// destination, over a file there even if it is read-only, and leaves the
// copy writable.
static int CopyFromDiskette(LPCSTR file, LPCSTR destination)
{
    char source[PATH_BUFFER_SIZE];
    if (!ComposeSourcePath(source, file) || !FileExists(source))
        return COPY_SOURCE_MISSING;
    MakeWritable(destination);
    if (!CopyFileA(source, destination, FALSE))
        return COPY_FAILED;
    MakeWritable(destination);
    return COPY_DONE;
}

// The driver is replaced whole or not at all: copied beside its place, then
// renamed over the old one, so that a copy cut short (a full disk, a removed
// diskette) never leaves a damaged driver where the system loads it. The
// rename is on the disk before the call returns, ahead of a restart.
static int CopyDriver(void)
{
    char destination[PATH_BUFFER_SIZE];
    char copy[PATH_BUFFER_SIZE];
    if (!ComposeWindowsPath(destination, INSTALLED_DRIVER_SUFFIX) || !ComposeWindowsPath(copy, DRIVER_COPY_SUFFIX))
        return COPY_FAILED;
    int result = CopyFromDiskette(kDriverFile, copy);
    if (result == COPY_DONE) {
        MakeWritable(destination);
        if (MoveFileExA(copy, destination, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return COPY_DONE;
        result = COPY_FAILED;
    }
    MakeWritable(copy);
    DeleteFileA(copy);
    return result;
}

// Makes the Start-menu folder; an existing one is fine. FALSE when there is
// no Start-menu folder to make it in, or it cannot be made.
static BOOL MakeProgramFolder(char (&folder)[PATH_BUFFER_SIZE])
{
    if (ProgramGroupPath[0] == '\0')
        return FALSE;
    if (!ComposePath(folder, ProgramGroupPath, PROGRAM_FOLDER_SUFFIX))
        return FALSE;
    return CreateDirectoryA(folder, NULL) || GetLastError() == ERROR_ALREADY_EXISTS;
}

static int CopyCompanionProgram(LPCSTR folder, LPCSTR program)
{
    char suffix[PATH_BUFFER_SIZE];
    char destination[PATH_BUFFER_SIZE];
    if (!ComposePath(suffix, "\\", program) || !ComposePath(destination, folder, suffix))
        return COPY_FAILED;
    return CopyFromDiskette(program, destination);
}

static void EnableReboot(HWND page)
{
    HWND reboot = GetDlgItem(page, IDC_REBOOT);
    EnableWindow(reboot, TRUE);
    SetFocus(reboot);
}

// The companion programs, once the driver is in place.
static void CopyCompanionPrograms(HWND page, InstallFailure* failure)
{
    char folder[PATH_BUFFER_SIZE];
    BOOL haveFolder = MakeProgramFolder(folder);
    if (!haveFolder)
        NoteFailure(failure, ProgramGroupPath[0] ? CANNOT_MAKE_FOLDER : NO_START_MENU_FOLDER, NULL, "");

    for (unsigned i = 0; i < COMPANION_PROGRAM_COUNT; ++i) {
        wsprintfA(StatusText, WRITING_LABEL "%s", kCompanionPrograms[i]);
        ShowStatus(page);
        // Without the Start-menu folder nothing is copied anywhere else.
        if (haveFolder)
            NoteCopyFailure(failure, CopyCompanionProgram(folder, kCompanionPrograms[i]), kCompanionPrograms[i]);
    }
}

// The run was undone: the page says so, and its button ends the setup.
static void ShowNotInstalled(HWND page)
{
    s_installationFailed = TRUE;
    SetDlgItemTextA(page, IDC_INSTALL_ADVICE, NOT_INSTALLED_ADVICE);
    SetDlgItemTextA(page, IDC_REBOOT, CLOSE_BUTTON_TEXT);
}

static void Install(HWND page)
{
    // The session ended first, and the run was undone.
    if (!BeginInstallation())
        return;
    InstallFailure failure = {NULL, NULL, NULL};
    BOOL saved = SaveParameters();
    int driverCopy = CopyDriver();
    // With the driver in place the installation stands: the values the run
    // had to keep out while it could still be cancelled are written too.
    if (driverCopy == COPY_DONE && !WriteKeptOutValues())
        saved = FALSE;
    if (!saved)
        NoteFailure(&failure, PARAMETERS_NOT_SAVED, NULL, "");
    NoteCopyFailure(&failure, driverCopy, kDriverFile);

    ShowWindow(GetDlgItem(page, IDC_INSTALL_STATUS), SW_SHOW);

    // A registration without its driver would make the system look for a
    // missing file at every start: the run ends as a Cancel would, and
    // copies no program.
    if (driverCopy == COPY_DONE) {
        CopyCompanionPrograms(page, &failure);
    } else {
        UndoCancelledSetup();
        ShowNotInstalled(page);
    }

    if (failure.before || failure.file)
        wsprintfA(StatusText, "%s%s%s", failure.before, failure.file ? failure.file : "", failure.after);
    else
        wsprintfA(StatusText, INSTALLATION_OK);
    ShowStatus(page);
    EnableReboot(page);
}

static void Reboot(HWND page)
{
    // Nothing was installed: nothing needs the restart.
    if (s_installationFailed) {
        EndDialog(page, 0);
        return;
    }
    HANDLE token;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        TOKEN_PRIVILEGES privileges;
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (LookupPrivilegeValueA(NULL, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid))
            AdjustTokenPrivileges(token, FALSE, &privileges, 0, NULL, NULL);
        CloseHandle(token);
    }
    // When the request fails the page still closes and the program ends.
    ExitWindowsEx(EWX_REBOOT, 0);
    EndDialog(page, 0);
}

static void OnInstallPageOpened(HWND page)
{
    ReadProgramGroupPath();
    ShowWindow(GetDlgItem(page, IDC_INSTALL_STATUS), SW_HIDE);
    UINT_PTR timer = SetTimer(page, INSTALL_TIMER_ID, INSTALL_TIMER_PERIOD, NULL);
    EnableWindow(GetDlgItem(page, IDC_REBOOT), FALSE);
    // Without a timer the work runs now, so that Reboot, the page's only way
    // out, is enabled all the same.
    if (!timer)
        Install(page);
}

INT_PTR CALLBACK InstallPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG:
        OnInstallPageOpened(page);
        break;
    case WM_TIMER:
        // Only the page's own timer starts the work. A window's timer is
        // known by the identifier it was started with, in WM_TIMER and in
        // KillTimer alike.
        if (wParam == INSTALL_TIMER_ID) {
            Install(page);
            KillTimer(page, INSTALL_TIMER_ID);
        }
        break;
    case WM_COMMAND:
        if (wParam == IDC_REBOOT)
            Reboot(page);
        break;
    }
    return FALSE;
}
