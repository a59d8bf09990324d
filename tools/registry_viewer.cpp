// The registry viewer of machine_report (the verbs show and export): a
// machine's registry as the text of its export, whole or a key's branch, or
// a file.
#include "registry_viewer.h"

#include "code_page.h"
#include "host_output.h"
#include "machine_code_page.h"
#include "machine_reading.h"
#include "message_text.h"
#include "name_case.h"
#include "regedit4_format.h"
#include "registry_export.h"
#include "tool_messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace fs = std::filesystem;
namespace reg = standin::registry;
namespace regedit4 = standin::regedit4;

using tool::Die;

namespace {

// The sections of an export's text (UTF-8) that hold the key at path
// (below the root) and all below it, as regedit exports a branch: its
// header line, then those sections, spelt as the export spells them. A
// link on the way is the key it stands for there, as in the whole export.
std::string BranchText(const std::string& exportText, const std::vector<std::string>& path) {
    if (path.empty()) return exportText;
    std::string wanted = "[" + std::string(regedit4::kRootName);
    for (const std::string& name : path) wanted += "\\" + name;
    wanted = standin::UpperName(wanted);
    // A section starts at a line that starts with '['; no value line does.
    std::string text = exportText.substr(0, exportText.find("\r\n") + 2);
    for (size_t at = exportText.find("\r\n["); at != std::string::npos;) {
        const size_t start = at + 2;
        const size_t next = exportText.find("\r\n[", start);
        const std::string header =
            standin::UpperName(exportText.substr(start, exportText.find("\r\n", start) - start));
        if (header == wanted + "]" || header.compare(0, wanted.size() + 1, wanted + "\\") == 0)
            text += "\r\n" + exportText.substr(start, (next == std::string::npos ? exportText.size() : next) - start);
        at = next;
    }
    return text;
}

// "HKLM\A\B", "HKEY_LOCAL_MACHINE\A\B" or "A\B" as the names below the root.
std::vector<std::string> KeyPath(const std::string& key) {
    std::string rest = key;
    for (const char* root : {"HKEY_LOCAL_MACHINE", "HKLM"}) {
        const size_t length = std::strlen(root);
        if (rest.size() >= length && Folded(rest.substr(0, length)) == root &&
            (rest.size() == length || rest[length] == '\\')) {
            rest = rest.substr(length);
            break;
        }
    }
    std::vector<std::string> path;
    std::string name;
    for (size_t i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || rest[i] == '\\') {
            if (!name.empty()) path.push_back(name);
            name.clear();
        } else {
            name += rest[i];
        }
    }
    return path;
}

// What --export writes: REGEDIT4 where it holds the registry exactly in
// the machine's code page, else version 5.00.
struct MachineExport {
    UINT codePage;
    regedit4::ExportFormat format;
    std::string bytes;
};

MachineExport Exported(const reg::Key& root) {
    MachineExport exported;
    exported.codePage = standin::CodePageOf(root);
    exported.format = regedit4::ExactFormat(root, exported.codePage);
    exported.bytes = regedit4::WriteExport(root, exported.format, exported.codePage);
    return exported;
}

// That export as UTF-8 text.
std::string ExportText(const reg::Key& root) {
    const MachineExport exported = Exported(root);
    return exported.format == regedit4::ExportFormat::kRegedit4
               ? standin::AnsiToUtf8(exported.codePage, exported.bytes)
               : standin::Utf16ToUtf8(std::string_view(exported.bytes).substr(2));
}

std::string Named(const std::vector<std::string>& path, size_t count) {
    std::string text = "HKLM";
    for (size_t i = 0; i < count && i < path.size(); ++i) text += "\\" + path[i];
    return text;
}

// Why the key at path (names below the root) cannot be reached: the first
// name missing, a link on the way that loops or names no key.
std::string WhyUnreachable(const reg::Key& root, const std::vector<std::string>& path) {
    for (size_t length = 1; length <= path.size(); ++length) {
        const std::vector<std::string> head(path.begin(), path.begin() + static_cast<long>(length));
        std::vector<std::string> reached;
        const reg::WalkResult result = reg::Walk(&root, &reached, head);
        if (result == reg::WalkResult::kFound) continue;
        const std::string shown = standin::Abridged(Named(path, length));
        if (result == reg::WalkResult::kTooManyLinks) return "the link " + shown + " loops";
        // The key itself, its link not followed: a link whose target is missing.
        std::vector<std::string> itself;
        if (reg::Walk(&root, &itself, head, true) == reg::WalkResult::kFound) {
            const reg::Key* link = reg::FindPath(&root, itself);
            std::vector<std::string> target;
            if (link && link->link && reg::LinkTarget(*link, &target))
                return "the link " + shown + " names " + standin::Abridged(Named(target, target.size())) +
                       ", which is not there";
            if (link && link->link) return "the link " + shown + " names no key of HKEY_LOCAL_MACHINE";
        }
        return standin::Abridged(Named(path, length - 1)) + " has no key " + standin::Abridged(path[length - 1]);
    }
    return "it cannot be reached";
}

}  // namespace

int Show(const fs::path& machine, const std::string& key) {
    const standin::Descriptor machineFd = OpenMachine(machine);
    const reg::Key root = ReadRegistry(machine);
    std::vector<std::string> path = KeyPath(key);
    std::vector<std::string> found;
    if (!path.empty() && (reg::Walk(&root, &found, path) != reg::WalkResult::kFound || found.empty()))
        Die("the machine's registry has no key " + standin::Abridged(key) + ": " + WhyUnreachable(root, path));
    const std::string exportText = ExportText(root);
    std::string text = BranchText(exportText, path);
    // The export writes a link as a copy of its key, but for one within such
    // a copy: a key reached only through that is shown as the key it is.
    if (!path.empty() && text.find("\r\n[") == std::string::npos) {
        std::string reached = "; " + standin::Abridged(key) + " is reached through links: it is " +
                              std::string(regedit4::kRootName);
        for (const std::string& name : found) reached += "\\" + name;
        text = BranchText(exportText, found);
        text.insert(text.find("\r\n") + 2, reached + "\r\n");
    }
    if (path.empty()) {
        text += "; The files of the machine's drives (no part of the registry):\r\n";
        for (const auto& [name, entry] : ScanDrives(machine, machineFd.get(), false)) {
            if (entry.folder) continue;
            text += "; " + EscapePath(WindowsPath(name)) + "  " +
                    (entry.placeholder ? std::string("(the import's placeholder)")
                                       : tool::Count(entry.size, "byte", "bytes")) +
                    "\r\n";
        }
    }
    // For a terminal or a pipe: LF line ends.
    std::string lines;
    lines.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
    text.swap(lines);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        Die(std::string("cannot write the registry: ") + std::strerror(errno));
    return 0;
}

int Export(const fs::path& machine, const fs::path& file) {
    const standin::Descriptor machineFd = OpenMachine(machine);
    const reg::Key root = ReadRegistry(machine);
    const MachineExport exported = Exported(root);
    std::string why;
    if (!ReplaceHostFile(file.string(), exported.bytes, machineFd.get(), machine.string(), &why)) Die(why);
    if (exported.format == regedit4::ExportFormat::kVersion5)
        tool::Say("wrote a version 5.00 export (UTF-16): REGEDIT4 text in the machine's code page " +
                  std::to_string(exported.codePage) + " cannot hold every name and string of its registry");
    return 0;
}
