// Windows paths of the simulated machine, mapped to host paths inside its
// folder: MACHINE/drives/<LETTER>/...
//
// A path of an A call is ANSI text of the machine's code page: it is first
// converted, as Windows converts it, and the host's names of the machine's
// files are the UTF-8 of Windows' own (a '\' in a character of two bytes is
// no separator). It is then made absolute and normalized as Win32 does,
// without looking at the disk ("C:\missing\..\x" is "C:\x"). Each component
// is matched against the host entries without regard to case (name_case.h),
// and each folder opened from the one before it. Symbolic links inside the
// machine are never followed: an entry that is one resolves to access denied.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "ascii.h"
#include "code_page.h"
#include "machine_code_page.h"
#include "name_case.h"
#include "standin.h"

namespace standin {
namespace {

// Not in our windows.h: what Windows reports for a UNC path it cannot reach.

// The ANSI calls accept at most MAX_PATH - 1 characters (UTF-16 units, once
// converted); a name in a folder at most 255, as NTFS and FAT allow.
constexpr size_t kMaxPathChars = MAX_PATH - 1;
constexpr size_t kMaxComponentChars = 255;

struct WindowsPath {
    char drive = 0;                  // 'A'..'Z'
    std::vector<std::string> parts;  // components below the drive's root
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsInvalidNameChar(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 32 || std::strchr("<>:\"|?*", c) != nullptr;
}

// CON, NUL, COM1 ... name devices in every folder, with or without extension.
bool IsDeviceName(const std::string& component) {
    std::string base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) c = UpperAscii(c);
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CLOCK$")
        return true;
    if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0))
        return base[3] >= '1' && base[3] <= '9';
    return false;
}

size_t WindowsLength(const WindowsPath& path) {
    size_t length = 3;  // "C:\"
    for (size_t i = 0; i < path.parts.size(); ++i) length += Utf16Units(path.parts[i]) + (i ? 1 : 0);
    return length;
}

// Applies the components of text (separators, '.', '..', trimming) to *path.
bool ApplyComponents(const char* text, WindowsPath* path, DWORD* error) {
    const char* p = text;
    while (*p) {
        while (IsSeparator(*p)) ++p;
        const char* start = p;
        while (*p && !IsSeparator(*p)) ++p;
        std::string component(start, static_cast<size_t>(p - start));
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            if (!path->parts.empty()) path->parts.pop_back();
            continue;
        }
        // Win32 drops trailing dots and spaces; a name left empty is no name.
        while (!component.empty() && (component.back() == '.' || component.back() == ' '))
            component.pop_back();
        if (component.empty()) continue;
        if (Utf16Units(component) > kMaxComponentChars || IsDeviceName(component)) {
            *error = ERROR_INVALID_NAME;
            return false;
        }
        path->parts.push_back(std::move(component));
    }
    return true;
}

// Parses an absolute "X:\..." path, the form of the current directory.
bool ParseAbsolute(const std::string& text, WindowsPath* path) {
    if (text.size() < 3 || !IsLetter(text[0]) || text[1] != ':' || !IsSeparator(text[2]))
        return false;
    for (size_t i = 2; i < text.size(); ++i)
        if (IsInvalidNameChar(text[i])) return false;
    path->drive = UpperAscii(text[0]);
    path->parts.clear();
    DWORD ignored = 0;
    return ApplyComponents(text.c_str() + 2, path, &ignored);
}

// Makes a Windows path (UTF-8) absolute and normalized, as GetFullPathName would.
bool Normalize(const std::string& utf8, WindowsPath* path, DWORD* error) {
    const char* text = utf8.c_str();
    const size_t length = utf8.size();
    if (Utf16Units(utf8) > kMaxPathChars) {
        *error = ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    if (length == 0) {
        *error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    if (IsSeparator(text[0]) && IsSeparator(text[1])) {
        // \\server\share, \\?\ and \\.\ lead out of the machine's drives.
        *error = (text[2] == '?' || text[2] == '.') ? ERROR_INVALID_NAME : ERROR_BAD_NETPATH;
        return false;
    }
    const bool hasDrive = IsLetter(text[0]) && text[1] == ':';
    for (size_t i = hasDrive ? 2 : 0; i < length; ++i) {
        if (IsInvalidNameChar(text[i])) {
            *error = ERROR_INVALID_NAME;
            return false;
        }
    }

    WindowsPath current;
    const bool haveCurrent = ParseAbsolute(CurrentDirectory(), &current);
    const char* rest = text;
    if (hasDrive) {
        path->drive = UpperAscii(text[0]);
        rest = text + 2;
        // "X:rel" continues the current directory when it is on X.
        if (!IsSeparator(*rest) && haveCurrent && current.drive == path->drive)
            path->parts = current.parts;
    } else {
        if (!haveCurrent) {
            *error = ERROR_PATH_NOT_FOUND;
            return false;
        }
        path->drive = current.drive;
        if (!IsSeparator(*rest)) path->parts = current.parts;
    }
    if (!ApplyComponents(rest, path, error)) return false;
    if (WindowsLength(*path) > kMaxPathChars) {
        *error = ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    return true;
}

bool IsLink(int folderFd, const std::string& name) {
    struct stat info;
    return fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// The name of the entry of the folder of folderFd that matches component
// without regard to case: the exact spelling first, else the first match in
// name order.
bool FindEntry(int folderFd, const std::string& component, std::string* found) {
    struct stat info;
    if (fstatat(folderFd, component.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        *found = component;
        return true;
    }
    const int listFd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0) close(listFd);
        return false;
    }
    bool matched = false;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (NamesMatch(name, component) && (!matched || name < *found)) {
            *found = name;
            matched = true;
        }
    }
    closedir(dir);
    return matched;
}

std::string JoinHost(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

bool DenyLink(const std::string& host, DWORD* error) {
    ReportMachineFailure("refused " + host +
                         ": it is, or lies behind, a symbolic link, which the simulated machine never follows");
    *error = ERROR_ACCESS_DENIED;
    return false;
}

// Opens a folder of the machine's own (drives, drives/C): a link is denied,
// anything else missing is no path.
bool OpenOwnFolder(int at, const std::string& name, const std::string& host, Descriptor* folder,
                   DWORD* error, DWORD missing = ERROR_PATH_NOT_FOUND) {
    folder->Reset(OpenBeneath(at, name, O_PATH | O_DIRECTORY));
    if (folder->valid()) return true;
    if (errno == ELOOP || errno == EXDEV) return DenyLink(host, error);
    *error = missing;
    return false;
}

std::string Spelt(const WindowsPath& path) {
    std::string text = std::string(1, path.drive) + ":";
    for (const std::string& part : path.parts) text += "\\" + part;
    return path.parts.empty() ? text + "\\" : text;
}

// A path an A call gave, ANSI text, as UTF-8: the text the calls parse.
// Longer text than any path can be is cut short, to be refused as too long.
std::string Utf8Path(const char* ansi) {
    const size_t length = strnlen(ansi, 2 * MAX_PATH + 1);
    return AnsiToUtf8(MachineCodePage(), std::string_view(ansi, length));
}

// The folder of a path (UTF-8) of the machine's registry, normalized;
// false when it names none.
bool NormalizedFolder(const std::string& windowsPath, WindowsPath* folder) {
    DWORD ignored = 0;
    return !windowsPath.empty() && Normalize(windowsPath, folder, &ignored);
}

bool IsWithin(const WindowsPath& path, const WindowsPath& folder) {
    if (path.drive != folder.drive || path.parts.size() < folder.parts.size()) return false;
    for (size_t i = 0; i < folder.parts.size(); ++i)
        if (!NamesMatch(path.parts[i], folder.parts[i])) return false;
    return true;
}

// A 32-bit program on a 64-bit Windows finds SysWOW64 where it asks for the
// Windows directory's System32 (the file system redirector). The few
// folders below System32 that Windows leaves alone are not told apart.
void RedirectSystem32(WindowsPath* path) {
    char directory[MAX_PATH];
    const UINT length = GetWindowsDirectoryA(directory, sizeof directory);
    WindowsPath windows;
    if (length == 0 || length >= sizeof directory || !NormalizedFolder(Utf8Path(directory), &windows)) return;
    if (path->parts.size() > windows.parts.size() && IsWithin(*path, windows) &&
        NamesMatch(path->parts[windows.parts.size()], "System32"))
        path->parts[windows.parts.size()] = "SysWOW64";
}

}  // namespace

bool WriteRefusedToUser(const MachinePath& target) {
    if (!IsPosing(kPoseStandardUser)) return false;
    WindowsPath path;
    if (!NormalizedFolder(target.windows, &path)) return false;
    char folder[MAX_PATH];
    const UINT length = GetWindowsDirectoryA(folder, sizeof folder);
    WindowsPath windows;
    if (length > 0 && length < sizeof folder && NormalizedFolder(Utf8Path(folder), &windows) &&
        IsWithin(path, windows))
        return true;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kShellFoldersKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    char programs[MAX_PATH + 1] = "";
    DWORD size = MAX_PATH;
    const bool read = RegQueryValueExA(key, "Common Programs", nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(programs), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    WindowsPath common;
    return read && NormalizedFolder(Utf8Path(programs), &common) && IsWithin(path, common);
}

namespace {

// OpenMachinePath of a path in UTF-8.
bool OpenUtf8Path(const std::string& windowsPath, MachinePath* result, DWORD* error) {
    WindowsPath path;
    if (!Normalize(windowsPath, &path, error)) return false;
    if (IsPosing(kPose64BitWindows)) RedirectSystem32(&path);

    const Descriptor root = OpenMachineFolder();
    if (!root.valid()) {
        ReportMachineFailure("cannot open the machine's folder " + MachineRoot() + ": " +
                             std::strerror(errno));
        *error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    const std::string drive(1, path.drive);
    const std::string drives = JoinHost(MachineRoot(), "drives");
    std::string host = drives + "/" + drive;
    Descriptor drivesFolder, current;
    if (!OpenOwnFolder(root.get(), "drives", drives, &drivesFolder, error)) return false;
    // A drive that is not there: Wine says the file is not found.
    if (!OpenOwnFolder(drivesFolder.get(), drive, host, &current, error, ERROR_FILE_NOT_FOUND)) return false;
    result->windowsLength = WindowsLength(path);
    result->drive = path.drive;
    result->windows = Spelt(path);
    if (path.parts.empty()) {
        result->folder = std::move(drivesFolder);
        result->name = drive;
        result->host = host;
        return true;
    }

    // current stays open while the folders named so far exist.
    for (size_t i = 0; i < path.parts.size(); ++i) {
        std::string name = path.parts[i];
        const bool exists = current.valid() && FindEntry(current.get(), path.parts[i], &name);
        host += "/" + name;
        if (i + 1 == path.parts.size()) {
            if (exists && IsLink(current.get(), name)) return DenyLink(host, error);
            result->folder = std::move(current);
            result->name = name;
            result->host = host;
            return true;
        }
        if (!exists) {
            current.Reset();
            continue;
        }
        Descriptor next(OpenBeneath(current.get(), name, O_PATH | O_DIRECTORY));
        if (!next.valid() && (errno == ELOOP || errno == EXDEV)) return DenyLink(host, error);
        current = std::move(next);  // invalid when no folder: the path has no parent
    }
    return false;  // not reached: the loop returns at the last name
}

}  // namespace

bool OpenMachinePath(const char* windowsPath, MachinePath* result, DWORD* error) {
    DWORD ignored = 0;
    if (!error) error = &ignored;
    if (!windowsPath || !result) {
        *error = ERROR_INVALID_PARAMETER;
        return false;
    }
    return OpenUtf8Path(Utf8Path(windowsPath), result, error);
}

bool ResolvePath(const char* windowsPath, std::string* hostPath, DWORD* error) {
    DWORD ignored = 0;
    if (!error) error = &ignored;
    if (!hostPath || !windowsPath) {
        *error = ERROR_INVALID_PARAMETER;
        return false;
    }
    MachinePath path;
    if (!OpenUtf8Path(windowsPath, &path, error)) return false;
    *hostPath = path.host;
    return true;
}

}  // namespace standin
