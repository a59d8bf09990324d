// Puts a machine back as a snapshot found it: see put_back.h.
#include "put_back.h"

#include "targets.h"
#include "utf16.h"
#include "words.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

LSTATUS WriteRegistryValue(const std::string& key, const ValueState& value) {
    HKEY handle;
    LSTATUS status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_ALL_ACCESS, nullptr, &handle, nullptr);
    if (status != ERROR_SUCCESS) return status;
    // The bytes as Windows keeps them, through the W call.
    status = SetW(handle, value.name, value.type, value.bytes);
    RegCloseKey(handle);
    return status;
}

bool Refuse(std::string* error, const std::string& reason) {
    *error = reason;
    return false;
}

bool PutBackRegistry(const MachineState& snapshot, const MachineState& now, std::string* error) {
    for (const auto& [folded, key] : now.keys) {
        if (snapshot.keys.count(folded)) continue;
        if (!key.linkTarget.empty()) return Refuse(error, ShownKey(key.path) + ": a link that was not there");
        if (!snapshot.keys.count(ParentPath(folded))) continue;  // goes with its parent
        const LSTATUS status = RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.path.c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            return Refuse(error, "cannot delete " + ShownKey(key.path) + ": error " + std::to_string(status));
    }
    for (const auto& [folded, key] : snapshot.keys) {
        auto there = now.keys.find(folded);
        if (!key.linkTarget.empty()) {
            if (there == now.keys.end() || there->second.linkTarget != key.linkTarget)
                return Refuse(error, ShownKey(key.path) + ": a link that changed");
            continue;
        }
        HKEY handle;
        LSTATUS status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_ALL_ACCESS, nullptr, &handle, nullptr);
        if (status != ERROR_SUCCESS)
            return Refuse(error, "cannot make " + ShownKey(key.path) + ": error " + std::to_string(status));
        if (there != now.keys.end()) {
            for (const auto& [name, value] : there->second.values) {
                if (key.values.count(name)) continue;
                status = RegDeleteValueA(handle, value.name.c_str());
                if (status != ERROR_SUCCESS) break;
            }
        }
        RegCloseKey(handle);
        if (status != ERROR_SUCCESS)
            return Refuse(error, "cannot delete a value of " + ShownKey(key.path) + ": error " + std::to_string(status));
        for (const auto& [name, value] : key.values) {
            if (there != now.keys.end()) {
                auto was = there->second.values.find(name);
                if (was != there->second.values.end() && was->second.type == value.type &&
                    was->second.bytes == value.bytes)
                    continue;
            }
            status = WriteRegistryValue(key.path, value);
            if (status != ERROR_SUCCESS)
                return Refuse(error, "cannot write " + ShownKey(key.path) + " " + native::QuoteWord(value.name) +
                                         ": error " + std::to_string(status));
        }
    }
    return true;
}

// The host path of a Windows path of the machine.
bool HostOf(Machine* machine, const std::string& path, std::string* host, std::string* error) {
    std::string why;
    if (machine->HostPath(path, host, &why)) return true;
    return Refuse(error, path + ": " + why);
}

bool ReadOf(Machine* machine, const std::string& path, std::string* bytes) {
    std::string host, error;
    return HostOf(machine, path, &host, &error) && ReadHostFile(host, bytes, &error);
}

bool SetReadOnlyOf(Machine* machine, const std::string& path, bool readOnly, std::string* error) {
    std::string host, why;
    if (!HostOf(machine, path, &host, error)) return false;
    if (SetHostReadOnly(host, readOnly, &why)) return true;
    return Refuse(error, why);
}

// The read-only files at a path and below it made writable, so that they
// can be deleted.
bool MakeWritableBelow(Machine* machine, const MachineState& now, const std::string& folded, std::string* error) {
    auto writable = [&](const FileState& file) {
        return file.folder || !file.readOnly || SetReadOnlyOf(machine, file.path, false, error);
    };
    auto at = now.files.find(folded);
    if (at != now.files.end() && !writable(at->second)) return false;
    const std::string below = folded + "\\";
    for (auto it = now.files.lower_bound(below); it != now.files.end() && it->first.compare(0, below.size(), below) == 0;
         ++it)
        if (!writable(it->second)) return false;
    return true;
}

// Files and folders back as the snapshot has them, with their read-only
// attribute; *written gets the files written, whose bytes were to be
// compared.
bool PutBackFiles(Machine* machine, const MachineState& snapshot, const MachineState& now,
                  std::set<std::string>* written, std::string* error) {
    std::error_code code;
    std::string host;
    for (const auto& [folded, file] : now.files) {
        auto kept = snapshot.files.find(folded);
        if (kept != snapshot.files.end() && kept->second.folder == file.folder) continue;
        const std::string parent = ParentPath(folded);
        auto parentNow = now.files.find(parent);
        const bool parentGoes = parentNow != now.files.end() &&
                                (!snapshot.files.count(parent) || !snapshot.files.at(parent).folder);
        if (parentGoes) continue;  // goes with its folder
        if (!MakeWritableBelow(machine, now, folded, error) || !HostOf(machine, file.path, &host, error))
            return false;
        fs::remove_all(host, code);
        if (code) return Refuse(error, "cannot delete " + file.path + ": " + code.message());
    }
    for (const auto& [folded, file] : snapshot.files) {
        if (!HostOf(machine, file.path, &host, error)) return false;
        auto there = now.files.find(folded);
        const bool sameKind = there != now.files.end() && there->second.folder == file.folder;
        if (file.folder) {
            if (!sameKind && !fs::create_directory(host, code) && code)
                return Refuse(error, "cannot make " + file.path + ": " + code.message());
            continue;
        }
        bool readOnly = sameKind && there->second.readOnly;
        if (!sameKind || there->second.size != file.size || there->second.time != file.time) {
            if (!file.haveBytes)
                return Refuse(error, file.path + " changed and cannot be put back: the snapshot did not keep its bytes");
            std::string bytes;
            if (!sameKind || !ReadOf(machine, file.path, &bytes) || bytes != file.bytes) {
                if (readOnly && !SetReadOnlyOf(machine, file.path, false, error)) return false;
                readOnly = false;
                std::ofstream out(host, std::ios::binary | std::ios::trunc);
                out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
                if (!out.flush()) return Refuse(error, "cannot write " + file.path);
            }
            written->insert(folded);
        }
        if (readOnly != file.readOnly && !SetReadOnlyOf(machine, file.path, file.readOnly, error)) return false;
    }
    return true;
}

}  // namespace

bool PutBack(Machine* machine, MachineState* snapshot, std::string* error) {
    MachineState now;
    if (!machine->ReadWhole(&now, false, error)) return false;
    std::set<std::string> written;
    if (!PutBackRegistry(*snapshot, now, error) || !PutBackFiles(machine, *snapshot, now, &written, error))
        return false;
    MachineState after;
    if (!machine->ReadWhole(&after, false, error)) return false;
    for (const std::string& folded : written) {
        FileState& kept = snapshot->files.at(folded);
        auto there = after.files.find(folded);
        std::string bytes;
        if (there == after.files.end() || there->second.folder || !ReadOf(machine, kept.path, &bytes) ||
            bytes != kept.bytes)
            return Refuse(error, kept.path + " is not as it was after it was written back");
        kept.size = there->second.size;
        kept.time = there->second.time;
    }
    size_t count = 0;
    const std::vector<std::string> left =
        Differences(*snapshot, after, [&](const std::string& path, std::string* bytes) { return ReadOf(machine, path, bytes); },
                    3, &count);
    if (count == 0) return true;
    std::string text;
    for (const std::string& line : left) text += (text.empty() ? "" : "; ") + line;
    return Refuse(error, "the machine is not as it was after it was put back: " + text +
                             (count > left.size() ? " (" + std::to_string(count) + " differences)" : ""));
}
