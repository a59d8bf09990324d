// The stand-in's machine as states read it, and its recorded runs: see
// machine_changes.h.
#include "machine_changes.h"

#include "file_versions.h"
#include "host_files.h"
#include "machine_reading.h"
#include "registry_files.h"
#include "standin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace reg = standin::registry;
namespace record = standin::record;

namespace {

std::string Joined(const std::vector<std::string>& names) {
    std::string path;
    for (const std::string& name : names) path += (path.empty() ? "" : "\\") + name;
    return path;
}

// The key at path, links not followed, and its path as the tree spells it.
const reg::Key* FindKey(const reg::Key& root, const std::string& path, std::string* spelt) {
    const reg::Key* key = &root;
    spelt->clear();
    for (const std::string& name : Components(path)) {
        key = reg::FindSubkey(key, name);
        if (!key) return nullptr;
        *spelt += (spelt->empty() ? "" : "\\") + key->name;
    }
    return key;
}

// Calls read with the root of the registry to read: tree, else the
// machine's as the registry calls read it now.
template <typename Read>
void ReadRegistry(const reg::Key* tree, const Read& read) {
    if (tree)
        read(*tree);
    else
        standin::WithRegistry(read);
}

FileState StateOf(const std::string& windowsPath, const standin::FileVersion& version) {
    FileState file;
    file.path = windowsPath;
    file.folder = version.folder;
    file.size = version.size;
    file.time = version.modified;
    file.readOnly = version.readOnly;
    file.inode = version.inode;
    file.changed = version.changed;
    file.hashed = version.hashed;
    file.hash = version.hash;
    file.placeholder = version.placeholder;
    return file;
}

void AddKeys(const reg::Key& key, const std::string& path, MachineState* state) {
    state->keys[FoldedName(path)] = KeyStateOf(key, path);
    if (key.link) return;
    reg::Read(key, reg::kUnreadSubkeys);
    for (const reg::Key& subkey : key.subkeys)
        AddKeys(subkey, path.empty() ? subkey.name : path + "\\" + subkey.name, state);
}

bool Refuse(std::string* error, const std::string& reason) {
    *error = reason;
    return false;
}

}  // namespace

KeyState KeyStateOf(const reg::Key& key, const std::string& path) {
    KeyState state;
    state.path = path;
    std::vector<std::string> target;
    // A link is kept as the path it stands for, as the Windows runner keeps it, not followed.
    if (key.link && reg::LinkTarget(key, &target)) state.linkTarget = Joined(target);
    reg::Read(key, reg::kUnreadValues);
    for (const reg::Value& value : key.values) state.Put(ValueState{value.name, value.type, value.data});
    return state;
}

std::string DrivesPathOf(const std::string& windowsPath) {
    std::string path = windowsPath.substr(0, 1);
    if (windowsPath.size() > 3) path += windowsPath.substr(2);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

bool ReadWholeMachine(MachineState* state, bool hashes, bool bytes, std::string* error) {
    *state = MachineState();
    reg::Key root;
    if (!standin::ReadMachineRegistry(standin::MachineRoot(), &root, error)) return false;
    AddKeys(root, "", state);
    const standin::Descriptor machine = standin::OpenMachineFolder();
    if (!machine.valid()) return Refuse(error, "cannot open " + standin::MachineRoot() + ": " + std::strerror(errno));
    std::map<std::string, FileEntry> entries;
    if (!ScanDrives(standin::MachineRoot(), machine.get(), hashes, nullptr, &entries, error)) return false;
    for (const auto& [relative, entry] : entries) {
        if (relative.find('/') == std::string::npos) continue;  // a drive's root
        FileState file = StateOf(WindowsPath(relative), entry);
        if (bytes && !file.folder && file.size <= kKeptFileSize) {
            std::string why;
            const standin::Descriptor fd(standin::OpenRegularFile(machine.get(), "drives/" + relative, O_RDONLY, 0, &why));
            if (!fd.valid() || !standin::ReadAll(fd.get(), &file.bytes))
                return Refuse(error, "cannot read " + standin::MachineRoot() + "/drives/" + relative + ": " +
                                         (why.empty() ? std::strerror(errno) : why));
            file.haveBytes = true;
        }
        state->AddRead(std::move(file));
    }
    return true;
}

// ---------------------------------------------------------------- the reader

bool StandInReader::ReadKey(const std::string& path, KeyState* key) {
    bool found = false;
    const auto read = [&](const reg::Key& root) {
        std::string spelt;
        const reg::Key* at = FindKey(root, path, &spelt);
        if (at) *key = KeyStateOf(*at, spelt);
        found = at != nullptr;
        return ERROR_SUCCESS;
    };
    ReadRegistry(root_, read);
    return found;
}

std::vector<std::string> StandInReader::SubkeyNames(const std::string& path) {
    std::vector<std::string> names;
    const auto read = [&](const reg::Key& root) {
        std::string spelt;
        const reg::Key* at = FindKey(root, path, &spelt);
        if (at) {
            reg::Read(*at, reg::kUnreadSubkeys);
            for (const reg::Key& subkey : at->subkeys) names.push_back(subkey.name);
        }
        return ERROR_SUCCESS;
    };
    ReadRegistry(root_, read);
    return names;
}

bool StandInReader::ReadFile(const std::string& path, FileState* file) {
    if (notes_) {
        std::string error;
        if (refresh_ && !refresh_(&error) && fault_.empty()) fault_ = error;
        const auto noted = notes_->find(FoldedName(NormalPath(path)));
        if (noted != notes_->end()) {
            if (!noted->second.exists) return false;
            *file = StateOf(WindowsPath(noted->second.path), noted->second.before);
            return true;
        }
    }
    standin::MachinePath at;
    DWORD code = 0;
    if (!standin::OpenMachinePath(path.c_str(), &at, &code) || !at.folder.valid()) return false;
    standin::FileVersion version;
    std::string error;
    if (!standin::ReadFileVersion(at.folder.get(), at.name, hashes_, at.host, &version, &error)) {
        if (!error.empty() && fault_.empty()) fault_ = error;
        return false;
    }
    *file = StateOf(WindowsPath(at.relative), version);
    return true;
}

// ---------------------------------------------------------------- the run

bool RecordedRun::Start(bool fresh, std::string* error) {
    if (!record::Begin(fresh, &began_, error)) return false;
    if (record::TakeMark(&mark_, error)) return true;
    if (began_) record::End();
    began_ = false;
    return false;
}

bool RecordedRun::ReadNotes(std::string* error) {
    // The record's size before it is read: a note added meanwhile is read
    // the next time.
    const standin::Descriptor machine = standin::OpenMachineFolder();
    struct stat info;
    const uint64_t size = machine.valid() && fstatat(machine.get(), record::kRecordName, &info, AT_SYMLINK_NOFOLLOW) == 0
                              ? static_cast<uint64_t>(info.st_size)
                              : UINT64_MAX;
    if (size != UINT64_MAX && size == notesRead_) return true;
    if (!record::ReadSince(mark_, &since_, error)) return false;
    notesRead_ = size;
    notes_.clear();
    for (const record::FileNote& note : since_.files) notes_.emplace(FoldedName(WindowsPath(note.path)), note);
    return true;
}

StandInReader* RecordedRun::AtMark(bool hashes, std::string* error) {
    if (!history_) {
        auto history = std::make_unique<standin::RegistryHistory>();
        if (!history->Open(standin::MachineRoot(), mark_.registry, error)) return nullptr;
        history_ = std::move(history);
    }
    if (!ReadNotes(error)) return nullptr;
    atMark_.UseTree(&history_->Root());
    if (advanced_)
        atMark_.UseNotes(nullptr);
    else
        atMark_.UseNotes(&notes_, [this](std::string* why) { return ReadNotes(why); });
    atMark_.Hash(hashes);
    return &atMark_;
}

bool RecordedRun::AdvanceToNow(std::string* error) {
    if (!history_ && !AtMark(false, error)) return false;
    if (!history_->Advance(error)) return false;
    advanced_ = true;
    atMark_.UseNotes(nullptr);
    return true;
}

StandInReader* RecordedRun::Now(bool hashes) {
    now_.UseTree(advanced_ ? &history_->Root() : nullptr);
    now_.UseNotes(nullptr);
    now_.Hash(hashes);
    return &now_;
}

bool RecordedRun::Changes(record::Since* since, std::string* error) {
    if (!ReadNotes(error)) return false;
    *since = since_;
    return true;
}

bool RecordedRun::NeedChanged(MachineState* state, std::string* error) {
    if (!ReadNotes(error)) return false;
    // A copy: reading the files may read the notes again.
    const record::Since since = since_;
    for (const std::vector<std::string>& key : since.keys) state->NeedKey(Joined(key));
    for (const std::vector<std::string>& tree : since.trees) {
        const std::string path = Joined(tree);
        state->NeedKey(path);
        for (const std::string& below : state->KeysBelow(path)) state->NeedKey(below);
    }
    for (const record::FileNote& note : since.files) state->NeedFile(WindowsPath(note.path));
    return true;
}

void NeedKnown(const MachineState& from, MachineState* to) {
    for (const std::string& key : from.KnownKeys()) to->NeedKey(key);
    for (const std::string& file : from.KnownFiles()) to->NeedFile(file);
}
