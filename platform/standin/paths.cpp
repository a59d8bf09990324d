// Windows paths of the simulated machine, mapped to host paths inside its
// folder: MACHINE/drives/<LETTER>/...
//
// A path is first made absolute and normalized as Win32 does, without looking
// at the disk ("C:\missing\..\x" is "C:\x"). Each component is then matched
// against the host entries without regard to case. Symbolic links inside the
// machine are never followed: an entry that is one resolves to access denied.
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "ascii.h"
#include "standin.h"

namespace standin {
namespace {

// Not in our windows.h: what Windows reports for a UNC path it cannot reach.

// The ANSI calls accept at most MAX_PATH - 1 characters; a name in a folder
// at most 255, as NTFS and FAT allow.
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
    for (size_t i = 0; i < path.parts.size(); ++i) length += path.parts[i].size() + (i ? 1 : 0);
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
        if (component.size() > kMaxComponentChars || IsDeviceName(component)) {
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

// Makes a Windows path absolute and normalized, as GetFullPathName would.
bool Normalize(const char* text, WindowsPath* path, DWORD* error) {
    const size_t length = strnlen(text, kMaxPathChars + 1);
    if (length > kMaxPathChars) {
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

enum class Entry { Missing, Directory, Other, Link };

Entry Examine(const std::string& hostPath) {
    struct stat info;
    if (lstat(hostPath.c_str(), &info) != 0) return Entry::Missing;
    if (S_ISLNK(info.st_mode)) return Entry::Link;
    return S_ISDIR(info.st_mode) ? Entry::Directory : Entry::Other;
}

// The name of the entry of folder that matches component without regard to
// case: the exact spelling first, else the first match in name order.
bool FindEntry(const std::string& folder, const std::string& component, std::string* found) {
    if (Examine(folder + "/" + component) != Entry::Missing) {
        *found = component;
        return true;
    }
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    bool matched = false;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (EqualsIgnoringCase(name, component) && (!matched || name < *found)) {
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

}  // namespace

bool ResolvePath(const char* windowsPath, std::string* hostPath, DWORD* error) {
    DWORD ignored = 0;
    if (!error) error = &ignored;
    if (!windowsPath || !hostPath) {
        *error = ERROR_INVALID_PARAMETER;
        return false;
    }
    WindowsPath path;
    if (!Normalize(windowsPath, &path, error)) return false;

    const std::string drives = JoinHost(MachineRoot(), "drives");
    const std::string driveFolder = drives + "/" + std::string(1, path.drive);
    for (const std::string* folder : {&drives, &driveFolder}) {
        const Entry entry = Examine(*folder);
        if (entry == Entry::Link) {
            *error = ERROR_ACCESS_DENIED;
            return false;
        }
        if (entry != Entry::Directory) {
            // A drive that is not there: Wine says the file is not found.
            *error = folder == &driveFolder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
            return false;
        }
    }

    std::string result = driveFolder;
    bool onDisk = true;  // result names an existing folder so far
    for (const std::string& component : path.parts) {
        std::string name = component;
        if (onDisk) {
            onDisk = FindEntry(result, component, &name);
            if (!onDisk) name = component;
        }
        result += "/" + name;
        if (onDisk) {
            const Entry entry = Examine(result);
            if (entry == Entry::Link) {
                *error = ERROR_ACCESS_DENIED;
                return false;
            }
            onDisk = entry == Entry::Directory;
        }
    }

    // Normalization leaves no "." or ".." and no '/' inside a component, so
    // the result lies in the drive's folder; checked again all the same.
    const std::string prefix = driveFolder + "/";
    if (result != driveFolder && result.compare(0, prefix.size(), prefix) != 0) {
        *error = ERROR_ACCESS_DENIED;
        return false;
    }
    for (const std::string& component : path.parts) {
        if (component == "." || component == ".." || component.find('/') != std::string::npos) {
            *error = ERROR_ACCESS_DENIED;
            return false;
        }
    }
    *hostPath = result;
    return true;
}

}  // namespace standin
