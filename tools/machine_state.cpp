#include "machine_state.h"

#include "words.h"

#include <windows.h>

#include <algorithm>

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

std::string ParentPath(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string ShownKey(const std::string& path) { return path.empty() ? "HKLM" : "HKLM\\" + path; }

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

namespace {

// The entries of a map at `prefix` and below it.
template <typename Map>
void EraseTree(Map* map, const std::string& folded) {
    map->erase(folded);
    const std::string below = folded + "\\";
    for (auto it = map->lower_bound(below); it != map->end() && it->first.compare(0, below.size(), below) == 0;)
        it = map->erase(it);
}

std::string ValueText(const ValueState& value) { return native::ValueText({value.type, value.bytes}); }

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

void KeyState::Put(const ValueState& value) {
    const std::string folded = FoldedName(value.name);
    if (!values.count(folded)) order.push_back(folded);
    values[folded] = value;
}

void KeyState::Erase(const std::string& name) {
    const std::string folded = FoldedName(name);
    if (values.erase(folded) == 0) return;
    order.erase(std::find(order.begin(), order.end(), folded));
}

namespace {

// Whether a folded path lies at or below one of the folded roots.
bool Within(const std::set<std::string>& roots, const std::string& folded) {
    for (std::string path = folded;; path = ParentPath(path)) {
        if (roots.count(path)) return true;
        if (path.empty()) return false;
    }
}

// The paths from the top down to path: "A", "A\B", "A\B\C".
std::vector<std::string> Prefixes(const std::string& path) {
    std::vector<std::string> prefixes;
    std::string built;
    for (const std::string& part : Components(path)) {
        built = built.empty() ? part : built + "\\" + part;
        prefixes.push_back(built);
    }
    return prefixes;
}

}  // namespace

void MachineState::ReadAsNeeded(MachineReader* reader) { reader_ = reader; }

void MachineState::NeedKey(const std::string& path) {
    if (!reader_) return;
    std::vector<std::string> prefixes = Prefixes(path);
    prefixes.insert(prefixes.begin(), "");
    for (const std::string& prefix : prefixes) {
        const std::string folded = FoldedName(prefix);
        if (!knownKeys_.insert(folded).second || keys.count(folded)) continue;
        // Below a key deleted since, nothing is there that was not made since.
        if (Within(goneKeys_, folded)) continue;
        KeyState key;
        if (reader_->ReadKey(prefix, &key)) keys[folded] = std::move(key);
    }
}

void MachineState::NeedFile(const std::string& path) {
    if (!reader_) return;
    const std::vector<std::string> prefixes = Prefixes(NormalPath(path));
    for (size_t i = 1; i < prefixes.size(); ++i) {  // the drive's root is not listed
        const std::string folded = FoldedName(prefixes[i]);
        if (!knownFiles_.insert(folded).second || files.count(folded)) continue;
        if (Within(goneFiles_, folded)) continue;
        FileState file;
        if (reader_->ReadFile(prefixes[i], &file)) files[folded] = std::move(file);
    }
}

std::vector<std::string> MachineState::KeysBelow(const std::string& path) {
    std::vector<std::string> below;
    if (!reader_) return below;
    std::vector<std::string> pending = {path};
    while (!pending.empty()) {
        const std::string key = pending.back();
        pending.pop_back();
        for (const std::string& name : reader_->SubkeyNames(key)) {
            const std::string child = key.empty() ? name : key + "\\" + name;
            below.push_back(child);
            pending.push_back(child);
        }
    }
    return below;
}

std::string MachineState::ResolveKey(const std::string& path) {
    std::string resolved;
    for (const std::string& part : Components(path)) {
        resolved = resolved.empty() ? part : resolved + "\\" + part;
        NeedKey(resolved);
        auto found = keys.find(FoldedName(resolved));
        if (found != keys.end() && !found->second.linkTarget.empty()) resolved = found->second.linkTarget;
    }
    NeedKey(resolved);
    return resolved;
}

void MachineState::MakeKey(const std::string& key) {
    std::string path;
    NeedKey("");
    if (!keys.count("")) keys[""] = KeyState();
    for (const std::string& part : Components(ResolveKey(key))) {
        path = path.empty() ? part : path + "\\" + part;
        NeedKey(path);
        KeyState& state = keys[FoldedName(path)];
        if (state.path.empty()) state.path = path;
    }
}

void MachineState::SetValue(const std::string& key, const ValueState& value) {
    const std::string resolved = ResolveKey(key);
    MakeKey(resolved);
    keys[FoldedName(resolved)].Put(value);
}

void MachineState::DeleteValue(const std::string& key, const std::string& name) {
    auto found = keys.find(FoldedName(ResolveKey(key)));
    if (found != keys.end()) found->second.Erase(name);
}

void MachineState::DeleteKey(const std::string& key) {
    const std::string folded = FoldedName(ResolveKey(key));
    EraseTree(&keys, folded);
    goneKeys_.insert(folded);
}

void MachineState::MakeFolder(const std::string& path) {
    const std::string normal = NormalPath(path);
    NeedFile(normal);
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
    NeedFile(normal);
    const std::string parent = ParentPath(normal);
    if (parent.find('\\') != std::string::npos) MakeFolder(parent);
    auto was = files.find(FoldedName(normal));
    const bool readOnly = was != files.end() && !was->second.folder && was->second.readOnly;
    EraseTree(&files, FoldedName(normal));
    goneFiles_.insert(FoldedName(normal));
    FileState& state = files[FoldedName(normal)];
    state.readOnly = readOnly;
    state.path = normal;
    state.check = check;
    state.size = bytes.size();
    state.haveBytes = check == FileCheck::Bytes;
    if (state.haveBytes) state.bytes = bytes;
}

void MachineState::SetReadOnly(const std::string& path, bool readOnly) {
    NeedFile(path);
    auto found = files.find(FoldedName(NormalPath(path)));
    if (found == files.end() || found->second.folder) SetFile(path, FileCheck::Exists, "");
    files[FoldedName(NormalPath(path))].readOnly = readOnly;
}

void MachineState::DeletePath(const std::string& path) {
    const std::string folded = FoldedName(NormalPath(path));
    // Those above it are known with it.
    NeedFile(path);
    EraseTree(&files, folded);
    goneFiles_.insert(folded);
}

void MachineState::DeleteFolder(const std::string& path) {
    NeedFile(path);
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
