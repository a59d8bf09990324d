// The files an export implies: see implied_files.h.
#include "implied_files.h"

#include "ascii.h"
#include "code_page.h"
#include "name_case.h"
#include "machine_drives.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace standin {
namespace {

constexpr std::string_view kPlaceholderMark = "Placeholder of a simulated machine of the Quorvane setup:";

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// The service types whose ImagePath is a driver's file, loaded whole.
constexpr DWORD kKernelDriver = 0x1, kFileSystemDriver = 0x2, kRecognizerDriver = 0x8;

bool IsDriverType(const registry::Key& service) {
    const registry::Value* type = registry::FindValue(&service, "Type");
    DWORD number = 0;
    if (!type || !registry::DwordOf(*type, &number)) return false;
    return number == kKernelDriver || number == kFileSystemDriver || number == kRecognizerDriver;
}

// The extension of the last name of path as written ("exe"), or "".
std::string_view ExtensionOf(std::string_view path) {
    const size_t slash = path.rfind('\\');
    const std::string_view name = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

bool NamesAProgram(std::string_view path) {
    const std::string_view extension = ExtensionOf(path);
    for (std::string_view known : {"exe", "com", "bat", "cmd", "sys", "dll", "drv", "scr", "cpl"})
        if (EqualsIgnoringCase(extension, known)) return true;
    return false;
}

// What CreateProcess runs for the text up to a blank: ".exe" added to a
// name without an extension (a name ending in a dot has one, an empty one).
std::string ProgramFile(std::string_view candidate) {
    const size_t slash = candidate.rfind('\\');
    const bool extension = candidate.find('.', slash == std::string_view::npos ? 0 : slash) != std::string_view::npos;
    return std::string(candidate) + (extension ? "" : ".exe");
}

// The Windows path of a form of the Windows directory's ("\SystemRoot\x"),
// or relative to it, or the path itself.
std::string Rooted(const std::string& path, const std::string& windowsDirectory) {
    const std::string windows =
        !windowsDirectory.empty() && windowsDirectory.back() == '\\' ? windowsDirectory : windowsDirectory + "\\";
    for (std::string_view root : {"\\SystemRoot\\", "%SystemRoot%\\", "%windir%\\"})
        if (StartsWithIgnoringCase(path, root)) return windows + path.substr(root.size());
    std::string plain = path;
    if (StartsWithIgnoringCase(plain, "\\??\\")) {
        // \??\UNC\server\share is a network path, as \\server\share is.
        if (StartsWithIgnoringCase(plain, "\\??\\UNC\\")) return "";
        plain = plain.substr(4);
    }
    const bool drive = plain.size() >= 2 && plain[1] == ':';
    // Relative: to the Windows directory, as the service control manager reads it.
    if (!drive && !plain.empty() && plain[0] != '\\' && plain[0] != '%') return windows + plain;
    return plain;
}

// The Windows path of a program's ImagePath, a command line (see ImpliedFiles).
std::string ProgramPath(std::string_view command, const std::string& windowsDirectory,
                        const FileOnMachine& onMachine) {
    if (!command.empty() && command.front() == '"') {
        const size_t close = command.find('"', 1);
        return close == std::string_view::npos ? "" : Rooted(std::string(command.substr(1, close - 1)), windowsDirectory);
    }
    std::vector<std::string_view> candidates;
    size_t arguments = std::string_view::npos;  // the candidate before the first argument
    for (size_t blank = command.find(' '); blank != std::string_view::npos; blank = command.find(' ', blank + 1)) {
        if (blank == 0 || command[blank - 1] == ' ') continue;
        candidates.push_back(command.substr(0, blank));
        const size_t next = command.find_first_not_of(' ', blank);
        if (arguments == std::string_view::npos && next != std::string_view::npos &&
            (command[next] == '-' || command[next] == '/'))
            arguments = candidates.size() - 1;
    }
    candidates.push_back(command);
    if (onMachine)
        for (std::string_view candidate : candidates) {
            const std::string path = Rooted(ProgramFile(candidate), windowsDirectory);
            if (!path.empty() && IsPlainWindowsPath(path) && onMachine(path)) return path;
        }
    for (std::string_view candidate : candidates)
        if (NamesAProgram(candidate)) return Rooted(std::string(candidate), windowsDirectory);
    const std::string_view chosen = arguments != std::string_view::npos ? candidates[arguments] : candidates.back();
    return Rooted(ProgramFile(chosen), windowsDirectory);
}

// A name Windows keeps as it is written: none ends in a blank or a dot,
// which it drops.
bool KeepsItsNames(const std::string& path) {
    for (size_t start = 3; start < path.size();) {
        const size_t end = std::min(path.find('\\', start), path.size());
        if (end > start && (path[end - 1] == ' ' || path[end - 1] == '.')) return false;
        start = end + 1;
    }
    return true;
}

// The Windows path the ImagePath of service names, or "" when it names no
// plain path of a drive of the machine.
std::string Resolve(const registry::Key& service, const std::string& imagePath, const std::string& windowsDirectory,
                    const FileOnMachine& onMachine) {
    // The command line's leading blanks go, as CreateProcess skips them; a
    // name's trailing ones, as Windows drops them.
    const size_t start = imagePath.find_first_not_of(" \t");
    if (start == std::string::npos) return "";
    std::string_view text = std::string_view(imagePath).substr(start);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    std::string path;
    if (IsDriverType(service)) {
        const bool quoted = text.size() >= 2 && text.front() == '"' && text.back() == '"';
        path = Rooted(std::string(quoted ? text.substr(1, text.size() - 2) : text), windowsDirectory);
    } else {
        path = ProgramPath(text, windowsDirectory, onMachine);
    }
    if (!IsPlainWindowsPath(path) || path.back() == '\\' || UpperAscii(path[0]) == 'A' || !KeepsItsNames(path))
        return "";
    return path;
}

bool IsControlSetName(const std::string& name) {
    if (EqualsIgnoringCase(name, "CurrentControlSet")) return true;
    if (name.size() != 13 || !StartsWithIgnoringCase(name, "ControlSet")) return false;
    for (size_t i = 10; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

}  // namespace

std::vector<ImpliedFile> ImpliedFiles(const registry::Key& root, const std::string& windowsDirectory,
                                      size_t* notPlaced, const FileOnMachine& onMachine) {
    std::vector<ImpliedFile> files;
    // Upper case, as Windows matches paths; each control set names them again.
    std::set<std::string> seen, unplaced;
    *notPlaced = 0;
    const registry::Key* system = registry::FindSubkey(&root, "SYSTEM");
    if (!system) return files;
    for (const registry::Key& set : system->subkeys) {
        if (!IsControlSetName(set.name)) continue;
        const registry::Key* services = registry::FindSubkey(&set, "Services");
        if (!services) continue;
        for (const registry::Key& service : services->subkeys) {
            const registry::Value* value = registry::FindValue(&service, "ImagePath");
            if (!value) continue;
            const std::string text = registry::TextOf(*value);
            const std::string path = Resolve(service, text, windowsDirectory, onMachine);
            if (path.empty())
                unplaced.insert(UpperName(service.name + "\n" + text));
            else if (seen.insert(UpperName(path)).second)
                files.push_back({path, service.name});
        }
    }
    *notPlaced = unplaced.size();
    return files;
}

std::vector<std::string> SettleFolderConflicts(std::vector<ImpliedFile>* files, const std::vector<std::string>& folders) {
    // Each folder a path needs, upper case as Windows matches them, with
    // the first service that needs it ("" for the machine's own).
    std::map<std::string, const ImpliedFile*> needed;
    auto need = [&needed](const std::string& path, const ImpliedFile* by, bool itself) {
        const std::string upper = UpperAscii(path);
        for (size_t slash = upper.find('\\', 3); slash != std::string::npos; slash = upper.find('\\', slash + 1))
            needed.emplace(upper.substr(0, slash), by);
        if (itself) needed.emplace(upper, by);
    };
    for (const std::string& folder : folders) need(folder, nullptr, true);
    for (const ImpliedFile& file : *files) need(file.windowsPath, &file, false);
    std::vector<std::string> said;
    std::vector<ImpliedFile> kept;
    for (const ImpliedFile& file : *files) {
        const auto found = needed.find(UpperAscii(file.windowsPath));
        if (found == needed.end()) {
            kept.push_back(file);
            continue;
        }
        const ImpliedFile* by = found->second;
        said.push_back("The ImagePath of the service " + file.service + " names the file " + file.windowsPath +
                       ", which " +
                       (by ? "the ImagePath of the service " + by->service + " needs as a folder (" + by->windowsPath + ")"
                           : std::string("is a folder of the machine's")) +
                       ": the folder is made, and " + file.service + " gets no placeholder.");
    }
    *files = std::move(kept);
    return said;
}

std::string PlaceholderText(const ImpliedFile& file) {
    return std::string(kPlaceholderMark) + " the ImagePath of the service " + file.service +
           " names this file, and the regedit export the machine was made from holds no files.\r\n";
}

bool IsPlaceholder(std::string_view bytes) {
    return bytes.size() <= kLargestPlaceholder && bytes.substr(0, kPlaceholderMark.size()) == kPlaceholderMark;
}

}  // namespace standin
