// A fresh Windows NT 4.0 in a host folder: its drives and its registry file.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "standin.h"

namespace fs = std::filesystem;

namespace standin {
namespace {

// The folder of a Windows path of the fresh machine, below hostFolder:
// "C:\WINNT" is drives/C/WINNT.
fs::path HostFolderOf(const fs::path& hostFolder, const std::string& windowsPath) {
    fs::path result = hostFolder / "drives" / std::string(1, windowsPath.at(0));
    std::string component;
    for (size_t i = 2; i <= windowsPath.size(); ++i) {
        if (i == windowsPath.size() || windowsPath[i] == '\\') {
            if (!component.empty()) result /= component;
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

// Copies the files and folders of source into target, byte for byte.
bool CopyTree(const fs::path& source, const fs::path& target, std::string* error) {
    std::error_code code;
    fs::directory_iterator it(source, code);
    for (; !code && it != fs::directory_iterator(); it.increment(code)) {
        const fs::path to = target / it->path().filename();
        // Links are not followed: only real files and folders are copied.
        const fs::file_status status = it->symlink_status(code);
        if (code) break;
        if (fs::is_directory(status)) {
            if (!fs::create_directory(to, code) || !CopyTree(it->path(), to, error)) {
                if (code)
                    return Refuse(error, "cannot create " + to.string() + ": " + code.message());
                return false;
            }
        } else if (fs::is_regular_file(status)) {
            if (!fs::copy_file(it->path(), to, code))
                return Refuse(error, "cannot copy " + it->path().string() + ": " + code.message());
        }
    }
    if (code) return Refuse(error, "cannot read " + source.string() + ": " + code.message());
    return true;
}

bool Populate(const fs::path& root, const fs::path& diskette, std::string* error) {
    std::error_code code;
    const std::string windows = kDefaultWindowsDirectory;
    const std::vector<fs::path> folders = {
        HostFolderOf(root, windows + "\\SYSTEM32\\DRIVERS"),
        HostFolderOf(root, kFreshCommonPrograms),
        HostFolderOf(root, "A:\\"),
    };
    for (const fs::path& folder : folders) {
        fs::create_directories(folder, code);
        if (code) return Refuse(error, "cannot create " + folder.string() + ": " + code.message());
    }
    if (!CopyTree(diskette, HostFolderOf(root, "A:\\"), error)) return false;

    const fs::path registry = root / "registry.reg";
    const std::string text = FreshRegistryText();
    std::ofstream out(registry, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) return Refuse(error, "cannot write " + registry.string());
    return true;
}

}  // namespace

bool CreateFreshMachine(const std::string& hostFolder, const std::string& disketteSource,
                        std::string* error) {
    if (hostFolder.empty()) return Refuse(error, "no machine folder given");
    std::error_code code;
    const fs::path root(hostFolder);
    const fs::path diskette(disketteSource);
    if (disketteSource.empty() || !fs::is_directory(diskette, code))
        return Refuse(error, "diskette folder " + disketteSource + " is not a folder");

    bool created = false;
    const fs::file_status status = fs::status(root, code);
    if (fs::exists(status)) {
        if (!fs::is_directory(status))
            return Refuse(error, hostFolder + " exists and is not a folder");
        if (!fs::is_empty(root, code) || code) return Refuse(error, hostFolder + " is not empty");
    } else {
        created = fs::create_directories(root, code);
        if (code) return Refuse(error, "cannot create " + hostFolder + ": " + code.message());
    }

    if (Populate(root, diskette, error)) return true;
    // Leave the folder as it was found: absent, or empty.
    if (created) {
        fs::remove_all(root, code);
    } else {
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(root, code); !code && it != fs::directory_iterator();
             it.increment(code))
            entries.push_back(it->path());
        for (const fs::path& entry : entries) fs::remove_all(entry, code);
    }
    return false;
}

}  // namespace standin
