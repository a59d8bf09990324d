#include "machine_state.h"
#include "utf16.h"

#include "targets.h"
#include "words.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

std::string FoldedName(const std::string& name) {
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return folded;
}

std::string NormalPath(const std::string& path) {
    std::string normal;
    for (char c : path) {
        if (c == '/') c = '\\';
        if (c == '\\' && !normal.empty() && normal.back() == '\\') continue;
        normal += c;
    }
    while (normal.size() > 3 && normal.back() == '\\') normal.pop_back();
    return normal;
}

namespace {

std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The entries of a map at `prefix` and below it.
template <typename Map>
void EraseTree(Map* map, const std::string& folded) {
    map->erase(folded);
    const std::string below = folded + "\\";
    for (auto it = map->lower_bound(below); it != map->end() && it->first.compare(0, below.size(), below) == 0;)
        it = map->erase(it);
}

// The folder that holds a path, or "" for a drive's root ("C:").
std::string ParentPath(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string ValueText(const ValueState& value) { return native::ValueText({value.type, value.bytes}); }

std::string ShownKey(const std::string& path) { return path.empty() ? "HKLM" : "HKLM\\" + path; }

std::string ShownBytes(const std::string& bytes) {
    bool printable = bytes.size() <= 60;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) printable = false;
    return printable ? native::QuoteWord(bytes) : std::to_string(bytes.size()) + " bytes";
}

void CompareValues(const KeyState& expected, const KeyState& actual, std::vector<std::string>* out) {
    auto e = expected.values.begin();
    auto a = actual.values.begin();
    const std::string key = ShownKey(actual.path);
    while (e != expected.values.end() || a != actual.values.end()) {
        if (a == actual.values.end() || (e != expected.values.end() && e->first < a->first)) {
            out->push_back(key + " " + native::QuoteWord(e->second.name) + ": no such value, expected " +
                           ValueText(e->second));
            ++e;
        } else if (e == expected.values.end() || a->first < e->first) {
            out->push_back(key + " " + native::QuoteWord(a->second.name) + ": a value that was not there, " +
                           ValueText(a->second));
            ++a;
        } else {
            if (e->second.type != a->second.type || e->second.bytes != a->second.bytes)
                out->push_back(key + " " + native::QuoteWord(a->second.name) + ": " +
                               ValueText(a->second) + ", expected " +
                               ValueText(e->second));
            ++e;
            ++a;
        }
    }
}

void CompareKeys(const KeyState& expected, const KeyState& actual, std::vector<std::string>* out) {
    if (expected.linkTarget != actual.linkTarget) {
        out->push_back(ShownKey(actual.path) + ": a link to " + ShownKey(actual.linkTarget) + ", expected " +
                       (expected.linkTarget.empty() ? std::string("a key") : ShownKey(expected.linkTarget)));
        return;
    }
    CompareValues(expected, actual, out);
}

void CompareFiles(const FileState& expected, const FileState& actual, const ReadMachineFile& read,
                  std::vector<std::string>* out) {
    if (expected.folder != actual.folder) {
        out->push_back(actual.path + (actual.folder ? ": a folder, expected a file" : ": a file, expected a folder"));
        return;
    }
    if (expected.folder) return;
    if (expected.readOnly != actual.readOnly)
        out->push_back(actual.path + (actual.readOnly ? ": read-only, expected writable" : ": writable, expected read-only"));
    switch (expected.check) {
    case FileCheck::Exists: return;
    case FileCheck::SizeAndTime:
        if (expected.size != actual.size || expected.time != actual.time)
            out->push_back(actual.path + ": written since the snapshot (" + std::to_string(actual.size) +
                           " bytes, were " + std::to_string(expected.size) + ")");
        return;
    case FileCheck::Bytes: {
        std::string bytes;
        if (!read(actual.path, &bytes))
            out->push_back(actual.path + ": cannot be read");
        else if (bytes != expected.bytes)
            out->push_back(actual.path + ": holds " + ShownBytes(bytes) + ", expected " + ShownBytes(expected.bytes));
        return;
    }
    }
}

// Walks two sorted maps side by side.
template <typename Map, typename OnlyExpected, typename OnlyActual, typename Both>
void Merge(const Map& expected, const Map& actual, OnlyExpected onlyExpected, OnlyActual onlyActual, Both both) {
    auto e = expected.begin();
    auto a = actual.begin();
    while (e != expected.end() || a != actual.end()) {
        if (a == actual.end() || (e != expected.end() && e->first < a->first)) {
            onlyExpected(e->second);
            ++e;
        } else if (e == expected.end() || a->first < e->first) {
            onlyActual(a->second);
            ++a;
        } else {
            both(e->second, a->second);
            ++e;
            ++a;
        }
    }
}

}  // namespace

std::string MachineState::ResolveKey(const std::string& path) const {
    std::string resolved;
    for (const std::string& part : Components(path)) {
        resolved = resolved.empty() ? part : resolved + "\\" + part;
        auto found = keys.find(FoldedName(resolved));
        if (found != keys.end() && !found->second.linkTarget.empty()) resolved = found->second.linkTarget;
    }
    return resolved;
}

void MachineState::MakeKey(const std::string& key) {
    std::string path;
    if (!keys.count("")) keys[""] = KeyState();
    for (const std::string& part : Components(ResolveKey(key))) {
        path = path.empty() ? part : path + "\\" + part;
        KeyState& state = keys[FoldedName(path)];
        if (state.path.empty()) state.path = path;
    }
}

void MachineState::SetValue(const std::string& key, const ValueState& value) {
    const std::string resolved = ResolveKey(key);
    MakeKey(resolved);
    keys[FoldedName(resolved)].values[FoldedName(value.name)] = value;
}

void MachineState::DeleteValue(const std::string& key, const std::string& name) {
    auto found = keys.find(FoldedName(ResolveKey(key)));
    if (found != keys.end()) found->second.values.erase(FoldedName(name));
}

void MachineState::DeleteKey(const std::string& key) { EraseTree(&keys, FoldedName(ResolveKey(key))); }

void MachineState::MakeFolder(const std::string& path) {
    const std::string normal = NormalPath(path);
    const std::vector<std::string> parts = Components(normal);
    std::string built;
    for (size_t i = 0; i < parts.size(); ++i) {
        built = i == 0 ? parts[0] : built + "\\" + parts[i];
        if (i == 0) continue;  // the drive
        FileState& state = files[FoldedName(built)];
        if (!state.folder) {
            state = FileState();
            state.path = built;
            state.folder = true;
        }
    }
}

void MachineState::SetFile(const std::string& path, FileCheck check, const std::string& bytes) {
    const std::string normal = NormalPath(path);
    const std::string parent = ParentPath(normal);
    if (parent.find('\\') != std::string::npos) MakeFolder(parent);
    auto was = files.find(FoldedName(normal));
    const bool readOnly = was != files.end() && !was->second.folder && was->second.readOnly;
    EraseTree(&files, FoldedName(normal));
    FileState& state = files[FoldedName(normal)];
    state.readOnly = readOnly;
    state.path = normal;
    state.check = check;
    state.size = bytes.size();
    state.haveBytes = check == FileCheck::Bytes;
    if (state.haveBytes) state.bytes = bytes;
}

void MachineState::SetReadOnly(const std::string& path, bool readOnly) {
    auto found = files.find(FoldedName(NormalPath(path)));
    if (found == files.end() || found->second.folder) SetFile(path, FileCheck::Exists, "");
    files[FoldedName(NormalPath(path))].readOnly = readOnly;
}

void MachineState::DeletePath(const std::string& path) { EraseTree(&files, FoldedName(NormalPath(path))); }

void MachineState::DeleteFolder(const std::string& path) {
    auto found = files.find(FoldedName(NormalPath(path)));
    if (found != files.end() && found->second.folder) DeletePath(path);
}

void MachineState::AddRead(FileState file) { files[FoldedName(file.path)] = std::move(file); }

std::vector<std::string> Differences(const MachineState& expected, const MachineState& actual,
                                     const ReadMachineFile& read, size_t shown, size_t* count) {
    std::vector<std::string> all;
    // A key or folder that went, or came, is one difference with all below it.
    auto keyHere = [](const MachineState& state, const std::string& path) {
        const std::string parent = ParentPath(FoldedName(path));
        return state.keys.count(parent) != 0;
    };
    auto fileHere = [](const MachineState& state, const std::string& path) {
        const std::string parent = ParentPath(FoldedName(path));
        return parent.find('\\') == std::string::npos || state.files.count(parent) != 0;
    };
    Merge(
        expected.keys, actual.keys,
        [&](const KeyState& key) {
            if (keyHere(actual, key.path)) all.push_back(ShownKey(key.path) + ": no such key");
        },
        [&](const KeyState& key) {
            if (keyHere(expected, key.path)) all.push_back(ShownKey(key.path) + ": a key that was not there");
        },
        [&](const KeyState& e, const KeyState& a) { CompareKeys(e, a, &all); });
    Merge(
        expected.files, actual.files,
        [&](const FileState& file) {
            if (fileHere(actual, file.path)) all.push_back(file.path + (file.folder ? ": no such folder" : ": no such file"));
        },
        [&](const FileState& file) {
            if (fileHere(expected, file.path))
                all.push_back(file.path + (file.folder ? ": a folder that was not there" : ": a file that was not there"));
        },
        [&](const FileState& e, const FileState& a) { CompareFiles(e, a, read, &all); });
    *count = all.size();
    if (all.size() > shown) all.resize(shown);
    return all;
}

namespace {

LSTATUS WriteRegistryValue(const std::string& key, const ValueState& value) {
    HKEY handle;
    LSTATUS status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_ALL_ACCESS, nullptr, &handle, nullptr);
    if (status != ERROR_SUCCESS) return status;
    // The bytes as Windows keeps them, through the W call. A character that
    // is not NUL after the data keeps a string exactly as it was:
    // RegSetValueExW counts a NUL in when the one after the data is NUL.
    const std::string data = value.bytes + "\xFF\xFF";
    status = RegSetValueExW(handle, Utf16Of(value.name).c_str(), 0, value.type,
                            reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(value.bytes.size()));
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
