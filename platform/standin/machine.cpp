// A fresh Windows NT 4.0 in a host folder: its drives and its registry file,
// the registry empty but for what the setup needs, or a copy of a real one.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "ascii.h"
#include "code_page.h"
#include "implied_files.h"
#include "machine_code_page.h"
#include "machine_drives.h"
#include "message_text.h"
#include "regedit4_format.h"
#include "registry_files.h"
#include "registry_index.h"
#include "registry_journal.h"
#include "registry_import.h"
#include "standin.h"

namespace fs = std::filesystem;

namespace standin {
namespace {

// An import holds the export, the tree it makes and that tree's text at once.
constexpr double kImportMemoryFactor = 6;

std::vector<std::string> SplitKey(const std::string& key) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = key.find('\\', start)) != std::string::npos; start = end + 1)
        parts.push_back(key.substr(start, end - start));
    parts.push_back(key.substr(start));
    return parts;
}

std::string EscapeRegString(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\' || c == '"') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

struct Value {
    std::string key;
    std::string name;
    std::string data;
};

// The registry as regedit exports it: every key with its parents, in tree
// order, each "name"="text" under its key, CRLF line ends; CurrentControlSet
// a copy of the control set, as in an export.
std::string FreshRegistryText() {
    const std::vector<Value> values = {
        {kShellFoldersKey, "Common Programs", kFreshCommonPrograms},
        {kWindowsNtVersionKey, "SystemRoot", kDefaultWindowsDirectory},
        {kCodePageKey, "ACP", std::to_string(kWesternCodePage)},
    };
    // Keys a fresh machine has without values: where drivers are registered.
    const std::vector<std::string> emptyKeys = {"SYSTEM\\CurrentControlSet\\Services"};

    std::set<std::vector<std::string>> keys;
    auto addWithParents = [&keys](const std::string& key) {
        std::vector<std::string> parts = SplitKey(key);
        while (!parts.empty()) {
            keys.insert(parts);
            parts.pop_back();
        }
    };
    for (const Value& value : values) addWithParents(value.key);
    for (const std::string& key : emptyKeys) addWithParents(key);

    std::string text = "REGEDIT4\r\n\r\n";
    for (const std::vector<std::string>& parts : keys) {
        std::string key;
        for (const std::string& part : parts) key += (key.empty() ? "" : "\\") + part;
        text += "[HKEY_LOCAL_MACHINE\\" + key + "]\r\n";
        for (const Value& value : values)
            if (value.key == key)
                text += "\"" + EscapeRegString(value.name) + "\"=\"" + EscapeRegString(value.data) +
                        "\"\r\n";
        text += "\r\n";
    }
    return text;
}

bool Refuse(std::string* error, const std::string& reason) {
    if (error) *error = reason;
    return false;
}

// Whether the host folder tree holds hostFolder, or the folder that holds
// it, where the new machine is made: a copy of the tree would then copy the
// machine being made into itself.
bool HoldsMachineFolder(const std::string& tree, const std::string& hostFolder) {
    const Descriptor treeFd(open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!treeFd.valid()) return false;
    // The machine's folder when it is there, else the nearest folder above it.
    std::string path = hostFolder;
    for (;;) {
        const Descriptor at(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (at.valid()) return IsWithin(at.get(), treeFd.get());
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos) path = ".";
        else if (slash == 0) path = "/";
        else path.resize(slash);
        if (path == "." || path == "/") {
            const Descriptor top(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            return top.valid() && IsWithin(top.get(), treeFd.get());
        }
    }
}

// What a machine's drives hold besides the diskette and the trees laid in.
struct Layout {
    std::vector<std::string> windowsFolders;  // Windows paths
    std::vector<ImpliedFile> placeholders;    // made where no file is
    size_t placed = 0;                        // how many were made
    std::vector<std::string> conflicts;       // files left out for what a tree holds, said
};

// The placeholder of file, unless a file of that name (in any case) is there.
// Where a tree laid in holds a file on its way, or a folder of its name, it
// gets none, and a line of layout's conflicts says so.
bool Place(int rootFd, const ImpliedFile& file, Layout* layout, std::string* error) {
    const std::string relative = DrivePathOf(file.windowsPath);
    const size_t slash = relative.rfind('/');
    Descriptor folder;
    const std::string tree = std::string("drive ") + file.windowsPath[0] + ":'s tree";
    if (!MakeFolders(rootFd, relative.substr(0, slash), &folder, error)) {
        if (errno != ENOTDIR) return false;
        layout->conflicts.push_back("The ImagePath of the service " + file.service + " names " + file.windowsPath +
                                    ", and " + tree + " holds a file where it needs a folder: " + file.service +
                                    " gets no placeholder.");
        return true;
    }
    const std::string name = relative.substr(slash + 1);
    const std::string found = FindIgnoringCase(folder.get(), name);
    struct stat info;
    if (!found.empty() && fstatat(folder.get(), found.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(info.st_mode))
        layout->conflicts.push_back("The ImagePath of the service " + file.service + " names the file " +
                                    file.windowsPath + ", which " + tree + " holds as a folder: " + file.service +
                                    " gets no placeholder.");
    if (!found.empty()) return true;
    if (!WriteNewFile(folder.get(), name, PlaceholderText(file), error)) return false;
    ++layout->placed;
    return true;
}

// Whether a tree laid in as a drive holds a regular file at a Windows path,
// its names found without regard to case.
bool InTrees(const std::vector<DriveFiles>& drives, const std::string& windowsPath) {
    for (const DriveFiles& drive : drives) {
        if (UpperAscii(windowsPath[0]) != drive.letter) continue;
        Descriptor at(open(drive.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const std::string relative = DrivePathOf(windowsPath);
        // "drives/C/a/b": the names after the drive's.
        size_t start = relative.find('/', std::strlen("drives/")) + 1;
        while (at.valid() && start > 0 && start <= relative.size()) {
            const size_t end = std::min(relative.find('/', start), relative.size());
            const std::string name = FindIgnoringCase(at.get(), relative.substr(start, end - start));
            if (name.empty()) return false;
            if (end == relative.size()) {
                struct stat info;
                return fstatat(at.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
            }
            at = Descriptor(OpenBeneath(at.get(), name, O_RDONLY | O_DIRECTORY));
            start = end + 1;
        }
    }
    return false;
}

// The machine's mark, the trees laid in as drives, the folders and
// placeholders of layout, the diskette, and the registry file.
bool Populate(int rootFd, const fs::path& diskette, Layout* layout, const std::string& registryText,
              const std::vector<regedit4::SectionPlace>& sections, const MachineOptions& options,
              std::string* error) {
    if (!WriteMachineMark(rootFd, error)) return false;
    std::vector<DriveFiles> none;
    for (DriveFiles& drive : options.drives ? *options.drives : none) {
        Descriptor folder;
        drive.counts = TreeCounts();
        if (!MakeFolders(rootFd, DrivePathOf(std::string(1, drive.letter) + ":\\"), &folder, error) ||
            !CopyTree(drive.folder, folder.get(), &drive.counts, error))
            return false;
    }
    for (const std::string& folder : layout->windowsFolders) {
        Descriptor made;
        if (!MakeFolders(rootFd, DrivePathOf(folder), &made, error)) return false;
    }
    Descriptor driveA;
    TreeCounts disketteCounts;
    if (!MakeFolders(rootFd, DrivePathOf("A:\\"), &driveA, error) ||
        !CopyTree(diskette.string(), driveA.get(), &disketteCounts, error))
        return false;
    for (const ImpliedFile& file : layout->placeholders)
        if (!Place(rootFd, file, layout, error)) return false;
    if (!WriteNewFile(rootFd, "registry.reg", registryText, error)) return false;
    // Its index, so that programs read of it only the keys they look at;
    // one that cannot be made here the first of them makes.
    struct stat info;
    std::string index;
    if (fstatat(rootFd, "registry.reg", &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        BuildRegistryIndex(sections, registryText.size(), info, journal::Checksum(registryText), &index))
        return WriteNewFile(rootFd, kIndexName, index, error);
    return true;
}

// Makes hostFolder a machine with those folders and that registry. The
// folder must be missing or empty, or with startOver hold a machine and
// nothing else; it stays as it was until the new machine, made beside it, is
// complete (PutMachineInPlace).
bool CreateMachine(const std::string& hostFolder, const std::string& disketteSource, Layout* layout,
                   const registry::Key& tree, const MachineOptions& options, std::string* error) {
    std::vector<regedit4::SectionPlace> sections;
    const std::string registryText = regedit4::Write(tree, &sections);
    if (hostFolder.empty()) return Refuse(error, "no machine folder given");
    std::error_code code;
    const fs::path diskette(disketteSource);
    if (disketteSource.empty() || !fs::is_directory(diskette, code))
        return Refuse(error, "diskette folder " + disketteSource + " is not a folder");
    std::set<char> letters;
    const std::vector<DriveFiles> none;
    for (const DriveFiles& drive : options.drives ? *options.drives : none) {
        const std::string named = std::string(1, drive.letter) + ": (" + Abridged(drive.folder) + ")";
        if (drive.letter < 'B' || drive.letter > 'Z')
            return Refuse(error, "drive " + named + ": a drive is a letter from B to Z (A: is the diskette)");
        if (!letters.insert(drive.letter).second) return Refuse(error, "drive " + named + " is given twice");
        if (!fs::is_directory(drive.folder, code)) return Refuse(error, "drive " + named + ": not a folder");
    }
    std::vector<std::pair<std::string, std::string>> trees = {{"the diskette (" + Abridged(disketteSource) + ")", disketteSource}};
    for (const DriveFiles& drive : options.drives ? *options.drives : none)
        trees.push_back({std::string("drive ") + drive.letter + ": (" + Abridged(drive.folder) + ")", drive.folder});
    for (const auto& [named, tree] : trees)
        if (HoldsMachineFolder(tree, hostFolder))
            return Refuse(error, named + " holds the machine's folder " + Abridged(hostFolder) +
                                     ", which a copy of it would copy into itself: give a folder that does not hold it");

    std::string why;
    const FolderState state = ExamineFolder(hostFolder, &why);
    const bool holdsMachine = state == FolderState::Machine || state == FolderState::UnmarkedMachine;
    if (holdsMachine && !options.startOver) return Refuse(error, Abridged(hostFolder) + " is not empty: it holds a machine");
    if (holdsMachine && !HoldsOnlyAMachine(hostFolder, error)) return false;
    if (state == FolderState::Other) {
        struct stat info;
        if (stat(hostFolder.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
            return Refuse(error, Abridged(hostFolder) + " exists and is not a folder");
        return Refuse(error, Abridged(hostFolder) + " is not empty");
    }

    std::string made;
    if (!MakeFolderBeside(hostFolder, &made, error)) return false;
    Descriptor root(open(made.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string reason = root.valid() ? "" : "cannot open " + made + ": " + std::strerror(errno);
    // Locked before anyone can find it at hostFolder, or take it for one a
    // making cut short left beside it (RemoveAbandonedBeside).
    if (root.valid() && flock(root.get(), LOCK_EX | LOCK_NB) != 0)
        reason = "cannot lock " + made + ": " + std::strerror(errno);
    std::string leftBehind;
    if (reason.empty() && Populate(root.get(), diskette, layout, registryText, sections, options, &reason) &&
        PutMachineInPlace(made, hostFolder, &leftBehind, &reason)) {
        if (options.held) *options.held = std::move(root);
        if (options.leftBehind) *options.leftBehind = leftBehind;
        return true;
    }
    Refuse(error, Abridged(hostFolder) + ": " + reason);
    std::string left;
    if (((root.valid() && !RemoveMachineEntries(root.get(), &left)) || rmdir(made.c_str()) != 0) && error)
        *error += "; what was made is left in " + made + ": " + (left.empty() ? std::strerror(errno) : left);
    return false;
}

// The text of a REG_SZ value that is a plain folder path, in UTF-8, else "".
std::string FolderValue(const registry::Key& root, const char* keyPath, const char* valueName) {
    const registry::Key* key = registry::FindPath(&root, SplitKey(keyPath));
    const registry::Value* value = key ? registry::FindValue(key, valueName) : nullptr;
    std::string text = value && value->type == REG_SZ ? registry::TextOf(*value) : "";
    // Drive A: is the diskette, no folder of the system's.
    if (!IsPlainWindowsPath(text) || UpperAscii(text[0]) == 'A') return "";
    text[0] = static_cast<char>(text[0] & ~0x20);  // the drive's folder is upper case
    return text;
}

// Gives root the value when it has none; true when it was there.
bool KeepOrAdd(registry::Key* root, const char* keyPath, const char* valueName, const char* text) {
    registry::Key* key = root;
    for (const std::string& name : SplitKey(keyPath)) key = registry::AddSubkey(key, name);
    if (registry::FindValue(key, valueName)) return true;
    registry::SetValue(key, valueName, REG_SZ, Utf8ToUtf16(std::string(text, std::strlen(text) + 1)));
    return false;
}

}  // namespace

bool CreateFreshMachine(const std::string& hostFolder, const std::string& disketteSource, std::string* error,
                        const MachineOptions& options) {
    const std::string windows = kDefaultWindowsDirectory;
    // Its control sets as Windows keeps them: CurrentControlSet a link.
    registry::Key root;
    regedit4::ParseError fault;
    if (!regedit4::Parse(FreshRegistryText(), &root, &fault))
        return Refuse(error, "the fresh registry: line " + std::to_string(fault.line) + ": " + fault.message);
    regedit4::ImportCounts counts;
    regedit4::LinkControlSets(&root, &counts);
    Layout layout;
    layout.windowsFolders = {windows + "\\SYSTEM32\\DRIVERS", kFreshCommonPrograms};
    return CreateMachine(hostFolder, disketteSource, &layout, root, options, error);
}

bool CreateImportedMachine(const std::string& hostFolder, const std::string& disketteSource,
                           const std::string& exportFile, ImportSummary* summary, std::string* error,
                           const MachineOptions& options) {
    *summary = ImportSummary();
    std::string file;
    // No limit but what the host's memory can import.
    const double limit = static_cast<double>(PhysicalMemory()) / kImportMemoryFactor;
    if (!ReadHostFile(exportFile, &file, static_cast<size_t>(std::min(limit, 1e18)))) {
        const int saved = errno;
        std::string why = saved == EINVAL ? "cannot read " + Abridged(exportFile) + ": it is not a regular file"
                                          : "cannot read " + Abridged(exportFile) + ": " + std::strerror(saved);
        std::error_code code;
        if (saved == EFBIG)
            FitsInMemory(exportFile, fs::file_size(exportFile, code), kImportMemoryFactor, PhysicalMemory(), &why);
        return Refuse(error, why);
    }

    registry::Key root;
    regedit4::ParseError fault;
    if (!regedit4::ParseExport(file, &root, &summary->counts, &fault))
        return Refuse(error, Abridged(exportFile) + ": line " + std::to_string(fault.line) + ": " + fault.message);
    file = std::string();

    summary->systemRootFromExport = KeepOrAdd(&root, kWindowsNtVersionKey, "SystemRoot", kDefaultWindowsDirectory);
    summary->commonProgramsFromExport =
        KeepOrAdd(&root, kShellFoldersKey, "Common Programs", kFreshCommonPrograms);
    // Where the setup registers its driver, in the control set the link names.
    std::vector<std::string> services;
    registry::Walk(&root, &services, SplitKey("SYSTEM\\CurrentControlSet\\Services"), false, true);

    // The folders the setup meets: the Windows directory as GetWindowsDirectoryA
    // finds it, and "Common Programs" where it is a folder of a drive.
    summary->windowsDirectory = FolderValue(root, kWindowsNtVersionKey, "SystemRoot");
    summary->systemRootRefused = summary->systemRootFromExport && summary->windowsDirectory.empty();
    if (summary->windowsDirectory.empty()) summary->windowsDirectory = kDefaultWindowsDirectory;
    summary->commonPrograms = FolderValue(root, kShellFoldersKey, "Common Programs");
    Layout layout;
    const std::string& windows = summary->windowsDirectory;
    layout.windowsFolders = {windows + (windows.back() == '\\' ? "" : "\\") + "SYSTEM32\\DRIVERS"};
    if (!summary->commonPrograms.empty()) layout.windowsFolders.push_back(summary->commonPrograms);
    // The files its services name, where the trees laid in have none; one
    // that another needs as a folder gets none.
    const std::vector<DriveFiles> none;
    const std::vector<DriveFiles>& drives = options.drives ? *options.drives : none;
    layout.placeholders = ImpliedFiles(root, windows, &summary->imagePathsNotPlaced,
                                       [&drives](const std::string& path) { return InTrees(drives, path); });
    summary->implied = layout.placeholders.size();
    summary->conflicts = SettleFolderConflicts(&layout.placeholders, layout.windowsFolders);

    if (!CreateMachine(hostFolder, disketteSource, &layout, root, options, error)) return false;
    summary->placeholders = layout.placed;
    summary->conflicts.insert(summary->conflicts.end(), layout.conflicts.begin(), layout.conflicts.end());
    return true;
}

}  // namespace standin
