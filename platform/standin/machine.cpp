// A fresh Windows NT 4.0 in a host folder: its drives and its registry file,
// the registry empty but for what the setup needs, or a copy of a real one.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "regedit4_format.h"
#include "registry_import.h"
#include "standin.h"

namespace fs = std::filesystem;

namespace standin {
namespace {

constexpr size_t kMaxExportSize = 1024u * 1024 * 1024;
constexpr size_t kMaxRegistrySize = 256u * 1024 * 1024;  // what the Reg calls read

// The folder of a Windows path of the fresh machine, relative to the
// machine's folder: "C:\WINNT" is drives/C/WINNT.
std::string FolderOf(const std::string& windowsPath) {
    std::string result = "drives/" + std::string(1, windowsPath.at(0));
    std::string component;
    for (size_t i = 2; i <= windowsPath.size(); ++i) {
        if (i == windowsPath.size() || windowsPath[i] == '\\') {
            if (!component.empty()) result += "/" + component;
            component.clear();
        } else {
            component += windowsPath[i];
        }
    }
    return result;
}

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
// order, each "name"="text" under its key, CRLF line ends.
std::string FreshRegistryText() {
    const std::vector<Value> values = {
        {kShellFoldersKey, "Common Programs", kFreshCommonPrograms},
        {kWindowsNtVersionKey, "SystemRoot", kDefaultWindowsDirectory},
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

// Makes the folders of relative below the folder of folderFd, each made or
// opened from the one before it, and opens the last.
bool MakeFolders(int folderFd, const std::string& relative, Descriptor* last, std::string* error) {
    Descriptor current;
    int at = folderFd;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string name = relative.substr(start, end - start);
        start = end + 1;
        if (mkdirat(at, name.c_str(), 0755) != 0 && errno != EEXIST)
            return Refuse(error, "cannot create " + relative + ": " + std::strerror(errno));
        Descriptor next(OpenBeneath(at, name, O_RDONLY | O_DIRECTORY));
        if (!next.valid())
            return Refuse(error, "cannot open " + relative + ": " + std::strerror(errno));
        current = std::move(next);
        at = current.get();
    }
    *last = std::move(current);
    return true;
}

// A test can make the write of one name fail as a full disk does.
bool WriteNewFile(int folderFd, const std::string& name, const std::string& bytes, std::string* error) {
    const Descriptor file(OpenBeneath(folderFd, name, O_WRONLY | O_CREAT | O_EXCL, 0644));
    const bool failing = IsFailing(("write " + name).c_str());
    if (file.valid() && !failing && WriteAll(file.get(), bytes.data(), bytes.size())) return true;
    if (failing) errno = ENOSPC;
    return Refuse(error, "cannot write " + name + ": " + std::strerror(errno));
}

// Copies the files and folders of source (a host folder) into the folder of
// targetFd, byte for byte. Links in source are not followed.
bool CopyTree(const fs::path& source, int targetFd, std::string* error) {
    std::error_code code;
    fs::directory_iterator it(source, code);
    for (; !code && it != fs::directory_iterator(); it.increment(code)) {
        const std::string name = it->path().filename().string();
        const fs::file_status status = it->symlink_status(code);
        if (code) break;
        if (fs::is_directory(status)) {
            Descriptor inner;
            if (!MakeFolders(targetFd, name, &inner, error) || !CopyTree(it->path(), inner.get(), error))
                return false;
        } else if (fs::is_regular_file(status)) {
            std::string bytes;
            if (!ReadHostFile(it->path().string(), &bytes))
                return Refuse(error, "cannot read " + it->path().string() + ": " + std::strerror(errno));
            if (!WriteNewFile(targetFd, name, bytes, error)) return false;
        }
    }
    if (code) return Refuse(error, "cannot read " + source.string() + ": " + code.message());
    return true;
}

// The machine's mark, its drives with windowsFolders (Windows paths) and the
// diskette, and its registry file.
bool Populate(int rootFd, const fs::path& diskette, const std::vector<std::string>& windowsFolders,
              const std::string& registryText, std::string* error) {
    if (!WriteMachineMark(rootFd, error)) return false;
    for (const std::string& folder : windowsFolders) {
        Descriptor made;
        if (!MakeFolders(rootFd, FolderOf(folder), &made, error)) return false;
    }
    Descriptor driveA;
    if (!MakeFolders(rootFd, FolderOf("A:\\"), &driveA, error)) return false;
    if (!CopyTree(diskette, driveA.get(), error)) return false;
    return WriteNewFile(rootFd, "registry.reg", registryText, error);
}

// Makes hostFolder a machine with those folders and that registry. The
// folder must be missing or empty, or with startOver hold a machine and
// nothing else; it stays as it was until the new machine, made beside it, is
// complete (PutMachineInPlace).
bool CreateMachine(const std::string& hostFolder, const std::string& disketteSource,
                   const std::vector<std::string>& windowsFolders, const std::string& registryText,
                   const MachineOptions& options, std::string* error) {
    if (hostFolder.empty()) return Refuse(error, "no machine folder given");
    std::error_code code;
    const fs::path diskette(disketteSource);
    if (disketteSource.empty() || !fs::is_directory(diskette, code))
        return Refuse(error, "diskette folder " + disketteSource + " is not a folder");

    std::string why;
    const FolderState state = ExamineFolder(hostFolder, &why);
    const bool holdsMachine = state == FolderState::Machine || state == FolderState::UnmarkedMachine;
    if (holdsMachine && !options.startOver) return Refuse(error, hostFolder + " is not empty: it holds a machine");
    if (holdsMachine && !HoldsOnlyAMachine(hostFolder, error)) return false;
    if (state == FolderState::Other) {
        struct stat info;
        if (stat(hostFolder.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
            return Refuse(error, hostFolder + " exists and is not a folder");
        return Refuse(error, hostFolder + " is not empty");
    }

    std::string made;
    if (!MakeFolderBeside(hostFolder, &made, error)) return false;
    Descriptor root(open(made.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string reason = root.valid() ? "" : "cannot open " + made + ": " + std::strerror(errno);
    // Locked before anyone can find it at hostFolder.
    if (root.valid() && options.held && flock(root.get(), LOCK_EX | LOCK_NB) != 0)
        reason = "cannot lock " + made + ": " + std::strerror(errno);
    std::string leftBehind;
    if (reason.empty() && Populate(root.get(), diskette, windowsFolders, registryText, &reason) &&
        PutMachineInPlace(made, hostFolder, &leftBehind, &reason)) {
        if (options.held) *options.held = std::move(root);
        if (options.leftBehind) *options.leftBehind = leftBehind;
        return true;
    }
    Refuse(error, hostFolder + ": " + reason);
    std::string ignored;
    if (root.valid()) RemoveMachineEntries(root.get(), &ignored);
    rmdir(made.c_str());
    return false;
}

// A path "X:\\name\\name" that names a folder of a drive and nothing else:
// no '.' or '..', no characters Windows refuses in a name.
bool IsPlainFolderPath(const std::string& path) {
    if (path.size() < 3 || path.size() >= MAX_PATH || path[1] != ':' || path[2] != '\\') return false;
    const char drive = static_cast<char>(path[0] & ~0x20);
    if (drive < 'A' || drive > 'Z') return false;
    std::string name;
    for (size_t i = 3; i <= path.size(); ++i) {
        const char c = i < path.size() ? path[i] : '\\';
        if (c != '\\') {
            if (static_cast<unsigned char>(c) < 0x20 || std::string_view("/:*?\"<>|").find(c) != std::string_view::npos)
                return false;
            name += c;
            continue;
        }
        if (name == "." || name == ".." || (name.empty() && i != path.size())) return false;
        name.clear();
    }
    return true;
}

// The text of a REG_SZ value that is a plain folder path, else "".
std::string FolderValue(const regedit4::Key& root, const char* keyPath, const char* valueName) {
    const regedit4::Key* key = regedit4::FindPath(&root, SplitKey(keyPath));
    const regedit4::Value* value = key ? regedit4::FindValue(key, valueName) : nullptr;
    if (!value || value->type != REG_SZ || value->data.empty() || value->data.back() != '\0') return "";
    std::string text = value->data.substr(0, value->data.size() - 1);
    if (text.find('\0') != std::string::npos || !IsPlainFolderPath(text)) return "";
    text[0] = static_cast<char>(text[0] & ~0x20);  // the drive's folder is upper case
    return text;
}

// Gives root the value when it has none; true when it was there.
bool KeepOrAdd(regedit4::Key* root, const char* keyPath, const char* valueName, const char* text) {
    regedit4::Key* key = root;
    for (const std::string& name : SplitKey(keyPath)) key = regedit4::AddSubkey(key, name);
    if (regedit4::FindValue(key, valueName)) return true;
    regedit4::SetValue(key, valueName, REG_SZ, std::string(text, std::strlen(text) + 1));
    return false;
}

}  // namespace

bool CreateFreshMachine(const std::string& hostFolder, const std::string& disketteSource, std::string* error,
                        const MachineOptions& options) {
    const std::string windows = kDefaultWindowsDirectory;
    return CreateMachine(hostFolder, disketteSource, {windows + "\\SYSTEM32\\DRIVERS", kFreshCommonPrograms},
                         FreshRegistryText(), options, error);
}

bool CreateImportedMachine(const std::string& hostFolder, const std::string& disketteSource,
                           const std::string& exportFile, ImportSummary* summary, std::string* error,
                           const MachineOptions& options) {
    *summary = ImportSummary();
    std::string file;
    if (!ReadHostFile(exportFile, &file, kMaxExportSize))
        return Refuse(error, errno == EFBIG    ? exportFile + " is larger than 1 GB"
                             : errno == EINVAL ? "cannot read " + exportFile + ": it is not a regular file"
                                               : "cannot read " + exportFile + ": " + std::strerror(errno));

    regedit4::Key root;
    regedit4::ParseError fault;
    if (!regedit4::ParseExport(file, &root, &summary->counts, &fault))
        return Refuse(error, exportFile + ": line " + std::to_string(fault.line) + ": " + fault.message);
    file = std::string();

    summary->systemRootFromExport = KeepOrAdd(&root, kWindowsNtVersionKey, "SystemRoot", kDefaultWindowsDirectory);
    summary->commonProgramsFromExport =
        KeepOrAdd(&root, kShellFoldersKey, "Common Programs", kFreshCommonPrograms);
    regedit4::Key* services = &root;  // where the setup registers its driver
    for (const std::string& name : SplitKey("SYSTEM\\CurrentControlSet\\Services"))
        services = regedit4::AddSubkey(services, name);

    // The folders the setup meets: the Windows directory as GetWindowsDirectoryA
    // finds it, and "Common Programs" where it is a folder of a drive.
    summary->windowsDirectory = FolderValue(root, kWindowsNtVersionKey, "SystemRoot");
    if (summary->windowsDirectory.empty()) summary->windowsDirectory = kDefaultWindowsDirectory;
    summary->commonPrograms = FolderValue(root, kShellFoldersKey, "Common Programs");
    std::vector<std::string> folders = {summary->windowsDirectory + "\\SYSTEM32\\DRIVERS"};
    if (!summary->commonPrograms.empty()) folders.push_back(summary->commonPrograms);

    const std::string text = regedit4::Write(root);
    if (text.size() > kMaxRegistrySize)
        return Refuse(error, "the registry of " + exportFile + " would be larger than 256 MB");
    return CreateMachine(hostFolder, disketteSource, folders, text, options, error);
}

}  // namespace standin
