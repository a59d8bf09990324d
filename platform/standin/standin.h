// The stand-in's own services, beside the Win32 calls it provides.
//
// A simulated machine is one folder of the host:
//
//   MACHINE/registry.reg     HKEY_LOCAL_MACHINE, in the REGEDIT4 text format
//   MACHINE/registry.journal its latest changes, when registry.reg is large
//                            or while a run is recorded
//   MACHINE/registry.index   where each key of registry.reg is (registry_index.h)
//   MACHINE/run-record       while a run is recorded: what it changed (change_record.h)
//   MACHINE/registry.lock    taken around every registry access; counts changes
//   MACHINE/drives/C/...     drive C:
//   MACHINE/drives/A/...     drive A:, the setup diskette
//   MACHINE/restart          one line per restart request (ExitWindowsEx)
//   MACHINE/session-end      one line per session ended while a program ran
//   MACHINE/reports/...      the report of each run of ./run.sh, numbered and dated
//
// Nothing outside that folder is ever read or written on the machine's behalf.
#ifndef STANDIN_STANDIN_H
#define STANDIN_STANDIN_H

#include <windows.h>

#include <string>
#include <vector>

#include "implied_files.h"
#include "machine_drives.h"
#include "machine_folder.h"
#include "machine_making.h"
#include "registry_import.h"
#include "run_lock.h"

namespace standin {

// ---------------------------------------------------------------- the machine

// The folder of the simulated machine the calls act on. Set once, at start.
void SetMachineRoot(const std::string& hostFolder);
const std::string& MachineRoot();

// The current directory of the simulated process, a Windows path ("A:\").
void SetCurrentDirectory(const std::string& windowsPath);
const std::string& CurrentDirectory();

// The program's own file on the machine, as GetModuleFileNameA gives it.
inline constexpr const char* kDefaultProgramPath = "A:\\SETUP.EXE";
void SetProgramPath(const std::string& windowsPath);
const std::string& ProgramPath();
// The module handles GetModuleHandleA gives: the program's and KERNEL32's.
HMODULE ProgramModule();
HMODULE Kernel32Module();

// The Windows directory of a fresh machine. A machine may move it with the
// value "SystemRoot" of HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion.
inline constexpr const char* kDefaultWindowsDirectory = "C:\\WINNT";
inline constexpr const char* kWindowsNtVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
inline constexpr const char* kShellFoldersKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
inline constexpr const char* kFreshCommonPrograms =
    "C:\\WINNT\\Profiles\\All Users\\Start Menu\\Programs";

// A host folder laid in as the tree of a drive of a new machine, before
// anything else is made there (make_machine --files C=DIR).
struct DriveFiles {
    char letter = 'C';   // B to Z: A: is the setup diskette
    std::string folder;  // on the host
    TreeCounts counts;   // what the copy took and left out
};

// How a machine is made in its folder.
struct MachineOptions {
    // A machine in the folder is replaced; else the folder must be missing
    // or empty. Either way the new machine is made beside it and takes its
    // place only when complete: whatever fails, the folder stays as it was.
    bool startOver = false;
    // When given: the new machine's folder, locked (flock) as a run's from
    // before it took the folder's place, for the caller to hold.
    Descriptor* held = nullptr;
    // When given: what remained of the old machine, where removing it failed.
    std::string* leftBehind = nullptr;
    // When given: the trees to lay in, each told what it took.
    std::vector<DriveFiles>* drives = nullptr;
};

// Makes hostFolder a fresh Windows NT 4.0: the Windows directory with
// SYSTEM32\DRIVERS, the Shell Folders key with "Common Programs" and that
// folder, and drive A: holding the files of disketteSource (a host folder).
// False, with a reason, on failure.
bool CreateFreshMachine(const std::string& hostFolder, const std::string& disketteSource, std::string* error,
                        const MachineOptions& options = MachineOptions());

// What an import of a regedit export kept and left out, and the folders and
// files of the machine it made.
struct ImportSummary {
    regedit4::ImportCounts counts;
    bool systemRootFromExport = false;      // else the fresh machine's was added
    bool systemRootRefused = false;         // the export's is no folder of a hard drive: C:\WINNT is used
    bool commonProgramsFromExport = false;  // likewise
    std::string windowsDirectory;           // made with SYSTEM32\DRIVERS
    std::string commonPrograms;             // made; "" when the value is not a folder of a drive
    size_t implied = 0;                     // files the services name (ImagePath), each once
    size_t placeholders = 0;                // of them, made as placeholders: the others were laid in
    size_t imagePathsNotPlaced = 0;         // ImagePath values that name no plain path of a drive
    // Files the services name that get no placeholder, for a folder another
    // service (or the machine, or a tree laid in) has at their path, or a
    // file on their way: one line each, naming both.
    std::vector<std::string> conflicts;
};

// Makes hostFolder a machine whose HKEY_LOCAL_MACHINE is that of exportFile,
// a regedit export (REGEDIT4, or version 5.00 in UTF-16), with its Windows
// directory and "Common Programs" folder on its drives; the export's own
// values of these where it has them, else the fresh machine's. Each file its
// services name (implied_files.h) that no tree laid in holds gets a
// placeholder. Drive A: holds disketteSource. An export that cannot be read
// is refused with its line and reason, and nothing is written.
bool CreateImportedMachine(const std::string& hostFolder, const std::string& disketteSource,
                           const std::string& exportFile, ImportSummary* summary, std::string* error,
                           const MachineOptions& options = MachineOptions());

// Maps a Windows path, in UTF-8, to the host path inside the machine's
// folder: drive letter, root-relative and relative forms, '.' and '..'
// (never above a drive's root), names matched without regard to case. On
// failure returns false and sets *error to the Win32 error a real call would
// report. For tests and messages: the calls that act on a path use
// OpenMachinePath.
bool ResolvePath(const char* windowsPath, std::string* hostPath, DWORD* error);

// A Windows path of the machine, ANSI text of the machine's code page as
// the A calls give it, opened as far as the folder that holds its last name
// (its host names the UTF-8 of its characters). The calls act on folder and name only (openat, mkdirat, ...), so
// that nothing changed on the way after the walk can lead them elsewhere.
struct MachinePath {
    Descriptor folder;     // invalid when a folder on the way is missing or no folder
    std::string name;      // in folder: the spelling on disk when the entry exists
    std::string host;      // the host path, for messages
    std::string relative;  // below MACHINE/drives, '/' between names: "C/WINNT"
    size_t windowsLength;  // of the full Windows path, "C:\..."
    char drive;            // its drive letter, upper case
    std::string windows;   // the full Windows path, normalized, as the caller spelt it, in UTF-8
};
bool OpenMachinePath(const char* windowsPath, MachinePath* path, DWORD* error);

// True when a standard user (kPoseStandardUser) may not write at path: in
// the Windows directory or in "Common Programs".
bool WriteRefusedToUser(const MachinePath& path);

// Restart requests recorded by ExitWindowsEx, in the order they were made.
int RestartRequestCount();

// The registry keys the program holds open (RegOpenKeyExA, RegCreateKeyExA
// not yet closed): every operation of the setup closes what it opens.
size_t OpenKeyCount();

// The handles of the process token from OpenProcessToken not yet closed.
size_t OpenTokenCount();

// ---------------------------------------------------------------- failures

// Calls named here fail as a test asks ("RegisterClassExA", "SetTimer",
// "ExitWindowsEx", "DialogBoxParamA", "RegCreateKeyExA", "RegSetValueExA",
// "GetWindowsDirectoryA", "GetModuleFileNameA"; "CreateMutexA" and
// "CreateFileA" as refused to the user). The environment variable STANDIN_FAIL,
// a comma-separated list of names, is read at start. "CopyFileA-cut-short"
// makes every CopyFileA stop half-way, as a copy does on a full disk or a
// removed diskette: see kCopyCutShort.
void SetFailing(const std::string& call, bool failing);
inline constexpr const char* kCopyCutShort = "CopyFileA-cut-short";
bool IsFailing(const char* call);
void LoadFailuresFromEnvironment();

// ---------------------------------------------------------------- poses

// By default the machine is a 32-bit Windows NT 4.0 and the program runs as
// an administrator. A pose changes that as Windows would show it:
// kPose64BitWindows, a 64-bit Windows on which the 32-bit program runs under
// WoW64 (IsWow64Process is there and says so; the program's SYSTEM32 is
// SysWOW64); kPoseStandardUser, a user without an administrator's rights
// (keys of HKEY_LOCAL_MACHINE and files of the Windows directory and of
// "Common Programs" refuse to be written, with ERROR_ACCESS_DENIED). The
// environment variable STANDIN_POSE, a comma-separated list of poses, is
// read at start.
inline constexpr const char* kPose64BitWindows = "64-bit-windows";
inline constexpr const char* kPoseStandardUser = "standard-user";
void SetPosing(const std::string& pose, bool posing);
bool IsPosing(const char* pose);
void LoadPosesFromEnvironment();

// Stops the program with a message on standard error. For a machine that the
// stand-in cannot use (an unreadable registry file), never for product errors.
[[noreturn]] void Fatal(const std::string& message);

}  // namespace standin

#endif  // STANDIN_STANDIN_H
