// The files an export implies: see implied_files.h.
#include "implied_files.h"

#include "ascii.h"
#include "machine_drives.h"

#include <windows.h>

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

// The text of a REG_SZ or REG_EXPAND_SZ value with its one final NUL, or "".
std::string TextOf(const registry::Value& value) {
    if ((value.type != REG_SZ && value.type != REG_EXPAND_SZ) || value.data.empty() || value.data.back() != '\0')
        return "";
    const std::string text = value.data.substr(0, value.data.size() - 1);
    return text.find('\0') == std::string::npos ? text : "";
}

// The path of a command line: within its quotes, else up to the first blank
// after a name with an extension ("C:\Program Files\a.exe -k x").
std::string PathOfCommand(std::string_view command) {
    if (!command.empty() && command.front() == '"') {
        const size_t close = command.find('"', 1);
        return close == std::string_view::npos ? "" : std::string(command.substr(1, close - 1));
    }
    for (size_t blank = command.find(' '); blank != std::string_view::npos; blank = command.find(' ', blank + 1)) {
        const std::string_view head = command.substr(0, blank);
        const size_t name = head.rfind('\\');
        if (head.find('.', name == std::string_view::npos ? 0 : name) != std::string_view::npos)
            return std::string(head);
    }
    return std::string(command);
}

// The Windows path an ImagePath names, or "" when it names no plain path
// of a drive of the machine.
std::string Resolve(const std::string& imagePath, const std::string& windowsDirectory) {
    std::string path = PathOfCommand(imagePath);
    for (std::string_view root : {"\\SystemRoot\\", "%SystemRoot%\\", "%windir%\\"}) {
        if (StartsWithIgnoringCase(path, root)) {
            path = windowsDirectory + "\\" + path.substr(root.size());
            break;
        }
    }
    if (StartsWithIgnoringCase(path, "\\??\\")) path = path.substr(4);
    const bool drive = path.size() >= 2 && path[1] == ':';
    // Relative: to the Windows directory, as the service control manager reads it.
    if (!drive && !path.empty() && path[0] != '\\' && path[0] != '%') path = windowsDirectory + "\\" + path;
    if (!IsPlainWindowsPath(path) || path.back() == '\\' || UpperAscii(path[0]) == 'A') return "";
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
                                      size_t* notPlaced) {
    std::vector<ImpliedFile> files;
    // Upper case, as Windows matches paths; each control set names them again.
    std::set<std::string> seen, unplaced;
    *notPlaced = 0;
    std::string windows = windowsDirectory;
    while (windows.size() > 3 && windows.back() == '\\') windows.pop_back();
    const registry::Key* system = registry::FindSubkey(&root, "SYSTEM");
    if (!system) return files;
    for (const registry::Key& set : system->subkeys) {
        if (!IsControlSetName(set.name)) continue;
        const registry::Key* services = registry::FindSubkey(&set, "Services");
        if (!services) continue;
        for (const registry::Key& service : services->subkeys) {
            const registry::Value* value = registry::FindValue(&service, "ImagePath");
            if (!value) continue;
            const std::string text = TextOf(*value);
            const std::string path = Resolve(text, windows);
            if (path.empty())
                unplaced.insert(UpperAscii(service.name + "\n" + text));
            else if (seen.insert(UpperAscii(path)).second)
                files.push_back({path, service.name});
        }
    }
    *notPlaced = unplaced.size();
    return files;
}

std::string PlaceholderText(const ImpliedFile& file) {
    return std::string(kPlaceholderMark) + " the ImagePath of the service " + file.service +
           " names this file, and the regedit export the machine was made from holds no files.\r\n";
}

bool IsPlaceholder(std::string_view bytes) {
    return bytes.size() <= kLargestPlaceholder && bytes.substr(0, kPlaceholderMark.size()) == kPlaceholderMark;
}

}  // namespace standin
