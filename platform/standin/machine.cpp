// A fresh Windows NT 4.0 in a host folder: its drives and its registry file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "standin.h"

namespace fs = std::filesystem;

namespace standin {
namespace {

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

bool WriteNewFile(int folderFd, const std::string& name, const std::string& bytes, std::string* error) {
    const Descriptor file(OpenBeneath(folderFd, name, O_WRONLY | O_CREAT | O_EXCL, 0644));
    size_t done = 0;
    while (file.valid() && done < bytes.size()) {
        const ssize_t n = write(file.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (file.valid() && done == bytes.size()) return true;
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
            std::ifstream in(it->path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            if (!in) return Refuse(error, "cannot read " + it->path().string());
            if (!WriteNewFile(targetFd, name, bytes.str(), error)) return false;
        }
    }
    if (code) return Refuse(error, "cannot read " + source.string() + ": " + code.message());
    return true;
}

bool Populate(int rootFd, const fs::path& diskette, std::string* error) {
    if (!WriteMachineMark(rootFd, error)) return false;
    const std::string windows = kDefaultWindowsDirectory;
    for (const std::string& folder : {windows + "\\SYSTEM32\\DRIVERS", std::string(kFreshCommonPrograms)}) {
        Descriptor made;
        if (!MakeFolders(rootFd, FolderOf(folder), &made, error)) return false;
    }
    Descriptor driveA;
    if (!MakeFolders(rootFd, FolderOf("A:\\"), &driveA, error)) return false;
    if (!CopyTree(diskette, driveA.get(), error)) return false;
    return WriteNewFile(rootFd, "registry.reg", FreshRegistryText(), error);
}

}  // namespace

bool CreateFreshMachine(const std::string& hostFolder, const std::string& disketteSource,
                        std::string* error) {
    if (hostFolder.empty()) return Refuse(error, "no machine folder given");
    std::error_code code;
    const fs::path diskette(disketteSource);
    if (disketteSource.empty() || !fs::is_directory(diskette, code))
        return Refuse(error, "diskette folder " + disketteSource + " is not a folder");

    std::string why;
    const FolderState state = ExamineFolder(hostFolder, &why);
    if (state == FolderState::Machine) return Refuse(error, hostFolder + " is not empty: it holds a machine");
    if (state == FolderState::Other) {
        struct stat info;
        if (stat(hostFolder.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
            return Refuse(error, hostFolder + " exists and is not a folder");
        return Refuse(error, hostFolder + " is not empty");
    }
    bool created = false;
    if (state == FolderState::Missing) {
        created = fs::create_directories(hostFolder, code);
        if (code) return Refuse(error, "cannot create " + hostFolder + ": " + code.message());
    }
    const Descriptor root(open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) return Refuse(error, "cannot open " + hostFolder + ": " + std::strerror(errno));

    std::string reason;
    if (Populate(root.get(), diskette, &reason)) return true;
    Refuse(error, hostFolder + ": " + reason);
    // Leave the folder as it was found: absent, or empty.
    std::string ignored;
    RemoveMachineEntries(root.get(), &ignored);
    if (created) rmdir(hostFolder.c_str());
    return false;
}

}  // namespace standin
